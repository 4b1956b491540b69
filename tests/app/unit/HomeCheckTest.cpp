/*
 * Checks HomeCheck::problem, which accepts a settings directory only when the user owns it, no one
 * else can write it, and the folder above it is the user's own or a sticky shared one. A refusal
 * names the fault, the quoted path and a --home to use instead. Parameterised cases build a real
 * parent and home with the given modes and owners; cases that give a folder to uid 65534 are
 * skipped unless run as root. A last test runs the game binary on another user's folder and checks
 * that it exits with status 1 and writes neither settings nor a player key there.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <string>

#include "app/HomeCheck.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestEnvironment.h"

namespace {

// The uid that stands for another user of the machine; only root can give a folder to it.
constexpr uid_t kOtherUser = 65534;

// One row of the table: the modes and owners to give the home and its parent, and what the reason
// must contain.
struct HomeCase
{
    const char* what;
    mode_t parentMode;
    bool parentOthers; // the folder above the home belongs to another user
    mode_t homeMode;
    bool homeOthers;   // the home belongs to another user
    const char* said;  // a piece of the reason; empty when the home is the user's own
};

class HomeCheckTest : public ::testing::TestWithParam<HomeCase>
{
};

TEST_P(HomeCheckTest, AHomeIsTheUsersOwnOrRefusedWithWhyAndWhatToDo)
{
    const HomeCase& c = GetParam();
    // chown to another uid needs root, so those rows are skipped rather than failed for an
    // ordinary user.
    if ((c.parentOthers || c.homeOthers) && ::getuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    const std::string parent = engine_test::TestEnvironment::instance().makeTempDir("above");
    const std::string home = parent + "/home";
    // The home is made first and both modes are then set with chmod, which the umask does not
    // narrow the way it narrows mkdir's mode.
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(home.c_str(), c.homeMode), 0);
    ASSERT_EQ(::chmod(parent.c_str(), c.parentMode), 0);
    if (c.homeOthers) {
        ASSERT_EQ(::chown(home.c_str(), kOtherUser, kOtherUser), 0);
    }
    if (c.parentOthers) {
        ASSERT_EQ(::chown(parent.c_str(), kOtherUser, kOtherUser), 0);
    }

    const std::string problem = HomeCheck::problem(home);
    // An empty said means the home must pass with no problem at all.
    if (std::string(c.said).empty()) {
        EXPECT_EQ(problem, "");
        return;
    }
    EXPECT_NE(problem.find(c.said), std::string::npos) << problem;
    // Every refusal quotes the home's path and suggests a --home under the user's own data folder.
    EXPECT_NE(problem.find("'" + home + "'"), std::string::npos) << problem;
    EXPECT_NE(problem.find("--home ~/.local/share/lineheroes-NAME"), std::string::npos) << problem;
}

// Worked contrasts: a parent of 01777 passes because its sticky bit keeps others from emptying it,
// while 0777 without that bit is refused; a home of 0755 passes, but 0770 or 0777 is refused
// because the group or anyone may write it.
const HomeCase kHomeCases[] = {
    {"own", 0700, false, 0700, false, ""},
    {"own and readable by others", 0755, false, 0755, false, ""},
    {"own in a shared folder nobody may empty", 01777, false, 0700, false, ""},
    {"another user's", 0700, false, 0700, true, "belongs to another user (uid 65534)"},
    {"writable by the group", 0700, false, 0770, false, "can be written by others (mode 0770)"},
    {"writable by anyone", 0700, false, 0777, false, "can be written by others (mode 0777)"},
    {"in another user's folder", 0755, true, 0700, false, "which belongs to another user (uid 65534)"},
    {"in a folder anyone may change", 0777, false, 0700, false, "which others can write (mode 0777)"},
};

// Test names may hold only letters, digits and underscores, so every other character of what
// becomes '_'; for example, "another user's" gives another_user_s.
INSTANTIATE_TEST_SUITE_P(Homes, HomeCheckTest, ::testing::ValuesIn(kHomeCases),
                         [](const ::testing::TestParamInfo<HomeCase>& info) {
                             std::string name = info.param.what;
                             for (char& ch : name)
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// The game itself, given a home another user made first (or one it makes inside another user's
// folder): it says why and what to do, and keeps nothing there.
TEST(HomeCheck, TheGameRefusesAHomeThatIsNotTheUsersOwnAndKeepsNothingThere)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    const std::string theirs = engine_test::TestEnvironment::instance().makeTempDir("theirs");
    ASSERT_EQ(::chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
    // Both a home the other user already owns and a path the game must create below it are
    // refused, the second through its parent.
    for (const std::string& home : {theirs, theirs + "/made/by/the/game"}) {
        SCOPED_TRACE(home);
        // The child gets an environment with no ASAN_OPTIONS or LINEHEROES_ setting, then only
        // leak detection off and the none network, so the run does not depend on the caller's
        // setup.
        const engine_test::ChildRun run = engine_test::runChild(
            {LINEHEROES_APP_PATH, "--headless", "--frames", "2", "--home", home, "--resources", LINEHEROES_BUNDLE_DIR},
            engine_test::environmentWithout({"ASAN_OPTIONS=", "LINEHEROES_"},
                                            {"ASAN_OPTIONS=detect_leaks=0", "LINEHEROES_GAME_NETWORK=none"}));
        ASSERT_TRUE(WIFEXITED(run.status)) << run.out << run.err;
        // Status 1 is the game's refusal to start, not a crash.
        EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.err;
        EXPECT_NE(run.err.find("lineheroes: cannot start: the settings directory '" + home + "'"), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("belongs to another user"), std::string::npos) << run.err;
        // No settings were written into the refused home.
        EXPECT_EQ(engine_test::readText(home + "/UserDefaults.plist"), "");
        // access fails, so no player key file was made there either.
        EXPECT_NE(::access((home + "/player-key").c_str(), F_OK), 0);
    }
}

} // namespace
