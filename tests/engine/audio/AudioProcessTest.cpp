// What the audio output does to the process as a whole: the environment it sets for the sound
// library, and its close at exit. Each runs in a process of its own, since both happen once.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/audio/AudioOutput.h"
#include "engine/audio/AudioPlayer.h"
#include "tests/engine/audio/AudioTestSupport.h"

extern char** environ;

namespace {

// Runs this executable on one probe test with the environment changed as given (a value of
// null removes the name); its exit status.
int runProbe(const std::string& test, const std::vector<std::pair<std::string, const char*>>& changes)
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        bool changed = false;
        for (const auto& change : changes)
            changed = changed || text.compare(0, change.first.size() + 1, change.first + "=") == 0;
        if (!changed)
            env.push_back(text);
    }
    for (const auto& change : changes)
        if (change.second)
            env.push_back(change.first + "=" + change.second);
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string filter = "--gtest_filter=DISABLED_AudioProcessProbe." + test;

    const pid_t pid = fork();
    if (pid == 0) {
        execle("/proc/self/exe", "probe", filter.c_str(), "--gtest_also_run_disabled_tests", nullptr, envp.data());
        _exit(127);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return status;
}

int threadCount()
{
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks))
            count += entry->d_name[0] != '.';
        closedir(tasks);
    }
    return count;
}

// Runs after the audio output's own exit close (registered later, so run earlier): by then the
// music refill thread must be gone, or it mixed through contexts being destroyed.
void checkNoThreadOutlivedTheClose()
{
    _exit(threadCount() == 1 ? 0 : 3);
}

} // namespace

// ---- probes, run only by the tests below ----

TEST(DISABLED_AudioProcessProbe, LogLevelAtStart)
{
    // Before this process touched any sound: what the program's load left.
    const char* level = std::getenv("ALSOFT_LOGLEVEL");
    const char* expected = std::getenv("AUDIO_PROBE_EXPECTED_LEVEL");
    ASSERT_NE(expected, nullptr);
    ASSERT_NE(level, nullptr) << "nothing set before the first thread could start";
    EXPECT_STREQ(level, expected);
}

TEST(DISABLED_AudioProcessProbe, ExitWithMusicPlaying)
{
    std::atexit(checkNoThreadOutlivedTheClose);
    audio::AudioOutput::setLoopback(true);
    audio_test::ToneShape tone;
    tone.frames = 4 * 44100;
    tone.channels = 2;
    tone.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    std::string error;
    audio::AudioPlayer* player =
        audio::AudioPlayer::open(audio_test::writeTone(audio_test::tempDir() + "/exit.ogg", tone), &error);
    ASSERT_NE(player, nullptr) << error;
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(audio::AudioPlayer::waitForRefillPasses(1, 20.0));
    // As the quit confirmation ends the game: the player is never released.
    std::exit(0);
}

// ---- tests ----

// The sound starter opens the device on a thread of its own while others run; the library's
// log level is therefore set as the program loads, when no other thread can read the
// environment, and a level the user set is kept.
TEST(AudioProcessTest, TheLibrarysLogLevelIsSetBeforeAnyThreadRuns)
{
    const int quiet = runProbe("LogLevelAtStart", {{"ALSOFT_LOGLEVEL", nullptr}, {"AUDIO_PROBE_EXPECTED_LEVEL", "0"}});
    EXPECT_TRUE(WIFEXITED(quiet) && WEXITSTATUS(quiet) == 0) << "status " << quiet;
    const int users = runProbe("LogLevelAtStart", {{"ALSOFT_LOGLEVEL", "2"}, {"AUDIO_PROBE_EXPECTED_LEVEL", "2"}});
    EXPECT_TRUE(WIFEXITED(users) && WEXITSTATUS(users) == 0) << "status " << users;
}

// A game that exits with music playing stops the refill thread before the contexts it mixes
// through are destroyed.
TEST(AudioProcessTest, ExitStopsTheMusicRefillBeforeClosingTheContexts)
{
    const int status = runProbe("ExitWithMusicPlaying", {});
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: a thread outlived the close";
}
