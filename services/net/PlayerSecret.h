#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The local player's secret, which proves its id to the match broker: made once from random
// bytes and kept in the writable directory, readable by the user alone (0600). It is never sent
// and never logged; only signatures made with it leave the game.
class PlayerSecret
{
public:
    static constexpr const char* kFileName = "player-key";

    // Why loadOrCreate gave no secret.
    enum class Problem
    {
        None,
        Unusable, // something is at the key's name that is neither used nor replaced
        NotSaved, // no key could be made and kept: the disk is full
        FolderNotWritable, // no key could be kept: the folder cannot be written to (read-only, say)
    };

    // The secret stored in directory, made and stored first when there is none or the stored
    // one is damaged. Empty only when none can be made or kept, and then *problem says which.
    static std::vector<uint8_t> loadOrCreate(const std::string& directory, Problem* problem = nullptr);
};
