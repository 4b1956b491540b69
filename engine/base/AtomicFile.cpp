/*
 * Writes a file through a uniquely named hidden temporary beside it. The temporary gets the
 * permission bits the target would have, then its bytes are written and synced, it is renamed over
 * the target, and the directory is synced. Temporary names follow one fixed pattern, so
 * removeStaleTemporaries can find leftovers of interrupted saves by name, owner and age. Each
 * failure becomes a message naming the step and errno, and the temporary is then unlinked so the
 * target is never half written.
 */
#include "engine/base/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/base/Log.h"

namespace engine {

namespace {

bool writeAll(int fd, const char* bytes, size_t size)
{
    // Loops because write may accept fewer bytes than asked; EINTR is retried and any other error
    // stops it.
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

// The mode a plain write would leave: an existing file keeps its own, a new one gets 0666
// less the umask.
mode_t plainWriteMode(const std::string& path)
{
    struct stat st;
    // Only the permission bits are kept from an existing regular file, setuid, setgid and sticky
    // included.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 07777;
    // Read without changing it where the kernel tells (changing it is not thread-safe).
    mode_t mask = 022;
    bool known = false;
    // The "e" in the mode opens the stream close-on-exec.
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            unsigned int value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                known = true;
                break;
            }
        }
        std::fclose(status);
    }
    // Fallback: umask can be read only by setting it, so it is set and immediately restored.
    if (!known) {
        mask = ::umask(022);
        ::umask(mask);
    }
    // e.g. a umask of 022 gives 0644.
    return 0666 & ~mask;
}

// What mkostemp fills in: six letters or digits.
constexpr size_t kRandomLength = 6;
constexpr char kTemporaryMark[] = ".~partial-save~";
constexpr time_t kStaleTemporarySeconds = 60;

std::string directoryOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    // Keeps the trailing slash and is empty for a bare name, so callers can prefix it directly to
    // a file name.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The name before the random part, in the same directory as the file.
std::string temporaryPrefix(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // e.g. saves/game.dat gives .game.dat.~partial-save~.
    return "." + base + kTemporaryMark;
}

bool isRandomPart(const std::string& text)
{
    if (text.size() != kRandomLength)
        return false;
    for (char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

} // namespace

int makeTemporaryFor(const std::string& path, std::string* temp)
{
    *temp = directoryOf(path) + temporaryPrefix(path) + std::string(kRandomLength, 'X');
    // Close-on-exec: a child started meanwhile (the URL opener) must not inherit it.
    return ::mkostemp(temp->data(), O_CLOEXEC);
}

void removeStaleTemporaries(const std::string& path)
{
    const std::string dir = directoryOf(path);
    const std::string prefix = temporaryPrefix(path);
    DIR* listing = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!listing)
        return;
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        // Only the prefix followed by exactly six letters or digits qualifies, so a longer name
        // that shares the prefix is left alone.
        if (name.compare(0, prefix.size(), prefix) != 0 || !isRandomPart(name.substr(prefix.size())))
            continue;
        const std::string full = dir + name;
        struct stat st;
        // lstat rather than stat: a symbolic link is not a regular file here, so it is skipped,
        // not followed.
        if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()
            || now - st.st_mtime < kStaleTemporarySeconds)
            continue;
        if (::unlink(full.c_str()) == 0)
            log("removed '%s', left by an interrupted save", full.c_str());
    }
    ::closedir(listing);
}

bool writeFileAtomically(const std::string& path, const void* data, size_t size)
{
    std::string error;
    if (writeFileAtomically(path, data, size, &error))
        return true;
    log("%s", error.c_str());
    return false;
}

bool writeFileAtomically(const std::string& path, const void* data, size_t size, std::string* error)
{
    if (path.empty() || path.back() == '/') {
        *error = "cannot write file '" + path + "': not a file path";
        return false;
    }
    const size_t slash = path.find_last_of('/');
    // The directory to fsync after the rename, "." when the path has no slash.
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);

    // Same directory as the target, so the rename stays on one file system.
    std::string temp;
    const mode_t mode = plainWriteMode(path);
    int fd = makeTemporaryFor(path, &temp);
    if (fd < 0) {
        *error = "cannot write file '" + path + "': " + std::strerror(errno);
        return false;
    }

    const char* failedStep = nullptr;
    // mkostemp creates the file with mode 0600, so the target's mode is applied before any byte is
    // written.
    if (::fchmod(fd, mode) != 0)
        failedStep = "chmod";
    else if (!writeAll(fd, static_cast<const char*>(data), size))
        failedStep = "write";
    else if (::fsync(fd) != 0)
        failedStep = "sync";
    // Captured before close, which could overwrite errno; a close failure counts only when no
    // earlier step failed.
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
        *error = "cannot write file '" + path + "' (" + failedStep + "): " + std::strerror(savedErrno);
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
