#include "services/net/PlayerIdentity.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "engine/base/Log.h"
#include "services/net/PrivateFile.h"

namespace {

constexpr size_t kRandomBytes = 16;

std::string readId(const std::string& path)
{
    std::string text = PrivateFile::read(path, 128, false);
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
    const std::string path = PrivateFile::pathIn(directory, kFileName);
    std::string id = readId(path);
    if (isWellFormed(id))
        return id;
    const bool damaged = ::access(path.c_str(), F_OK) == 0;
    if (damaged)
        engine::log("the stored player id is damaged; a new one is made");
    id = makeId();
    if (id.empty())
        return std::string();
    if (PrivateFile::store(path, id + "\n", damaged))
        return id;
    // Someone else stored theirs first: that one is the player's id.
    std::string theirs = readId(path);
    if (isWellFormed(theirs))
        return theirs;
    engine::log("the player id cannot be stored in the writable directory");
    return std::string();
}
