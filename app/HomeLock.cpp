#include "app/HomeLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/base/Log.h"

namespace {

// The user that holds a lock on the file open as fd (by the kernel's list of locks, and the
// owner of the holding process); -1 when none is found.
long lockHolderUid(int fd)
{
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        return -1;
    char device[64];
    std::snprintf(device, sizeof device, "%02x:%02x:%llu", ::major(st.st_dev), ::minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, file;
        if (!(fields >> number >> kind >> mode >> access >> pid >> file) || kind != "FLOCK" || file != device)
            continue;
        struct stat holder{};
        if (::stat(("/proc/" + pid).c_str(), &holder) == 0)
            return static_cast<long>(holder.st_uid);
    }
    return -1;
}

} // namespace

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
    // Others who may open the directory may hold its lock, or read what is in it: it is made
    // the user's alone (it is theirs: checked before).
    struct stat st{};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::getuid() && (st.st_mode & 077) != 0) {
        if (::fchmod(fd, st.st_mode & 0700) == 0)
            engine::log("the settings directory '%s' could be opened by other users; it is now yours alone",
                        directory.c_str());
    }
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int why = errno;
        if (why == EWOULDBLOCK) {
            const long holder = lockHolderUid(fd);
            ::close(fd);
            if (holder >= 0 && holder != static_cast<long>(::getuid())) {
                *error = "another user (uid " + std::to_string(holder) + ") holds the settings directory '" + directory
                         + "', which others could open until now (it is yours alone from now on); start again "
                           "once their program has let it go, or give this game a folder of your own with --home DIR";
                return nullptr;
            }
            *error = "another game is running with the settings directory '" + directory
                     + "'; close it first, or give this one its own with --home DIR";
            return nullptr;
        }
        ::close(fd);
        // A file system without locks: the game runs unguarded rather than not at all.
        engine::log("the settings directory '%s' cannot be locked: %s", directory.c_str(), std::strerror(why));
        return std::unique_ptr<HomeLock>(new HomeLock(-1));
    }
    return std::unique_ptr<HomeLock>(new HomeLock(fd));
}
