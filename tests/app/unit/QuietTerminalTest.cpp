#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TestEnvironment.h"

namespace {

struct TerminalCase
{
    const char* name;
    std::vector<std::string> soundEnv; // the sound library's variables for the run
    size_t notices;                    // the game's own line about running silent
};

class QuietTerminalTest : public ::testing::TestWithParam<TerminalCase>
{
};

// The game as started from a terminal, headless, for a tap, a few frames and an ordinary exit: what
// it writes besides its own log is the sound library's, and there should be none.
TEST_P(QuietTerminalTest, TheGameWritesNothingOfTheSoundLibrarys)
{
    const TerminalCase& c = GetParam();
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("terminal");
    // ALSA names a device that does not exist: no sound card, whatever the machine has.
    std::ofstream(dir + "/alsoft.conf") << "[alsa]\ndevice = lineheroes-no-such-device\n";
    // The player's first touch (on the title's empty left edge) is what opens the sound device.
    std::ofstream(dir + "/tap.txt") << "wait frames 10\ntap 40 250\nwait frames 20\n";

    std::vector<std::string> added;
    for (const std::string& e : c.soundEnv)
        added.push_back(e == "ALSOFT_CONF" ? "ALSOFT_CONF=" + dir + "/alsoft.conf" : e);
    // Mesa's own small leaks at unload are not this test's question (see RunHeadless.cmake).
    added.push_back("ASAN_OPTIONS=detect_leaks=0");
    added.push_back("LINEHEROES_GAME_NETWORK=none");
    const engine_test::ChildRun run = engine_test::runChild(
        {LINEHEROES_APP_PATH, "--headless", "--input-script", dir + "/tap.txt", "--home", dir + "/home",
         "--resources", LINEHEROES_BUNDLE_DIR},
        engine_test::environmentWithout({"ALSOFT_", "ASAN_OPTIONS=", "LINEHEROES_"}, added));

    ASSERT_TRUE(WIFEXITED(run.status)) << run.out << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    const std::string notice = "engine: audio: no sound device could be opened; the game runs silent";
    EXPECT_EQ(engine_test::countOf(run.out, notice), c.notices) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, QuietTerminalTest,
    ::testing::Values(
        // No sound card: the probe's complaints stay in the library.
        TerminalCase{"NoSoundCard", {"ALSOFT_DRIVERS=alsa", "ALSOFT_CONF"}, 1},
        // A device that opens: the exit closes it, and the library (told to report errors) has
        // nothing to say about it.
        TerminalCase{"DeviceClosedAtExit", {"ALSOFT_DRIVERS=null", "ALSOFT_LOGLEVEL=1"}, 0}),
    [](const ::testing::TestParamInfo<TerminalCase>& info) { return std::string(info.param.name); });

} // namespace
