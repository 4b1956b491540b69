#include "engine/base/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace engine {

namespace {

int openFile(const char* path, int flags)
{
    return ::open(path, flags);
}

int (*s_open)(const char* path, int flags) = openFile;

} // namespace

void setOpenCallForTesting(int (*open)(const char* path, int flags))
{
    s_open = open ? open : openFile;
}

int openRegularFile(const std::string& path, size_t* size, RegularFileRead* why)
{
    if (why)
        *why = RegularFileRead::Missing;
    if (path.empty())
        return -1;
    // Non-blocking, so that opening a pipe returns at once; the type is checked on what was
    // opened, not on a name that may change between a check and the open.
    const int fd = s_open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (why && (errno == EACCES || errno == EPERM))
            *why = RegularFileRead::Denied;
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        if (why)
            *why = RegularFileRead::NotRegular;
        ::close(fd);
        return -1;
    }
    *size = static_cast<size_t>(st.st_size);
    if (why)
        *why = RegularFileRead::Ok;
    return fd;
}

long long readFully(int fd, void* buffer, size_t size)
{
    auto* bytes = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break; // the file shrank since its size was taken
        done += static_cast<size_t>(n);
    }
    return static_cast<long long>(done);
}

RegularFileRead readRegularFile(const std::string& path, size_t limit, std::string* out)
{
    out->clear();
    size_t size = 0;
    RegularFileRead why = RegularFileRead::Missing;
    const int fd = openRegularFile(path, &size, &why);
    if (fd < 0)
        return why;
    if (size > limit) {
        ::close(fd);
        return RegularFileRead::TooLarge;
    }
    // The size is only a hint: a file may have grown since it was taken, and a generated one
    // (under /proc) says 0 and holds content. Read to the end, at most one byte past the limit,
    // which tells a file larger than it.
    constexpr size_t kFirstRead = 4096;
    size_t done = 0;
    out->resize(std::min(limit, size > 0 ? size : kFirstRead) + 1);
    for (;;) {
        const long long got = readFully(fd, &(*out)[done], out->size() - done);
        if (got < 0) {
            ::close(fd);
            out->clear();
            return RegularFileRead::Failed;
        }
        done += static_cast<size_t>(got);
        if (done < out->size() || done > limit)
            break; // the end, or past the limit
        out->resize(std::min(limit, out->size() * 2) + 1);
    }
    ::close(fd);
    if (done > limit) {
        out->clear();
        return RegularFileRead::TooLarge;
    }
    out->resize(done);
    return RegularFileRead::Ok;
}

} // namespace engine
