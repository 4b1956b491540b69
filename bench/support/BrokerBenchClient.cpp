/*
 * Each client opens one TCP connection to a broker port from a chosen loopback source address,
 * then trades wire-format frames over it. send and sendRaw write whole frames. receive waits up to
 * a deadline for one message, and drain reads without blocking and passes each decoded message to
 * a callback. Both reading paths feed the same FrameReader, so bytes buffered by one are decoded
 * by the next call of either. signIn runs hello, challenge, proof and welcome on top of send and
 * receive, and records the step that failed.
 */
#include "bench/support/BrokerBenchClient.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <thread>

#include "broker/wire/SignInProof.h"

// The process's own environment, handed unchanged to the spawned ip.
extern char** environ;

using brokerwire::Message;
using brokerwire::Opcode;

BrokerBenchClient::BrokerBenchClient(uint16_t port, const std::string& source, int receiveBuffer)
    : _secret(brokerwire::freshSecret())
{
    const bool v6 = source.find(':') != std::string::npos;
    _fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // On failure _fd stays negative, so connected() is false and every later send or receive
    // fails.
    if (_fd < 0)
        return;
    if (receiveBuffer > 0)
        ::setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    int one = 1;
    ::setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    // The port is picked at connect time against the whole address pair, so tens of thousands
    // of short connections from one address do not run out of ports.
    ::setsockopt(_fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof(one));
    if (v6) {
        // An address of the documentation prefix, which the benchmark's own network namespace
        // routes to its loopback (benchPrivateNetwork), to ::1 only.
        sockaddr_in6 from{};
        from.sin6_family = AF_INET6;
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_port = htons(port);
        to.sin6_addr = in6addr_loopback;
        ::setsockopt(_fd, IPPROTO_IPV6, IPV6_FREEBIND, &one, sizeof(one));
        // The source must parse and begin with the bytes 20 01 0d b8. Any failing step, bind and
        // connect included, closes the socket, which leaves an unconnected object rather than an
        // error report. IPV6_FREEBIND lets bind take an address that is not assigned to an
        // interface.
        if (::inet_pton(AF_INET6, source.c_str(), &from.sin6_addr) != 1 || from.sin6_addr.s6_addr[0] != 0x20 ||
            from.sin6_addr.s6_addr[1] != 0x01 || from.sin6_addr.s6_addr[2] != 0x0d || from.sin6_addr.s6_addr[3] != 0xb8 ||
            ::bind(_fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0 ||
            ::connect(_fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0)
            close();
        return;
    }
    // IPv4 path: the source's top byte must be 127, and the destination is always 127.0.0.1.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    // Loopback only: the benchmark never reaches for another address.
    if (::inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 || (ntohl(from.sin_addr.s_addr) >> 24) != 127 ||
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr) != 1 ||
        ::bind(_fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0 ||
        ::connect(_fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0)
        close();
}

BrokerBenchClient::~BrokerBenchClient()
{
    close();
}

void BrokerBenchClient::close()
{
    // Safe to call twice: once _fd is -1, a later close or the destructor does nothing.
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
}

bool BrokerBenchClient::sendRaw(const void* bytes, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    // Partial sends advance p until every byte is out, and EINTR retries. Any other error returns
    // false but leaves the socket open. MSG_NOSIGNAL turns a closed peer into an error instead of
    // SIGPIPE.
    while (_fd >= 0 && size > 0) {
        const ssize_t n = ::send(_fd, p, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return _fd >= 0;
}

bool BrokerBenchClient::send(const Message& m)
{
    const std::vector<uint8_t> frame = brokerwire::encode(m);
    // An empty encoding counts as failure, so nothing reaches the socket for a message encode
    // rejects.
    return !frame.empty() && sendRaw(frame.data(), frame.size());
}

bool BrokerBenchClient::decodeBuffered(const std::function<void(const Message&)>& each)
{
    std::vector<uint8_t> body;
    // Decodes every whole frame already buffered. NeedMore ends with true and keeps a partial
    // frame for the next append. On a bad frame, the messages before it have already been handed
    // to each.
    for (;;) {
        const auto result = _reader.next(body);
        if (result == brokerwire::FrameReader::Result::NeedMore)
            return true;
        Message m;
        if (result == brokerwire::FrameReader::Result::TooLong || !brokerwire::decode(body.data(), body.size(), m))
            return false;
        each(m);
    }
}

bool BrokerBenchClient::receive(Message& out, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    // One deadline covers every poll, so interruptions and repeated waits never stretch the total
    // time past timeoutMs.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<uint8_t> body;
    while (_fd >= 0) {
        const auto result = _reader.next(body);
        // Frames already buffered are returned first, without touching the socket.
        if (result == brokerwire::FrameReader::Result::Frame)
            return brokerwire::decode(body.data(), body.size(), out);
        if (result == brokerwire::FrameReader::Result::TooLong)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{_fd, POLLIN, 0};
        // A poll timeout or error loops back, and the deadline check then ends the wait.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        uint8_t buffer[16384];
        const ssize_t n = ::recv(_fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the peer closed.
        if (n <= 0)
            return false;
        _reader.append(buffer, static_cast<size_t>(n));
    }
    return false;
}

bool BrokerBenchClient::drain(const std::function<void(const Message&)>& each)
{
    uint8_t buffer[65536];
    while (_fd >= 0) {
        const ssize_t n = ::recv(_fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n > 0) {
            _reader.append(buffer, static_cast<size_t>(n));
            if (!decodeBuffered(each))
                return false;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // True only when the socket has nothing more right now. A close (n == 0) or any other
        // error gives false.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return false;
}

bool BrokerBenchClient::signIn(const std::string& alias, int proofDelayMs, int timeoutMs)
{
    Message hello;
    hello.op = Opcode::Hello;
    hello.data = brokerwire::publicKeyFor(_secret);
    // The id comes from the key, and the welcome must carry the same id.
    hello.playerId = brokerwire::playerIdForKey(hello.data);
    hello.alias = alias;
    const std::string id = hello.playerId;
    // One step's outcome: the expected message, or why not.
    auto step = [&](const char* waitingFor, Opcode expected, Message& answer) {
        if (!receive(answer, timeoutMs)) {
            _signInFailure = std::string("no ") + waitingFor + " (timed out or closed)";
            return false;
        }
        if (answer.op == expected)
            return true;
        _signInFailure = answer.op == Opcode::Error ? "refused: " + answer.text : std::string("another answer than the ") + waitingFor;
        return false;
    };
    _signInFailure.clear();
    Message challenge;
    if (!send(hello)) {
        _signInFailure = "the hello was not sent";
        return false;
    }
    if (!step("challenge", Opcode::Challenge, challenge))
        return false;
    // The pause sits between challenge and proof, where a slow network would add it.
    if (proofDelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(proofDelayMs));
    Message proof;
    proof.op = Opcode::Proof;
    proof.data = brokerwire::signChallenge(_secret, challenge.data, id);
    Message welcome;
    if (!send(proof)) {
        _signInFailure = "the proof was not sent";
        return false;
    }
    if (!step("welcome", Opcode::Welcome, welcome))
        return false;
    if (welcome.playerId != id) {
        _signInFailure = "welcomed under another id";
        return false;
    }
    return true;
}

std::string benchClientAddress(int n)
{
    return "127." + std::to_string(1 + n / 16) + "." + std::to_string(n % 16) + ".1";
}

bool benchPrivateNetwork(std::string* why)
{
    if (::unshare(CLONE_NEWNET) != 0) {
        *why = std::string("no network namespace of its own: ") + std::strerror(errno);
        return false;
    }
    // A new namespace's loopback is down: up, with 127.0.0.0/8 and ::1 as ever.
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq lo{};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    // Read, set IFF_UP, write back, so the interface's other flags are kept.
    const bool up = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &lo) == 0 && (lo.ifr_flags |= IFF_UP, true) &&
                    ::ioctl(s, SIOCSIFFLAGS, &lo) == 0;
    if (s >= 0)
        ::close(s);
    // Past unshare the process is already in the new namespace, so this exits instead of returning
    // false.
    if (!up) {
        std::fprintf(stderr, "the benchmark's network namespace has no loopback: %s\n", std::strerror(errno));
        std::exit(1);
    }
    // The documentation prefix is this namespace's own: every address of it is the loopback's.
    pid_t pid = -1;
    // A local route makes every address of the prefix deliverable on lo, which is what lets IPv6
    // clients bind to any of them.
    const char* argv[] = {"ip", "-6", "route", "add", "local", "2001:db8::/32", "dev", "lo", nullptr};
    int status = -1;
    // A spawn failure, a failed wait, death by signal or a nonzero exit all count as no route.
    if (::posix_spawnp(&pid, "ip", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0 ||
        ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *why = "no route for 2001:db8::/32 in its network namespace (iproute2's ip)";
        return false;
    }
    return true;
}
