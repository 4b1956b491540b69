/*
 * Tests ScoreOutbox, which keeps at most one pending score report per board in a file named
 * score-outbox under the given directory. Each test makes its own temporary directory and fills
 * the outbox through add() or by writing the file directly. It then opens a fresh ScoreOutbox on
 * the same directory to see what is read back. The tests cover these rules: a lower score is
 * ignored, settle() removes only what its answer covers, a report survives a SIGKILL right after
 * add(), malformed lines are dropped, and a leftover partial save is deleted on reading.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <string>

#include "services/net/ScoreOutbox.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestEnvironment.h"

namespace {

using Reports = std::vector<ScoreOutbox::Report>;

TEST(ScoreOutbox, KeepsTheBestPendingReportOfEachBoardAcrossRestarts)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("outbox");
    {
        ScoreOutbox outbox(dir);
        EXPECT_TRUE(outbox.empty());
        EXPECT_TRUE(outbox.add("Korvanth.Easy", 4200));
        EXPECT_TRUE(outbox.add("Korvanth.Easy", 3000)); // a worse one changes nothing
        EXPECT_TRUE(outbox.add("Survive_EasyScore", 0));
        EXPECT_TRUE(outbox.add("Korvanth.Hard", 100));
        EXPECT_TRUE(outbox.add("Korvanth.Hard", 9000));
        // A name with a space is refused: add() returns false and nothing is stored.
        EXPECT_FALSE(outbox.add("not a board", 1));
        // A negative score is refused, while zero is accepted, as the Survive_EasyScore entry
        // above shows.
        EXPECT_FALSE(outbox.add("Korvanth.Easy", -1));
    }
    // Another game on the same settings: nothing was lost on the way out.
    ScoreOutbox outbox(dir + "/");
    // The path with a trailing slash reaches the same file, and the expected list is in board-name
    // order, not the order of adding.
    EXPECT_EQ(outbox.pending(), (Reports{{"Korvanth.Easy", 4200}, {"Korvanth.Hard", 9000}, {"Survive_EasyScore", 0}}));
    struct stat st{};
    ASSERT_EQ(::stat((dir + "/score-outbox").c_str(), &st), 0);
    // Only the permission bits are compared: the file must be readable and writable by its owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // An answer settles what it answers and no more: a better report made meanwhile stays.
    outbox.settle("Korvanth.Easy", 4200);
    // 8999 is below the pending 9000, so Korvanth.Hard stays; settling a board with no report, as
    // on the next line, changes nothing.
    outbox.settle("Korvanth.Hard", 8999);
    outbox.settle("Korvanth.Normal", 1);
    // A fresh instance reads the file, so this shows that settle() wrote its change to disk.
    EXPECT_EQ(ScoreOutbox(dir).pending(), (Reports{{"Korvanth.Hard", 9000}, {"Survive_EasyScore", 0}}));
    // An answer above the pending score also settles it: 9500 covers 9000.
    outbox.settle("Korvanth.Hard", 9500);
    outbox.settle("Survive_EasyScore", 0);
    EXPECT_TRUE(ScoreOutbox(dir).empty());
    EXPECT_TRUE(outbox.empty());
}

TEST(ScoreOutbox, AReportSurvivesAKillRightAfterItIsAdded)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("outbox");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ScoreOutbox outbox(dir);
        // SIGKILL skips destructors and exit handlers, so the parent can find the report only if
        // add() put it on disk before returning.
        outbox.add("Korvanth.DevilMode", 61234);
        ::kill(::getpid(), SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A normal exit would not exercise the kill path, so the test stops here if the child was not
    // killed by a signal.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ScoreOutbox(dir).pending(), (Reports{{"Korvanth.DevilMode", 61234}}));
}

TEST(ScoreOutbox, LinesThatAreNotReportsAreLeftOut)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("outbox");
    std::ofstream(dir + "/score-outbox") << "Korvanth.Easy 12\n"
                                         << "Korvanth.Easy\n"
                                         << "Korvanth.Hard -5\n"
                                         << "Korvanth.Hard 5x\n"
                                         << "bad/name 7\n"
                                         << "Korvanth.Normal 99999999999999999999\n"
                                         << "Korvanth.Easy 15\n"
                                         << "Survive_HardScore 3";
    // For Korvanth.Easy, 12 gives way to the later 15, and the last line is read even without a
    // newline; every other line is left out.
    EXPECT_EQ(ScoreOutbox(dir).pending(), (Reports{{"Korvanth.Easy", 15}, {"Survive_HardScore", 3}}));
    // Without a directory it lives in memory alone.
    ScoreOutbox memory("");
    EXPECT_TRUE(memory.add("Korvanth.Easy", 1));
    EXPECT_EQ(memory.pending(), (Reports{{"Korvanth.Easy", 1}}));
}

// The temporary file of a save cut off by a crash is removed when the outbox is next read.
TEST(ScoreOutbox, ReadingItRemovesWhatACrashedSaveLeft)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("outbox");
    const std::string leftover = dir + "/.score-outbox.~partial-save~q8Rt2z";
    std::ofstream(leftover) << "Korvanth.Normal 5000\n";
    const timespec longAgo[2] = {{::time(nullptr) - 600, 0}, {::time(nullptr) - 600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, leftover.c_str(), longAgo, 0), 0);
    ScoreOutbox outbox(dir);
    // The leftover's report is not taken in, since the outbox reads as empty.
    EXPECT_TRUE(outbox.empty());
    EXPECT_NE(::access(leftover.c_str(), F_OK), 0);
}

} // namespace
