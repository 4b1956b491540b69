#include "services/net/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace PrivateFile {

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
    if (fd < 0)
        return errno == ENOENT ? OwnFile::Missing : OwnFile::Unusable;
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
        ::close(fd);
        return OwnFile::Unusable;
    }
    OwnFile result = OwnFile::Private;
    if ((info.st_mode & 077) != 0)
        result = ::fchmod(fd, info.st_mode & 0700) == 0 ? OwnFile::Tightened : OwnFile::Exposed;
    std::vector<char> buffer(maxBytes);
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    ::close(fd);
    if (n < 0)
        return OwnFile::Unusable;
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

bool store(const std::string& path, const std::string& text, bool replace)
{
    std::string temp = path + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0600) == 0;
    ok = ok && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = replace ? ::rename(temp.c_str(), path.c_str()) == 0 : ::link(temp.c_str(), path.c_str()) == 0;
    ::unlink(temp.c_str());
    return ok;
}

} // namespace PrivateFile
