#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestEnvironment.h"

extern char** environ;

namespace {

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

struct TerminalCase
{
    const char* name;
    std::vector<std::string> soundEnv; // the sound library's variables for the run
    size_t notices;                    // the game's own line about running silent
};

class QuietTerminalTest : public ::testing::TestWithParam<TerminalCase>
{
};

// The game as started from a terminal, headless, for a few frames and an ordinary exit: what
// it writes besides its own log is the sound library's, and there should be none.
TEST_P(QuietTerminalTest, TheGameWritesNothingOfTheSoundLibrarys)
{
    const TerminalCase& c = GetParam();
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("terminal");
    // ALSA names a device that does not exist: no sound card, whatever the machine has.
    std::ofstream(dir + "/alsoft.conf") << "[alsa]\ndevice = lineheroes-no-such-device\n";

    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("ALSOFT_", 0) != 0 && entry.rfind("ASAN_OPTIONS=", 0) != 0 &&
            entry.rfind("LINEHEROES_", 0) != 0)
            entries.push_back(entry);
    }
    for (const std::string& e : c.soundEnv)
        entries.push_back(e == "ALSOFT_CONF" ? "ALSOFT_CONF=" + dir + "/alsoft.conf" : e);
    // Mesa's own small leaks at unload are not this test's question (see RunHeadless.cmake).
    entries.push_back("ASAN_OPTIONS=detect_leaks=0");
    entries.push_back("LINEHEROES_GAME_NETWORK=none");
    std::vector<char*> envp;
    for (std::string& s : entries)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> args = {LINEHEROES_APP_PATH, "--headless", "--frames", "30", "--home", dir + "/home",
                                     "--resources", LINEHEROES_BUNDLE_DIR};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string outPath = dir + "/out.txt", errPath = dir + "/err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    const std::string out = readText(outPath), err = readText(errPath);
    ASSERT_TRUE(WIFEXITED(status)) << out << err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(countOf(out, "engine: audio: no sound device could be opened; the game runs silent"), c.notices)
        << out;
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
