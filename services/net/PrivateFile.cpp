#include "services/net/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/base/AtomicFile.h"
#include "engine/base/Log.h"

namespace PrivateFile {

namespace {

int (*s_sync)(int fd) = ::fsync;

// False when the directory cannot be synced: the file in place may then not survive a power cut.
bool syncDirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = s_sync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace

void setSyncCallForTesting(int (*sync)(int fd))
{
    s_sync = sync ? sync : ::fsync;
}

std::string pathIn(const std::string& directory, const char* name)
{
    if (directory.empty() || directory.back() == '/')
        return directory + name;
    return directory + "/" + name;
}

std::string read(const std::string& path, size_t maxBytes, bool ownerOnly)
{
    // Non-blocking: a pipe put in a file's place must not hold the game up at open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::string();
    bool allowed = true;
    if (ownerOnly) {
        struct stat info{};
        allowed = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) == 0 &&
                  info.st_uid == ::getuid();
    }
    std::vector<char> buffer(maxBytes);
    const ssize_t n = allowed ? ::read(fd, buffer.data(), buffer.size()) : -1;
    ::close(fd);
    if (n <= 0)
        return std::string();
    return std::string(buffer.data(), static_cast<size_t>(n));
}

OwnFile readOwn(const std::string& path, size_t maxBytes, std::string* text)
{
    text->clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat info{};
    bool linked = false;
    if (fd < 0 && errno == ELOOP && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        // Whatever the link leads to is checked once open, so a swap in between cannot pass.
        linked = true;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return OwnFile::LinkRefused;
    }
    if (fd < 0)
        return errno == ENOENT ? OwnFile::Missing : OwnFile::Unusable;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()
        || (linked && (info.st_mode & 077) != 0)) {
        ::close(fd);
        return linked ? OwnFile::LinkRefused : OwnFile::Unusable;
    }
    OwnFile result = linked ? OwnFile::Linked : OwnFile::Private;
    if ((info.st_mode & 077) != 0)
        result = ::fchmod(fd, info.st_mode & 0700) == 0 ? OwnFile::Tightened : OwnFile::Exposed;
    std::vector<char> buffer(maxBytes);
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    ::close(fd);
    if (n < 0)
        return linked ? OwnFile::LinkRefused : OwnFile::Unusable;
    text->assign(buffer.data(), static_cast<size_t>(n));
    return result;
}

std::string moveAside(const std::string& path)
{
    for (int n = 1; n <= 100; ++n) {
        const std::string aside = path + ".unusable-" + std::to_string(n);
        // A name in use is passed over: rename would replace what is there. Whatever is at
        // `path` (a directory, a link, a file) keeps its own form under the new name.
        if (::access(aside.c_str(), F_OK) == 0 || errno != ENOENT)
            continue;
        if (::rename(path.c_str(), aside.c_str()) == 0)
            return aside;
        if (errno != EEXIST && errno != ENOTEMPTY && errno != EISDIR)
            return std::string();
    }
    return std::string();
}

bool store(const std::string& path, const std::string& text, bool replace, int* failure)
{
    int ignored = 0;
    if (!failure)
        failure = &ignored;
    *failure = 0;
    std::string temp;
    const int fd = engine::makeTemporaryFor(path, &temp);
    if (fd < 0) {
        *failure = errno;
        return false;
    }
    bool ok = ::fchmod(fd, 0600) == 0;
    ok = ok && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && s_sync(fd) == 0;
    if (!ok)
        *failure = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        *failure = errno;
    }
    if (ok) {
        ok = replace ? ::rename(temp.c_str(), path.c_str()) == 0 : ::link(temp.c_str(), path.c_str()) == 0;
        if (!ok)
            *failure = errno;
    }
    ::unlink(temp.c_str());
    if (!ok)
        return false;
    // The file is in place and holds what it should; only a power cut soon could take it back.
    if (!syncDirectoryOf(path))
        engine::log("%s was written, but its folder could not be synced (%s): a power cut before the system "
                    "writes it out may bring back what was there before",
                    path.c_str(), std::strerror(errno));
    return true;
}

} // namespace PrivateFile
