/*
 * Sets up a broker's Unix-domain listening socket and later removes its file. listen() checks that
 * the path fits in sun_path and that its directory is a directory owned by the effective user with
 * no group or other bits. It then holds a TurnLock on the lock file while it probes any existing
 * file, binds under umask 077 and listens, and records the new file's inode and change time in
 * Listening. remove() takes the same lock and unlinks only when both still match, so a file
 * another broker has since made at the path stays.
 */
#include "broker/server/LocalSocket.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace LocalSocket {

namespace {

bool addressFor(const std::string& path, sockaddr_un* out)
{
    *out = sockaddr_un{};
    out->sun_family = AF_UNIX;
    // The copy below includes the terminating NUL, so a path must be at least one byte shorter
    // than sun_path.
    if (path.empty() || path.size() >= sizeof(out->sun_path))
        return false;
    std::memcpy(out->sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::string directoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // A bare name lives in the current directory; "/sock" gives "/", and "/run/b/sock" gives
    // "/run/b".
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether a broker answers on the socket file at path.
bool answered(const sockaddr_un& address)
{
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    // A successful connect means something accepts on the file; any failure is taken as a file
    // left behind.
    const bool connected = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(probe);
    return connected;
}

// Holds the lock beside the socket file while it lives; not locked when the file cannot be made.
class TurnLock
{
public:
    explicit TurnLock(const std::string& path)
    {
        _fd = ::open(lockPathFor(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (_fd < 0)
            return;
        // Blocks until the exclusive lock is free and retries when a signal interrupts. On any
        // other failure errno is saved across close() so the caller's strerror reports the lock
        // error.
        while (::flock(_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const int error = errno;
                ::close(_fd);
                _fd = -1;
                errno = error;
                return;
            }
        }
    }
    ~TurnLock()
    {
        if (_fd >= 0)
            ::close(_fd); // releases the lock
    }
    TurnLock(const TurnLock&) = delete;
    TurnLock& operator=(const TurnLock&) = delete;
    bool locked() const { return _fd >= 0; }

private:
    int _fd = -1;
};

} // namespace

std::string lockPathFor(const std::string& path)
{
    return path + ".lock";
}

Listening listen(const std::string& path, std::string* error)
{
    Listening result;
    sockaddr_un address;
    if (!addressFor(path, &address)) {
        *error = "the socket path '" + path + "' is empty or too long";
        return result;
    }
    const std::string dir = directoryOf(path);
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0) {
        *error = "cannot use the directory '" + dir + "': " + std::strerror(errno);
        return result;
    }
    // lstat above does not follow a symlink, so a link in place of the directory fails S_ISDIR.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        *error = "the directory '" + dir + "' is not this user's alone (it must be theirs, with mode 0700)";
        return result;
    }
    const TurnLock turn(path);
    if (!turn.locked()) {
        *error = "cannot lock '" + lockPathFor(path) + "': " + std::strerror(errno);
        return result;
    }
    // Checked under the lock, so no other broker can be between bind() and listen() on this path
    // now.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            *error = "'" + path + "' is there and is not a socket";
            return result;
        }
        if (answered(address)) {
            *error = "another broker is listening on '" + path + "'";
            return result;
        }
        ::unlink(path.c_str()); // left by a broker that ended
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = std::string("cannot make a socket: ") + std::strerror(errno);
        return result;
    }
    // The file is the user's alone from the moment it exists (one thread runs here yet).
    const mode_t mask = ::umask(077);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    // Saved at once, before later calls can overwrite errno.
    const int bindError = errno;
    ::umask(mask);
    if (!bound || ::listen(fd, 512) != 0) {
        *error = "cannot listen on '" + path + "': " + std::strerror(bound ? errno : bindError);
        ::close(fd);
        // Only a successful bind made a file that needs unlinking.
        if (bound)
            ::unlink(path.c_str());
        return result;
    }
    result.fd = fd;
    // If this lstat fails, made stays 0 and remove() leaves the file alone.
    if (::lstat(path.c_str(), &st) == 0) {
        result.made = st.st_ino;
        // Nanoseconds since the epoch: tv_sec 2 and tv_nsec 5 give 2000000005.
        result.madeAtNs = st.st_ctim.tv_sec * 1000000000ll + st.st_ctim.tv_nsec;
    }
    return result;
}

void remove(const std::string& path, const Listening& listening)
{
    if (listening.made == 0)
        return;
    const TurnLock turn(path);
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == listening.made
        && st.st_ctim.tv_sec * 1000000000ll + st.st_ctim.tv_nsec == listening.madeAtNs)
        ::unlink(path.c_str());
}

} // namespace LocalSocket
