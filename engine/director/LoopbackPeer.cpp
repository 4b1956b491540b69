/*
 * Finds which local user owns the far end of a connected loopback IPv4 TCP socket. It reads both
 * ends' addresses from the socket, writes them as the kernel table prints them, and looks for the
 * row whose local and remote columns are those two addresses swapped; that row's uid column gives
 * the answer. Every failure returns false and fills `*error`.
 */
#include "engine/director/LoopbackPeer.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace engine {

namespace {

// An address as the table writes it: the address's four bytes as one hexadecimal number read in
// the machine's byte order, and the port.
std::string tableAddress(const sockaddr_in& address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X:%04X", static_cast<unsigned>(address.sin_addr.s_addr),
                  static_cast<unsigned>(ntohs(address.sin_port)));
    return text;
}

} // namespace

bool loopbackPeerUser(int fd, uid_t* user, std::string* error, const char* table)
{
    sockaddr_in own{}, peer{};
    socklen_t ownLength = sizeof own, peerLength = sizeof peer;
    // Either call fails when the socket is not, or is no longer, connected.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownLength) != 0
        || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
        *error = std::string("the connection is gone: ") + std::strerror(errno);
        return false;
    }
    if (own.sin_family != AF_INET || peer.sin_family != AF_INET) {
        *error = "not an IPv4 connection";
        return false;
    }
    std::ifstream in(table);
    if (!in) {
        *error = std::string("cannot read ") + table + ": " + std::strerror(errno);
        return false;
    }
    // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ..."
    const std::string wantedLocal = tableAddress(peer), wantedRemote = tableAddress(own);
    std::string line;
    std::getline(in, line); // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid;
        // Rows with fewer than eight fields are skipped rather than treated as an error.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
            continue;
        // A closed connection's remains (TIME_WAIT) belong to no one.
        if (local != wantedLocal || remote != wantedRemote || state == "06")
            continue;
        char* end = nullptr;
        errno = 0;
        const unsigned long value = std::strtoul(uid.c_str(), &end, 10);
        // Rejects an overflow, an empty or non-numeric field, trailing characters, and any value
        // too large for uid_t.
        if (errno != 0 || end == uid.c_str() || *end != '\0'
            || value > static_cast<unsigned long>(static_cast<uid_t>(-1))) {
            *error = "its owner in " + std::string(table) + " is not a user id";
            return false;
        }
        *user = static_cast<uid_t>(value);
        return true;
    }
    *error = "its other end is not in " + std::string(table) + " (gone already)";
    return false;
}

} // namespace engine
