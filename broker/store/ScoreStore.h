#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "broker/wire/BrokerWire.h"

struct sqlite3;
struct sqlite3_stmt;

// The broker's lasting state in one SQLite file: each player's public key, and each
// leaderboard's best rows. Every change is one transaction, committed (and synced) before the
// call returns, so a broker killed at any moment loses nothing it has answered for.
class ScoreStore
{
public:
    enum class Report
    {
        Stored,      // a new row, or a better score for the player
        NotBetter,   // the player's own row is as good already
        NotGoodEnough, // the board is full and every row on it is better
        Failed,      // the file could not be written
    };

    struct Page
    {
        std::vector<brokerwire::ScoreEntry> top; // best first
        uint32_t total = 0;
        uint32_t place = 0; // 0: the player has no row
        brokerwire::ScoreEntry own;
    };

    ScoreStore() = default;
    ~ScoreStore();
    ScoreStore(const ScoreStore&) = delete;
    ScoreStore& operator=(const ScoreStore&) = delete;

    // Opens (and makes, when missing) the file; ":memory:" keeps everything in memory. False,
    // with the reason in error(), when it cannot.
    bool open(const std::string& path);
    bool isOpen() const { return _db != nullptr; }
    const std::string& error() const { return _error; }

    // The key stored for the id; empty when the id is new.
    std::vector<uint8_t> playerKey(const std::string& playerId);
    // Stores the key of a new id; false when it cannot be written or the id has one already.
    bool addPlayer(const std::string& playerId, const std::vector<uint8_t>& key);

    // When the id was first stored, in seconds since 1970 by the system clock; -1 when it is
    // not stored.
    int64_t firstSignedIn(const std::string& playerId);

    // Keeps the player's best, higher being better; a board holds at most maxRows, and a score
    // better than its worst row pushes that row out.
    Report report(const std::string& board, const std::string& playerId, const std::string& alias, int64_t score,
                  size_t maxRows);
    Page page(const std::string& board, const std::string& playerId, size_t topRows);

private:
    bool exec(const char* sql);
    bool openPlayerSince();
    bool fail(const char* what);

    sqlite3* _db = nullptr;
    std::string _error;
};
