#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "app/HomeLock.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestEnvironment.h"

namespace {

TEST(HomeLock, OneGameAtATimeHoldsADirectory)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("home");
    std::string error;
    std::unique_ptr<HomeLock> first = HomeLock::acquire(dir, &error);
    ASSERT_TRUE(first) << error;

    // Another process, as a second game would be.
    const pid_t child = fork();
    if (child == 0) {
        std::string childError;
        const bool refused = !HomeLock::acquire(dir, &childError)
                             && childError.find("another game is running") != std::string::npos
                             && childError.find(dir) != std::string::npos;
        _exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Another directory is free; the same one is free again once the first game is gone.
    const std::string other = engine_test::TestEnvironment::instance().makeTempDir("home");
    EXPECT_TRUE(HomeLock::acquire(other, &error)) << error;
    first.reset();
    EXPECT_TRUE(HomeLock::acquire(dir, &error)) << error;
}

// Another user who could open the player's folder holds its lock: the game says who holds it,
// not that another game of the player's runs, and the folder is the player's alone from then on.
TEST(HomeLock, AnotherUsersLockIsSaidAsTheirsAndTheFolderIsMadePrivate)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "only root can hold a lock as another user";
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("home");
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    int ready[2];
    int done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = fork();
    if (child == 0) {
        ::close(done[1]);
        ::close(ready[0]);
        // Opened as the other user may open it, then held as that user.
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        const bool held = fd >= 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0 && ::flock(fd, LOCK_EX) == 0;
        const char said = held ? 'y' : 'n';
        (void)!::write(ready[1], &said, 1);
        char any;
        (void)!::read(done[0], &any, 1);
        _exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    // However the test ends, the holder is let go and waited for.
    struct Release
    {
        int fd;
        pid_t child;
        ~Release()
        {
            ::close(fd);
            int status = 0;
            ::waitpid(child, &status, 0);
        }
    } release{done[1], child};
    char said = 0;
    ASSERT_EQ(::read(ready[0], &said, 1), 1);
    ASSERT_EQ(said, 'y');

    std::string error;
    EXPECT_FALSE(HomeLock::acquire(dir, &error));
    EXPECT_NE(error.find("another user (uid 65534) holds the settings directory '" + dir + "'"), std::string::npos)
        << error;
    EXPECT_EQ(error.find("another game is running"), std::string::npos) << error;
    struct stat st{};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ::close(ready[0]);
}

TEST(HomeLock, ADirectoryThatCannotBeOpenedIsNotGuardedButDoesNotStopTheGame)
{
    std::string error;
    EXPECT_TRUE(HomeLock::acquire("/no/such/directory/", &error));
}

// The game itself, started on a home another game holds: it says so and does not start.
TEST(HomeLock, ASecondGameOnTheSameHomeSaysSoAndDoesNotStart)
{
    const std::string home = engine_test::TestEnvironment::instance().makeTempDir("home");
    std::string error;
    std::unique_ptr<HomeLock> running = HomeLock::acquire(home, &error);
    ASSERT_TRUE(running) << error;

    const engine_test::ChildRun run = engine_test::runChild(
        {LINEHEROES_APP_PATH, "--headless", "--frames", "2", "--home", home, "--resources", LINEHEROES_BUNDLE_DIR},
        engine_test::environmentWithout({"ASAN_OPTIONS=", "LINEHEROES_"},
                                        {"ASAN_OPTIONS=detect_leaks=0", "LINEHEROES_GAME_NETWORK=none"}));
    ASSERT_TRUE(WIFEXITED(run.status)) << run.out << run.err;
    EXPECT_NE(WEXITSTATUS(run.status), 0);
    EXPECT_NE(run.err.find("another game is running with the settings directory"), std::string::npos) << run.err;
    // Nothing of the first game's was touched.
    EXPECT_EQ(engine_test::readText(home + "/UserDefaults.plist"), "");

    running.reset();
    const engine_test::ChildRun alone = engine_test::runChild(
        {LINEHEROES_APP_PATH, "--headless", "--frames", "2", "--home", home, "--resources", LINEHEROES_BUNDLE_DIR},
        engine_test::environmentWithout({"ASAN_OPTIONS=", "LINEHEROES_"},
                                        {"ASAN_OPTIONS=detect_leaks=0", "LINEHEROES_GAME_NETWORK=none"}));
    ASSERT_TRUE(WIFEXITED(alone.status)) << alone.out << alone.err;
    EXPECT_EQ(WEXITSTATUS(alone.status), 0) << alone.err;
    EXPECT_NE(engine_test::readText(home + "/UserDefaults.plist").find("STARTAPP_COUNT"), std::string::npos);
}

// A home nothing can be written to: the game runs, and says once, on screen and in the log,
// that progress is not kept, however many saves fail.
TEST(UnwritableHome, IsSaidOnceOnScreenAndLoggedOnce)
{
    // A place no directory can be made in, even by root.
    const std::string home = "/proc/self/lineheroes-home";
    const engine_test::ChildRun run = engine_test::runChild(
        {LINEHEROES_APP_PATH, "--headless", "--frames", "300", "--home", home, "--resources", LINEHEROES_BUNDLE_DIR},
        engine_test::environmentWithout({"ASAN_OPTIONS=", "LINEHEROES_"},
                                        {"ASAN_OPTIONS=detect_leaks=0", "LINEHEROES_GAME_NETWORK=none"}));
    ASSERT_TRUE(WIFEXITED(run.status)) << run.out << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
    EXPECT_EQ(engine_test::countOf(run.out, "alert: Progress is not being saved"), 1u) << run.out;
    EXPECT_EQ(engine_test::countOf(run.out, "settings cannot be saved"), 1u) << run.out;
    EXPECT_EQ(engine_test::countOf(run.out, "cannot create the writable directory"), 1u) << run.out;
}

} // namespace
