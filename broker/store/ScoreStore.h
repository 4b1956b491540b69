#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "broker/wire/BrokerWire.h"

struct sqlite3;
struct sqlite3_stmt;

// The broker's lasting state in one SQLite file: each player's public key, and each
// leaderboard's best rows. Every change is committed (and synced) before the call returns, so a
// broker killed at any moment loses nothing it has answered for. Several changes may share one
// transaction (one sync). Each call holds the store's lock, so one store may serve two threads.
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

    enum class KeyResult
    {
        Added,    // the id is new: its key is stored
        Same,     // the id had this very key already
        Other,    // the id belongs to another key
        Failed,
    };

    // One change of a batch: a score report, or the key of a player's first sign-in.
    struct Write
    {
        enum class Kind { Report, AddPlayer };
        Kind kind = Kind::Report;
        std::string board;
        std::string playerId;
        std::string alias;
        int64_t score = 0;
        size_t maxRows = 0;
        std::vector<uint8_t> key;
        // Filled in by applyBatch.
        Report report = Report::Failed;
        KeyResult keyResult = KeyResult::Failed;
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
    // with the reason in error(), when it cannot, or when `check` finds the file damaged. A
    // call that finds the file locked by another program waits up to busyMs for it.
    bool open(const std::string& path, bool check = true, int busyMs = 5000);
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
    // The player's own row and place only (top and total left empty).
    Page ownRow(const std::string& board, const std::string& playerId);

    // Applies every write in one transaction, each on its own (a write that fails leaves the
    // others), and sets their results; false (every result Failed) when the commit fails.
    bool applyBatch(std::vector<Write>& writes);
    // Batches committed so far.
    size_t batchesCommitted() const { return _batches; }

private:
    // Runs `sql`; when it fails, error() says `what` could not be done (and why), not the SQL.
    bool exec(const char* sql, const char* what);
    bool openPlayerSince();
    bool fail(const char* what);
    Report reportWithin(const std::string& board, const std::string& playerId, const std::string& alias,
                        int64_t score, size_t maxRows);
    sqlite3_stmt* kept(const char* sql);
    Page ownRowLocked(const std::string& board, const std::string& playerId);
    KeyResult addPlayerWithin(const std::string& playerId, const std::vector<uint8_t>& key);

    std::mutex _lock;
    std::atomic<size_t> _batches{0};
    std::map<const char*, sqlite3_stmt*> _kept; // statements prepared once, by their text's address
    sqlite3* _db = nullptr;
    std::string _error;
};
