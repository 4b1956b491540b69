#include "services/net/PlayerIdentity.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "engine/base/Log.h"

namespace {

constexpr size_t kRandomBytes = 16;

std::string joinPath(const std::string& directory, const char* name)
{
    if (directory.empty() || directory.back() == '/')
        return directory + name;
    return directory + "/" + name;
}

std::string readSmallFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::string();
    char buffer[128];
    ssize_t n = ::read(fd, buffer, sizeof(buffer));
    ::close(fd);
    if (n <= 0)
        return std::string();
    std::string text(buffer, static_cast<size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

std::string makeId()
{
    unsigned char bytes[kRandomBytes];
    size_t got = 0;
    while (got < sizeof(bytes)) {
        ssize_t n = ::getrandom(bytes + got, sizeof(bytes) - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::string();
        }
        got += static_cast<size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string id = "P";
    for (unsigned char b : bytes) {
        id.push_back(kHex[b >> 4]);
        id.push_back(kHex[b & 15]);
    }
    return id;
}

// Writes the id to a private temporary file and links it into place, so a reader never sees a
// half-written id and, when two start at once, both end up with the one that got there first.
bool store(const std::string& path, const std::string& id, bool replace)
{
    std::string temp = path + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    ::fchmod(fd, 0600);
    const std::string line = id + "\n";
    bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = replace ? ::rename(temp.c_str(), path.c_str()) == 0 : ::link(temp.c_str(), path.c_str()) == 0;
    ::unlink(temp.c_str());
    return ok;
}

} // namespace

bool PlayerIdentity::isWellFormed(const std::string& id)
{
    if (id.size() != 1 + 2 * kRandomBytes || id[0] != 'P')
        return false;
    for (size_t i = 1; i < id.size(); ++i) {
        const char c = id[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

std::string PlayerIdentity::loadOrCreate(const std::string& directory)
{
    const std::string path = joinPath(directory, kFileName);
    std::string id = readSmallFile(path);
    if (isWellFormed(id))
        return id;
    const bool damaged = ::access(path.c_str(), F_OK) == 0;
    if (damaged)
        engine::log("the stored player id is damaged; a new one is made");
    id = makeId();
    if (id.empty())
        return std::string();
    if (store(path, id, damaged))
        return id;
    // Someone else stored theirs first: that one is the player's id.
    std::string theirs = readSmallFile(path);
    if (isWellFormed(theirs))
        return theirs;
    engine::log("the player id cannot be stored in the writable directory");
    return std::string();
}
