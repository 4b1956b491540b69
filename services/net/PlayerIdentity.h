#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The local player's persistent id on the match broker, kept in the writable directory so the
// same player comes back under the same id. A new player's id is made from its public key (the
// key's own id), which nobody without the key can claim; an id the game made earlier from
// random bytes ("P" and 32 hexadecimal digits) is kept, with the scores a broker holds for it.
class PlayerIdentity
{
public:
    static constexpr const char* kFileName = "player-id";

    // The id stored in directory (ending with a slash or not). When there is none, or it is
    // damaged, or it is a key's own id of another key, the key's own id of publicKey is stored
    // and returned. Empty only when no id can be made or kept.
    static std::string loadOrCreate(const std::string& directory, const std::vector<uint8_t>& publicKey);

    // A key's own id, or an older id made from random bytes.
    static bool isWellFormed(const std::string& id);
    // An older id made from random bytes.
    static bool isRandomId(const std::string& id);
};
