#pragma once

#include <sys/types.h>

#include <string>

namespace engine {

// The user a connected loopback TCP socket's other end belongs to, from the kernel's table of the
// machine's IPv4 TCP sockets (`table`, /proc/net/tcp by default): the socket whose own address is
// this connection's peer and whose peer is this connection's own address. False, with `*error`
// saying why, when the connection is not over IPv4 or its other end is no longer in the table.
bool loopbackPeerUser(int fd, uid_t* user, std::string* error, const char* table = "/proc/net/tcp");

} // namespace engine
