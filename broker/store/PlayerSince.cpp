#include "broker/store/ScoreStore.h"

#include <sqlite3.h>

#include <mutex>

// When each player first signed in: kept beside the players' keys, stamped by the file itself
// whenever a player is added, so no write of the broker's has to say it.

bool ScoreStore::openPlayerSince()
{
    // Players added before the stamp existed count from the day it came: an id made by the
    // thousand before then gains nothing from its age.
    return exec("CREATE TABLE IF NOT EXISTS player_since (id TEXT PRIMARY KEY, at INTEGER NOT NULL)",
                "cannot read or make the table of when players first signed in") &&
           exec("CREATE TRIGGER IF NOT EXISTS player_since_stamp AFTER INSERT ON players BEGIN "
                "INSERT OR IGNORE INTO player_since (id, at) VALUES (NEW.id, CAST(strftime('%s', 'now') AS INTEGER)); "
                "END",
                "cannot read or make the stamp of a first sign-in") &&
           exec("INSERT OR IGNORE INTO player_since (id, at) SELECT id, CAST(strftime('%s', 'now') AS INTEGER) "
                "FROM players",
                "cannot read the players to stamp when they first signed in");
}

int64_t ScoreStore::firstSignedIn(const std::string& playerId)
{
    std::lock_guard<std::mutex> hold(_lock);
    if (!_db)
        return -1;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(_db, "SELECT at FROM player_since WHERE id = ?1", -1, &s, nullptr) != SQLITE_OK)
        return -1;
    sqlite3_bind_text(s, 1, playerId.data(), static_cast<int>(playerId.size()), SQLITE_TRANSIENT);
    const int64_t at = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    return at;
}
