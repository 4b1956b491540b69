/*
 * Keeps the players' keys, when each first signed in, and each board's scores in one SQLite file
 * behind a mutex, so the loop's reads and the writer thread's batches take turns on a connection.
 * open makes the tables, the index and the first-sign-in stamp, and may check the file; until it
 * succeeds every other call answers empty, -1 or failed. The writer's applyBatch puts each write
 * in a savepoint of its own inside one immediate transaction, so one refused write leaves the rest
 * to commit. Statement and Transaction end what they begin as they go out of scope, on every
 * return path.
 */
#include "broker/store/ScoreStore.h"

#include <sqlite3.h>

namespace {

// One prepared statement, finalised when it goes.
class Statement
{
public:
    // A statement that fails to prepare is held as null; step then answers SQLITE_ERROR, so a read
    // finds no row.
    Statement(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &_s, nullptr) != SQLITE_OK)
            _s = nullptr;
    }
    // One kept by the store for reuse: reset, not finalised, when done.
    explicit Statement(sqlite3_stmt* kept) : _s(kept), _kept(true) {}
    // A kept statement is reset and its bindings cleared so its next user starts with no row
    // stepped and no value bound; a null one (prepare failed) has nothing to reset.
    ~Statement()
    {
        if (_kept) {
            if (!_s)
                return;
            sqlite3_reset(_s);
            sqlite3_clear_bindings(_s);
        } else {
            sqlite3_finalize(_s);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return _s != nullptr; }
    Statement& text(int i, const std::string& value)
    {
        sqlite3_bind_text(_s, i, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& blob(int i, const std::vector<uint8_t>& value)
    {
        sqlite3_bind_blob(_s, i, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& integer(int i, int64_t value)
    {
        sqlite3_bind_int64(_s, i, value);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int step() { return _s ? sqlite3_step(_s) : SQLITE_ERROR; }
    int64_t columnInteger(int i) { return sqlite3_column_int64(_s, i); }
    std::string columnText(int i)
    {
        const unsigned char* p = sqlite3_column_text(_s, i);
        return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(_s, i)))
                 : std::string();
    }
    std::vector<uint8_t> columnBlob(int i)
    {
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(_s, i));
        return p ? std::vector<uint8_t>(p, p + sqlite3_column_bytes(_s, i)) : std::vector<uint8_t>();
    }

private:
    sqlite3_stmt* _s = nullptr;
    bool _kept = false;
};

// Rolls back unless committed.
class Transaction
{
public:
    explicit Transaction(sqlite3* db) : _db(db)
    {
        // IMMEDIATE takes the write lock at the start, so a file held by another program waits the
        // busy timeout here rather than failing half-way through the writes.
        _open = sqlite3_exec(_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~Transaction()
    {
        // Unless SQLite has rolled it back itself, as it does on a full disk.
        if (_open && !sqlite3_get_autocommit(_db))
            sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    bool isOpen() const { return _open; }
    // When it fails, why stays the connection's error until the transaction goes, so the caller
    // reads SQLite's reason rather than what rolling back found.
    bool commit()
    {
        if (!_open)
            return false;
        // A failed COMMIT leaves _open true, so the destructor still rolls back.
        _open = sqlite3_exec(_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK;
        return !_open;
    }

private:
    sqlite3* _db;
    bool _open = false;
};

// Best first: a higher score, then on equal scores the earlier id, so every answer is stable.
const char* const kWorstRow = "SELECT player, score FROM scores WHERE board = ?1 ORDER BY score ASC, player DESC LIMIT 1";

} // namespace

ScoreStore::~ScoreStore()
{
    for (auto& kept : _kept)
        sqlite3_finalize(kept.second);
    sqlite3_close_v2(_db);
}

bool ScoreStore::fail(const char* what)
{
    // Always false, so callers can end with `return fail(...)`; the text is `what` followed by
    // SQLite's message.
    _error = std::string(what) + ": " + (_db ? sqlite3_errmsg(_db) : "no database");
    return false;
}

bool ScoreStore::exec(const char* sql, const char* what)
{
    if (sqlite3_exec(_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    // Said as what is wrong with the file, not as the statement that found it.
    const int code = sqlite3_errcode(_db) & 0xFF;
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) {
        _error = std::string("the data file is damaged or is not the broker's (") + sqlite3_errmsg(_db) +
                 "): " + what;
        return false;
    }
    return fail(what);
}

bool ScoreStore::open(const std::string& path, bool check, int busyMs)
{
    std::lock_guard<std::mutex> hold(_lock);
    // A store already open refuses a second open and keeps its connection.
    if (_db)
        return false;
    // NOMUTEX leaves SQLite unlocked; the store's own _lock keeps calls on the connection one at a
    // time.
    if (sqlite3_open_v2(path.c_str(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        fail("cannot open the data file");
        // SQLite may hand back a handle even when opening fails; it is closed so none is left
        // behind.
        sqlite3_close(_db);
        _db = nullptr;
        return false;
    }
    // An operator's sqlite3 holding the file for a moment makes a call wait, not fail.
    sqlite3_busy_timeout(_db, busyMs);
    // A write-ahead log synced on every commit: a commit that returned is on disk, and a write
    // cut short by a kill is rolled back on the next open.
    bool ok = exec("PRAGMA journal_mode=WAL", "cannot keep a write-ahead log") &&
              exec("PRAGMA synchronous=FULL", "cannot sync every commit") &&
              exec("CREATE TABLE IF NOT EXISTS players (id TEXT PRIMARY KEY, key BLOB NOT NULL)",
                   "cannot read or make the table of players") &&
              exec("CREATE TABLE IF NOT EXISTS scores (board TEXT NOT NULL, player TEXT NOT NULL, "
                   "alias TEXT NOT NULL, score INTEGER NOT NULL, PRIMARY KEY (board, player))",
                   "cannot read or make the table of scores") &&
              exec("CREATE INDEX IF NOT EXISTS scores_rank ON scores (board, score DESC, player)",
                   "cannot read or make the index of the boards") &&
              openPlayerSince();
    if (ok && check) {
        // A damaged page would otherwise show only later, as every sign-in failing.
        Statement s(_db, "PRAGMA quick_check(3)");
        std::string found;
        int stepped;
        // quick_check answers one row "ok", or up to three rows naming what is wrong, joined here
        // with spaces.
        while ((stepped = s.step()) == SQLITE_ROW)
            found += (found.empty() ? "" : " ") + s.columnText(0);
        // An error with no rows means the check itself failed; any rows but a single "ok" name the
        // damage.
        if (stepped != SQLITE_DONE && found.empty()) {
            ok = fail("the data file is damaged or cannot be checked");
        } else if (found != "ok") {
            _error = "the data file is damaged: " + found;
            ok = false;
        }
    }
    // A failed open closes the connection, so the store stays closed and a later open may try
    // again.
    if (!ok) {
        sqlite3_close(_db);
        _db = nullptr;
    }
    return ok;
}

std::vector<uint8_t> ScoreStore::playerKey(const std::string& playerId)
{
    std::lock_guard<std::mutex> hold(_lock);
    if (!_db)
        return {};
    Statement s(_db, "SELECT key FROM players WHERE id = ?1");
    s.text(1, playerId);
    // An empty key means the id is not held; callers take an empty key as an unknown player.
    return s.step() == SQLITE_ROW ? s.columnBlob(0) : std::vector<uint8_t>();
}

bool ScoreStore::addPlayer(const std::string& playerId, const std::vector<uint8_t>& key)
{
    std::lock_guard<std::mutex> hold(_lock);
    if (!_db)
        return false;
    Statement s(_db, "INSERT INTO players (id, key) VALUES (?1, ?2)");
    s.text(1, playerId).blob(2, key);
    return s.step() == SQLITE_DONE || fail("cannot store a player");
}

// Takes no lock: applyBatch calls it while holding the lock. An id already held is not written
// over: the same key answers Same, another key answers Other.
ScoreStore::KeyResult ScoreStore::addPlayerWithin(const std::string& playerId, const std::vector<uint8_t>& key)
{
    Statement stored(_db, "SELECT key FROM players WHERE id = ?1");
    stored.text(1, playerId);
    const int found = stored.step();
    if (found == SQLITE_ROW)
        return stored.columnBlob(0) == key ? KeyResult::Same : KeyResult::Other;
    if (found != SQLITE_DONE) {
        fail("cannot read a player");
        return KeyResult::Failed;
    }
    Statement s(_db, "INSERT INTO players (id, key) VALUES (?1, ?2)");
    s.text(1, playerId).blob(2, key);
    if (s.step() != SQLITE_DONE) {
        fail("cannot store a player");
        return KeyResult::Failed;
    }
    return KeyResult::Added;
}

bool ScoreStore::applyBatch(std::vector<Write>& writes)
{
    std::lock_guard<std::mutex> hold(_lock);
    // Every write starts as failed, so a batch that ends early answers each write as failed.
    for (Write& w : writes) {
        w.report = Report::Failed;
        w.keyResult = KeyResult::Failed;
    }
    if (!_db)
        return false;
    Transaction t(_db);
    if (!t.isOpen())
        return fail("cannot begin a batch");
    // Whatever ends the batch part-way ends it for every write: what was done before is rolled
    // back with the transaction, so nothing is answered as kept.
    const auto abandon = [&](const char* what) {
        fail(what);
        for (Write& w : writes) {
            w.report = Report::Failed;
            w.keyResult = KeyResult::Failed;
        }
        return false;
    };
    for (Write& w : writes) {
        // Each write its own savepoint: one that fails half-way leaves nothing behind.
        if (sqlite3_exec(_db, "SAVEPOINT one", nullptr, nullptr, nullptr) != SQLITE_OK)
            return abandon("cannot begin a write");
        bool failed;
        if (w.kind == Write::Kind::Report) {
            // A report allowing no rows fails without touching the file.
            w.report = w.maxRows == 0 ? Report::Failed : reportWithin(w.board, w.playerId, w.alias, w.score, w.maxRows);
            failed = w.report == Report::Failed;
        } else {
            w.keyResult = addPlayerWithin(w.playerId, w.key);
            failed = w.keyResult == KeyResult::Failed;
        }
        // A failure may have rolled back the whole transaction (SQLite does so on a full disk or
        // when told to); then the savepoint is gone with the writes before it.
        if (sqlite3_get_autocommit(_db))
            return abandon("the batch was rolled back");
        // Only a failed write is undone to its savepoint; RELEASE then ends it, keeping the writes
        // before it.
        if (failed && sqlite3_exec(_db, "ROLLBACK TO one", nullptr, nullptr, nullptr) != SQLITE_OK)
            return abandon("cannot undo a write");
        if (sqlite3_exec(_db, "RELEASE one", nullptr, nullptr, nullptr) != SQLITE_OK)
            return abandon("cannot end a write");
    }
    if (!t.commit())
        return abandon("cannot commit a batch"); // rolled back as `t` goes, after the reason is kept
    // Counts only the batches that committed.
    ++_batches;
    return true;
}

ScoreStore::Report ScoreStore::report(const std::string& board, const std::string& playerId,
                                      const std::string& alias, int64_t score, size_t maxRows)
{
    std::lock_guard<std::mutex> hold(_lock);
    // With no connection, or a board allowed no rows, nothing is read or written.
    if (!_db || maxRows == 0)
        return Report::Failed;
    Transaction t(_db);
    if (!t.isOpen()) {
        fail("cannot begin a report");
        return Report::Failed;
    }
    const Report r = reportWithin(board, playerId, alias, score, maxRows);
    // Only Stored is committed; NotBetter and NotGoodEnough changed nothing and end as `t` goes.
    if (r == Report::Stored && !t.commit()) {
        fail("cannot store a score");
        return Report::Failed;
    }
    return r;
}

// Runs inside a transaction the caller began and ends. A player's existing row is replaced only by
// a strictly higher score, and its alias with it; a new row goes in when the board has room, or
// when it beats the board's worst row, which is then deleted.
ScoreStore::Report ScoreStore::reportWithin(const std::string& board, const std::string& playerId,
                                            const std::string& alias, int64_t score, size_t maxRows)
{
    {
        Statement own(_db, "SELECT score FROM scores WHERE board = ?1 AND player = ?2");
        own.text(1, board).text(2, playerId);
        const int found = own.step();
        if (found == SQLITE_ROW) {
            // Own score 500 and a report of 500: NotBetter, so an equal score never moves a row or
            // changes its alias.
            if (own.columnInteger(0) >= score)
                return Report::NotBetter;
            Statement update(_db, "UPDATE scores SET score = ?3, alias = ?4 WHERE board = ?1 AND player = ?2");
            update.text(1, board).text(2, playerId).integer(3, score).text(4, alias);
            if (update.step() != SQLITE_DONE) {
                fail("cannot store a score");
                return Report::Failed;
            }
            return Report::Stored;
        }
        if (found != SQLITE_DONE) {
            fail("cannot read a score");
            return Report::Failed;
        }
    }
    Statement count(_db, "SELECT COUNT(*) FROM scores WHERE board = ?1");
    count.text(1, board);
    if (count.step() != SQLITE_ROW) {
        fail("cannot count a board");
        return Report::Failed;
    }
    // A board holding maxRows rows (say 1000 of 1000) must push out its worst row before a new one
    // goes in; the count stays at 1000.
    if (static_cast<uint64_t>(count.columnInteger(0)) >= maxRows) {
        // The worst row is the last by rank: lowest score, then on equal scores the later id.
        Statement worst(_db, kWorstRow);
        worst.text(1, board);
        if (worst.step() != SQLITE_ROW) {
            fail("cannot read a board");
            return Report::Failed;
        }
        // A new score equal to the worst does not push it out: the row already there keeps its
        // place.
        if (worst.columnInteger(1) >= score)
            return Report::NotGoodEnough;
        Statement remove(_db, "DELETE FROM scores WHERE board = ?1 AND player = ?2");
        // The worst row's id is read while `worst` is still open, before the delete runs.
        remove.text(1, board).text(2, worst.columnText(0));
        if (remove.step() != SQLITE_DONE) {
            fail("cannot make room on a board");
            return Report::Failed;
        }
    }
    Statement insert(_db, "INSERT INTO scores (board, player, alias, score) VALUES (?1, ?2, ?3, ?4)");
    insert.text(1, board).text(2, playerId).text(3, alias).integer(4, score);
    if (insert.step() != SQLITE_DONE) {
        fail("cannot store a score");
        return Report::Failed;
    }
    return Report::Stored;
}

ScoreStore::Page ScoreStore::page(const std::string& board, const std::string& playerId, size_t topRows)
{
    std::lock_guard<std::mutex> hold(_lock);
    Page page;
    if (!_db)
        return page;
    // Ordered as ownRowLocked counts places, higher score first, then the earlier id, so the top
    // rows and a player's place agree.
    Statement top(_db, "SELECT player, alias, score FROM scores WHERE board = ?1 ORDER BY score DESC, player ASC "
                       "LIMIT ?2");
    top.text(1, board).integer(2, static_cast<int64_t>(topRows));
    while (top.step() == SQLITE_ROW)
        page.top.push_back({top.columnText(0), top.columnText(1), top.columnInteger(2)});
    Statement count(_db, "SELECT COUNT(*) FROM scores WHERE board = ?1");
    count.text(1, board);
    // The total is the whole board, not only the rows returned; it stays 0 when the count cannot
    // be read.
    if (count.step() == SQLITE_ROW)
        page.total = static_cast<uint32_t>(count.columnInteger(0));
    // ownRowLocked, not ownRow: the lock is already held here, and std::mutex cannot be taken
    // twice by one thread.
    Page mine = ownRowLocked(board, playerId);
    page.own = std::move(mine.own);
    page.place = mine.place;
    return page;
}

// Prepares a statement once and keeps it for the store's life, finalised by the destructor; a
// failed prepare is not kept, so it is tried again next time, and the null it returns makes the
// read answer no row.
sqlite3_stmt* ScoreStore::kept(const char* sql)
{
    auto it = _kept.find(sql);
    if (it != _kept.end())
        return it->second;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
        return nullptr;
    _kept.emplace(sql, s);
    return s;
}

// Takes the lock, then reads as ownRowLocked does.
ScoreStore::Page ScoreStore::ownRow(const std::string& board, const std::string& playerId)
{
    std::lock_guard<std::mutex> hold(_lock);
    return ownRowLocked(board, playerId);
}

ScoreStore::Page ScoreStore::ownRowLocked(const std::string& board, const std::string& playerId)
{
    Page page;
    if (!_db)
        return page;
    // Asked for on every board question: prepared once.
    Statement own(kept("SELECT alias, score FROM scores WHERE board = ?1 AND player = ?2"));
    own.text(1, board).text(2, playerId);
    // No row for the player leaves own empty and place 0.
    if (own.step() == SQLITE_ROW) {
        page.own = {playerId, own.columnText(0), own.columnInteger(1)};
        // The place is the rows ahead plus one: with scores 900, then 800 for "a" and 800 for "b",
        // "b" has two ahead and is third.
        Statement ahead(kept("SELECT COUNT(*) FROM scores WHERE board = ?1 AND (score > ?2 OR (score = ?2 AND "
                             "player < ?3))"));
        ahead.text(1, board).integer(2, page.own.score).text(3, playerId);
        if (ahead.step() == SQLITE_ROW)
            page.place = static_cast<uint32_t>(ahead.columnInteger(0)) + 1;
    }
    return page;
}
