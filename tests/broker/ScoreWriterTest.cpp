/*
 * Tests the score store and its background writer on real SQLite files. A writer blocked by
 * another connection's write lock answers nothing until that lock goes, then answers every job in
 * the order asked, in at most two commits. Adding a key reports Added, Same or Other. A damaged
 * file is refused at open with a reason in plain words, and a write the file rolls back leaves
 * each write's report matching what the file holds. A disk made full by FullDisk fails a write
 * with the file's own reason, and the next write after room returns goes through.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <stdlib.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "broker/store/ScoreStore.h"
#include "broker/store/ScoreWriter.h"
#include "tests/broker_support/FullDisk.h"
#include "tests/broker_support/WireClient.h"

namespace {

std::string temporaryFile(const char* name)
{
    // mkdtemp fills in the XXXXXX of the pattern in place, so each call gets a directory of its
    // own and no two tests share a file.
    std::string pattern = ::testing::TempDir() + "writer-XXXXXX";
    const char* made = ::mkdtemp(pattern.data());
    // An empty string when no directory could be made.
    return made ? std::string(made) + "/" + name : std::string();
}

// The owner serial is i, so answers can be matched to submissions; for example, i = 7 gives player
// "p7" with a score of 1007, as the reopened file is checked for below.
ScoreWriter::Job reportJob(int i)
{
    ScoreWriter::Job job;
    job.owner = static_cast<uint64_t>(i);
    job.write.kind = ScoreStore::Write::Kind::Report;
    job.write.board = "Korvanth.Easy";
    job.write.playerId = "p" + std::to_string(i);
    job.write.score = 1000 + i;
    job.write.maxRows = 1000;
    return job;
}

// Takes back finished jobs until `count` have come, within the tests' generous bound.
std::vector<ScoreWriter::Job> waitDone(ScoreWriter& writer, size_t count)
{
    std::vector<ScoreWriter::Job> all;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(broker_test::kWaitMs);
    // Returns what has come when the deadline passes, so a caller that checks the size sees a
    // shortfall instead of hanging.
    while (all.size() < count && std::chrono::steady_clock::now() < deadline) {
        for (auto& job : writer.takeDone())
            all.push_back(std::move(job));
        // Gives up the time slice between polls so the writer's thread can run.
        std::this_thread::yield();
    }
    return all;
}

TEST(ScoreWriter, WritesQueuedDuringACommitShareTheNextAndNothingIsDoneBeforeItsCommit)
{
    const std::string path = temporaryFile("s.sqlite");
    ScoreStore store;
    ASSERT_TRUE(store.open(path, true, 60000));
    // Another program holds the file's write lock, as an operator's sqlite3 in a transaction.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once and keeps it until COMMIT, so every write the
    // store tries must wait for this connection.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        // The block makes the writer go before the other connection closes and the file is
        // reopened.
        ScoreWriter writer(store, nullptr);
        constexpr int kReports = 50;
        for (int i = 0; i < kReports; ++i)
            writer.submit(reportJob(i));
        // The writer waits for the lock instead of failing at once: a while passes and nothing
        // is answered, neither committed nor refused.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        // Checks again and again for half a second, so any answer given while the lock is held
        // fails the test.
        while (std::chrono::steady_clock::now() < until)
            ASSERT_TRUE(writer.takeDone().empty()) << "nothing is answered while it cannot be committed";
        // All fifty stay pending while the lock is held.
        EXPECT_EQ(writer.pending(), static_cast<size_t>(kReports));
        // Let go: everything is written.
        ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        std::vector<ScoreWriter::Job> done = waitDone(writer, kReports);
        ASSERT_EQ(done.size(), static_cast<size_t>(kReports));
        for (int i = 0; i < kReports; ++i) {
            EXPECT_EQ(done[i].owner, static_cast<uint64_t>(i)) << "in the order asked";
            EXPECT_EQ(done[i].write.report, ScoreStore::Report::Stored);
        }
        // The first job may have begun a batch of its own before the rest were queued; all those
        // queued while it waited go into the next batch.
        EXPECT_LE(store.batchesCommitted(), 2u) << "the first alone at most, then all the others together";
    }
    sqlite3_close(other);
    // A fresh store reads what was committed to the file, not what the first store holds in
    // memory.
    ScoreStore reopened;
    ASSERT_TRUE(reopened.open(path));
    EXPECT_EQ(reopened.page("Korvanth.Easy", "p7", 10).total, 50u);
    EXPECT_EQ(reopened.page("Korvanth.Easy", "p7", 10).own.score, 1007);
}

TEST(ScoreWriter, AFirstKeyIsStoredOnceAndAnotherKeyForTheSameIdIsRefused)
{
    ScoreStore store;
    ASSERT_TRUE(store.open(":memory:"));
    ScoreWriter writer(store, nullptr);
    // The same id gets its first key, then that key again, then a different one.
    const std::vector<std::vector<uint8_t>> keys = {{1, 2, 3}, {1, 2, 3}, {9, 9, 9}};
    for (size_t i = 0; i < keys.size(); ++i) {
        ScoreWriter::Job job;
        job.owner = i;
        job.write.kind = ScoreStore::Write::Kind::AddPlayer;
        job.write.playerId = "a";
        job.write.key = keys[i];
        writer.submit(job);
    }
    std::vector<ScoreWriter::Job> done = waitDone(writer, keys.size());
    ASSERT_EQ(done.size(), keys.size());
    EXPECT_EQ(done[0].write.keyResult, ScoreStore::KeyResult::Added);
    EXPECT_EQ(done[1].write.keyResult, ScoreStore::KeyResult::Same);
    EXPECT_EQ(done[2].write.keyResult, ScoreStore::KeyResult::Other);
    // The refused key did not replace the first.
    EXPECT_EQ(store.playerKey("a"), keys[0]);
}

TEST(ScoreStore, ADamagedFileIsRefusedAtOpenWithTheReason)
{
    const std::string path = temporaryFile("d.sqlite");
    {
        ScoreStore store;
        ASSERT_TRUE(store.open(path));
        std::vector<ScoreStore::Write> writes;
        for (int i = 0; i < 2000; ++i)
            writes.push_back(reportJob(i).write);
        // Two thousand rows so the file reaches beyond the page overwritten below.
        ASSERT_TRUE(store.applyBatch(writes));
    }
    {
        ScoreStore store;
        // Opening the whole file first shows that the later refusal comes from the overwrite
        // alone.
        ASSERT_TRUE(store.open(path)) << "whole, it opens";
    }
    // The header stays valid; a page in the middle is overwritten.
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    // The first pages, and the header with them, are left as they were, so the file still looks
    // like a database and only open's own check can find the damage.
    ASSERT_EQ(std::fseek(f, 4096 * 20, SEEK_SET), 0);
    const std::vector<char> junk(4096, 'x');
    ASSERT_EQ(std::fwrite(junk.data(), 1, junk.size(), f), junk.size());
    std::fclose(f);
    ScoreStore store;
    EXPECT_FALSE(store.open(path));
    EXPECT_NE(store.error().find("damaged"), std::string::npos) << store.error();
}

// Runs SQL on the file from a connection of its own, as an operator's sqlite3 would.
void onTheFile(const std::string& path, const char* sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    // The error text, when there is any, is shown in the failure message.
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

TEST(ScoreStore, AWriteThatRollsTheBatchBackLeavesEveryAnswerAsTheFileHasIt)
{
    const std::string path = temporaryFile("rolled.sqlite");
    {
        ScoreStore store;
        ASSERT_TRUE(store.open(path));
    }
    // The file rolls back the whole transaction for one player's row, as a full disk does.
    onTheFile(path, "CREATE TRIGGER roll_back BEFORE INSERT ON scores WHEN NEW.player = 'p1' "
                    "BEGIN SELECT RAISE(ROLLBACK, 'no room'); END");
    ScoreStore store;
    ASSERT_TRUE(store.open(path));
    std::vector<ScoreStore::Write> writes;
    for (int i = 0; i < 3; ++i)
        writes.push_back(reportJob(i).write);
    // The result is not checked here: what matters is that each write's report agrees with the
    // board.
    store.applyBatch(writes);
    const ScoreStore::Page board = store.page("Korvanth.Easy", "", 10);
    for (const ScoreStore::Write& w : writes) {
        bool kept = false;
        for (const brokerwire::ScoreEntry& row : board.top)
            kept = kept || row.playerId == w.playerId;
        // A write is reported Stored exactly when its player is on the board.
        EXPECT_EQ(w.report == ScoreStore::Report::Stored, kept) << w.playerId;
        EXPECT_NE(w.report, ScoreStore::Report::NotBetter) << w.playerId;
    }
    // p1's row is the one the trigger refuses.
    EXPECT_EQ(writes[1].report, ScoreStore::Report::Failed);
}

TEST(ScoreStore, AFileThatIsNotWholeIsRefusedWithWhatIsWrongNotWithSql)
{
    struct Case
    {
        const char* what;
        // -1 is turned into offset 0 below.
        long offset; // where junk overwrites the file; -1: the file is junk from the start
    };
    // One case ruins the header, so the file is not a database at all; the other ruins a page in
    // the middle and leaves the header as it was.
    const Case cases[] = {{"not a database", -1}, {"a damaged page", 4096 * 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = temporaryFile("junk.sqlite");
        {
            ScoreStore store;
            ASSERT_TRUE(store.open(path));
            std::vector<ScoreStore::Write> writes;
            for (int i = 0; i < 2000; ++i) {
                writes.push_back(reportJob(i).write);
                ScoreStore::Write key;
                key.kind = ScoreStore::Write::Kind::AddPlayer;
                key.playerId = "p" + std::to_string(i);
                // Each key is 32 bytes, all with the value of the low byte of i.
                key.key.assign(32, static_cast<uint8_t>(i));
                writes.push_back(key);
            }
            ASSERT_TRUE(store.applyBatch(writes));
        }
        FILE* f = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fseek(f, c.offset < 0 ? 0 : c.offset, SEEK_SET), 0);
        // From the start, 8 pages of junk; in the middle, 4.
        const std::vector<char> junk(c.offset < 0 ? 4096 * 8 : 4096 * 4, 'x');
        ASSERT_EQ(std::fwrite(junk.data(), 1, junk.size(), f), junk.size());
        std::fclose(f);
        ScoreStore store;
        EXPECT_FALSE(store.open(path));
        const std::string& said = store.error();
        EXPECT_NE(said.find("damaged"), std::string::npos) << said;
        for (const char* sql : {"PRAGMA", "CREATE", "INSERT", "SELECT", "journal_mode"})
            EXPECT_EQ(said.find(sql), std::string::npos) << said;
    }
}

// One way the store is asked to keep a player's score; true when it was stored.
struct Writing
{
    const char* what;
    std::function<bool(ScoreStore&, int)> write;
};

// gtest prints the parameter by its description, not as raw bytes.
void PrintTo(const Writing& writing, std::ostream* out)
{
    *out << writing.what;
}

const Writing kWritings[] = {
    {"a batch",
     [](ScoreStore& store, int i) {
         std::vector<ScoreStore::Write> writes{reportJob(i).write};
         // Stored only when the batch commits and the write itself was kept.
         return store.applyBatch(writes) && writes[0].report == ScoreStore::Report::Stored;
     }},
    {"one report",
     [](ScoreStore& store, int i) {
         const ScoreStore::Write w = reportJob(i).write;
         return store.report(w.board, w.playerId, w.alias, w.score, w.maxRows) == ScoreStore::Report::Stored;
     }},
};

class AWriteOnAFullDisk : public ::testing::TestWithParam<Writing>
{
};

TEST_P(AWriteOnAFullDisk, FailsWithTheFilesOwnReasonAndTheNextGoesThroughOnceThereIsRoom)
{
    const Writing& writing = GetParam();
    // Made before the store opens its file, because its file system is the default only from here
    // on. Declared before the store, so the store is destroyed first and its file closes before
    // the file system is unregistered.
    FullDisk disk;
    const std::string path = temporaryFile("full.sqlite");
    ScoreStore store;
    ASSERT_TRUE(store.open(path)) << store.error();
    ASSERT_TRUE(writing.write(store, 0)) << store.error();
    disk.setFull(true);
    EXPECT_FALSE(writing.write(store, 1));
    // A refused write shows that the failure came from the disk and not from elsewhere.
    EXPECT_GT(disk.refusedWrites(), 0) << "the write reached the disk";
    // Why it failed, as the file said it; not what undoing it found afterwards.
    EXPECT_NE(store.error().find("disk is full"), std::string::npos) << store.error();
    // The reason is the failed write's, not one met while undoing it.
    EXPECT_EQ(store.error().find("rollback"), std::string::npos) << store.error();
    disk.setFull(false);
    // Nothing of the failed write is left open or half done.
    EXPECT_TRUE(writing.write(store, 2)) << store.error();
    const ScoreStore::Page board = store.page("Korvanth.Easy", "", 10);
    std::vector<std::string> kept;
    for (const brokerwire::ScoreEntry& row : board.top)
        kept.push_back(row.playerId);
    // p1 is missing; p2, with 1002, comes before p0, with 1000.
    EXPECT_EQ(kept, (std::vector<std::string>{"p2", "p0"}));
}

INSTANTIATE_TEST_SUITE_P(Ways, AWriteOnAFullDisk, ::testing::ValuesIn(kWritings),
                         [](const ::testing::TestParamInfo<Writing>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p) {
                                 // The cast to unsigned char keeps isalnum defined for bytes above
                                 // 127. Only letters and digits are kept, so "a batch" becomes
                                 // "abatch" and "one report" becomes "onereport", names gtest
                                 // accepts.
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             }
                             return name;
                         });

} // namespace
