#include "app/HomeLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/base/Log.h"

HomeLock::~HomeLock()
{
    if (_fd >= 0)
        ::close(_fd);
}

std::unique_ptr<HomeLock> HomeLock::acquire(const std::string& directory, std::string* error)
{
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // Nothing can be saved there either; the save failure says so when it comes.
        engine::log("the settings directory '%s' cannot be opened to lock it: %s", directory.c_str(),
                    std::strerror(errno));
        return std::unique_ptr<HomeLock>(new HomeLock(-1));
    }
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int why = errno;
        ::close(fd);
        if (why == EWOULDBLOCK) {
            *error = "another game is running with the settings directory '" + directory
                     + "'; close it first, or give this one its own with --home DIR";
            return nullptr;
        }
        // A file system without locks: the game runs unguarded rather than not at all.
        engine::log("the settings directory '%s' cannot be locked: %s", directory.c_str(), std::strerror(why));
        return std::unique_ptr<HomeLock>(new HomeLock(-1));
    }
    return std::unique_ptr<HomeLock>(new HomeLock(fd));
}
