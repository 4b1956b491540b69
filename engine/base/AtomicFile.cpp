#include "engine/base/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/base/Log.h"

namespace engine {

namespace {

bool writeAll(int fd, const char* bytes, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool writeFileAtomically(const std::string& path, const void* data, size_t size)
{
    if (path.empty() || path.back() == '/') {
        log("cannot write file '%s': not a file path", path.c_str());
        return false;
    }
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);

    // Same directory as the target, so the rename stays on one file system.
    std::string temp = (slash == std::string::npos ? std::string() : dir) + "." + base + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        log("cannot write file '%s': %s", path.c_str(), std::strerror(errno));
        return false;
    }

    const char* failedStep = nullptr;
    if (!writeAll(fd, static_cast<const char*>(data), size))
        failedStep = "write";
    else if (::fsync(fd) != 0)
        failedStep = "sync";
    int savedErrno = errno;
    if (::close(fd) != 0 && !failedStep) {
        failedStep = "close";
        savedErrno = errno;
    }
    if (!failedStep && ::rename(temp.c_str(), path.c_str()) != 0) {
        failedStep = "rename";
        savedErrno = errno;
    }
    if (failedStep) {
        ::unlink(temp.c_str());
        log("cannot write file '%s' (%s): %s", path.c_str(), failedStep, std::strerror(savedErrno));
        return false;
    }

    // Make the rename itself durable; a failure here does not undo the replacement.
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace engine
