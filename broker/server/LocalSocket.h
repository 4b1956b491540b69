#pragma once

#include <sys/types.h>

#include <string>

// A broker's listening socket as a file in a directory only its user can enter: the broker a game
// starts for its player is that user's alone, which no port on the loopback address can be.
namespace LocalSocket {

struct Listening
{
    int fd = -1;    // listening, non-blocking, close-on-exec
    // The socket file's inode and change time, so that only this one is removed at the end (a
    // freed inode number is soon given to the next file).
    ino_t made = 0;
    long long madeAtNs = 0;
};

// Listens at path. The directory holding it must belong to this user and be closed to others; a
// socket file left by a broker that ended is replaced, one a broker still answers on is not.
// fd -1 with the reason in *error when it cannot. Brokers starting at the same moment take turns
// on the lock file beside it from the check to listen(): a socket bound but not listening yet
// answers no one, and would otherwise be taken for one left behind and removed.
Listening listen(const std::string& path, std::string* error);

// Removes the socket file at path if it is still the one listen() made (in turn with listen()).
void remove(const std::string& path, const Listening& listening);

// The lock file beside the socket file: path + ".lock". It stays, so that every broker locks the
// same file.
std::string lockPathFor(const std::string& path);

} // namespace LocalSocket
