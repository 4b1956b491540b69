#pragma once

#include <string>

// The local player's persistent id on the match broker: made once from random bytes and kept
// in the writable directory, so the same player comes back under the same id.
class PlayerIdentity
{
public:
    static constexpr const char* kFileName = "player-id";

    // The id stored in directory (ending with a slash or not), made and stored first when there
    // is none or the stored one is damaged. Empty only when no id can be made or kept.
    static std::string loadOrCreate(const std::string& directory);

    // "P" and 32 lowercase hexadecimal digits.
    static bool isWellFormed(const std::string& id);
};
