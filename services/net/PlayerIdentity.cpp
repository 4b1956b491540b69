#include "services/net/PlayerIdentity.h"

#include <unistd.h>

#include "broker/wire/SignInProof.h"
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
        PrivateFile::removeStaleTemporaries(path);
    const std::string keysId = brokerwire::playerIdForKey(publicKey);
    std::string id = readId(path);
    if (usable(id, keysId))
        return id;
    if (keysId.empty())
        return std::string();
    const bool present = ::access(path.c_str(), F_OK) == 0;
    if (present) {
        if (brokerwire::isKeyBoundId(id))
            engine::log("the stored player id belongs to another key; the key's own id is used");
        else
            engine::log("the stored player id is damaged; the key's own id is used");
    }
    if (PrivateFile::store(path, keysId + "\n", present))
        return keysId;
    // Someone else stored theirs first: that one is the player's id when this key may use it.
    std::string theirs = readId(path);
    if (usable(theirs, keysId))
        return theirs;
    engine::log("the player id cannot be stored in the writable directory");
    return std::string();
}
