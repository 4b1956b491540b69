#include "services/net/PlayerIdentity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "broker/wire/SignInProof.h"
#include "engine/base/AtomicFile.h"
#include "engine/base/Log.h"
#include "services/net/PrivateFile.h"

namespace {

std::string readId(const std::string& path)
{
    std::string text = PrivateFile::read(path, 128, false);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The stored id when it is one this key may use.
bool usable(const std::string& id, const std::string& keysId)
{
    return PlayerIdentity::isRandomId(id) || (!keysId.empty() && id == keysId);
}

} // namespace

bool PlayerIdentity::isRandomId(const std::string& id)
{
    return brokerwire::isRandomPlayerId(id);
}

bool PlayerIdentity::isWellFormed(const std::string& id)
{
    return isRandomId(id) || brokerwire::isKeyBoundId(id);
}

std::string PlayerIdentity::loadOrCreate(const std::string& directory, const std::vector<uint8_t>& publicKey)
{
    const std::string path = PrivateFile::pathIn(directory, kFileName);
    // What a save cut short by a crash left (the id written, not yet in place).
    if (!directory.empty())
        engine::removeStaleTemporaries(path);
    const std::string keysId = brokerwire::playerIdForKey(publicKey);
    std::string id = readId(path);
    if (usable(id, keysId))
        return id;
    if (keysId.empty())
        return std::string();
    struct stat found{};
    const bool present = ::lstat(path.c_str(), &found) == 0;
    if (present) {
        if (S_ISDIR(found.st_mode)) {
            // What the folder holds is the user's: it is neither moved nor replaced.
            engine::log("the stored player id %s is a folder, not a file; online play is off until it is renamed or "
                        "removed (the key's own id is stored there then)",
                        path.c_str());
            return std::string();
        }
        if (!S_ISREG(found.st_mode))
            engine::log("the stored player id %s is not a file; the key's own id is used", path.c_str());
        else if (brokerwire::isKeyBoundId(id))
            engine::log("the stored player id %s belongs to another key; the key's own id is used", path.c_str());
        else
            engine::log("the stored player id %s is damaged; the key's own id is used", path.c_str());
    }
    int failure = 0;
    if (PrivateFile::store(path, keysId + "\n", present, &failure))
        return keysId;
    // Someone else stored theirs first: that one is the player's id when this key may use it.
    std::string theirs = readId(path);
    if (usable(theirs, keysId))
        return theirs;
    engine::log("the player id cannot be stored as %s (%s); online play needs it there: rename or remove what is "
                "in its place, or make room",
                path.c_str(), std::strerror(failure));
    return std::string();
}
