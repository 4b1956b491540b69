#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/audio/AudioPlayer.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "tests/engine/audio/AudioTestSupport.h"

extern char** environ;

using namespace audio_test;

namespace {

constexpr const char* kChildMarker = "AUDIO_TEST_QUIET_OUTPUT_CHILD";
const std::string kNotice = "engine: audio: no sound device could be opened; the game runs silent";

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

struct ChildRun
{
    int status = -1;
    std::string out;
    std::string err;
};

// Runs this same test in a fresh process (OpenAL reads its drivers and log level once per
// process), with the sound library's variables replaced by `env` ("NAME=" alone unsets one).
ChildRun runChild(const std::string& test, const std::vector<std::string>& env)
{
    ChildRun run;
    const std::string dir = tempDir();
    const std::string outPath = dir + "/child.out", errPath = dir + "/child.err";
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("ALSOFT_", 0) != 0 && entry.rfind("GTEST_", 0) != 0 && entry.rfind("ASAN_OPTIONS=", 0) != 0)
            entries.push_back(entry);
    }
    for (const std::string& e : env) {
        if (e.back() != '=')
            entries.push_back(e);
    }
    // The child leaves the process with the engine up on purpose; leaks are not its question.
    entries.push_back("ASAN_OPTIONS=detect_leaks=0");
    entries.push_back(std::string(kChildMarker) + "=1");
    std::vector<char*> envp;
    for (std::string& s : entries)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=QuietOutputTest." + test;
    std::string inProcess = "--engine_no_fork";
    char* argv[] = {self.data(), filter.data(), inProcess.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    if (spawned != 0)
        return run;
    EXPECT_EQ(waitpid(pid, &run.status, 0), pid);
    run.out = readText(outPath);
    run.err = readText(errPath);
    return run;
}

// What the game does with sound at launch: the effects preloaded, the title's music started.
void startSound()
{
    ToneShape tone;
    tone.frames = 4410;
    const std::string dir = tempDir();
    const std::string effect = writeTone(dir + "/effect.wav", tone);
    const std::string music = writeTone(dir + "/music.wav", tone);
    audio::SimpleAudioEngine* sound = audio::SimpleAudioEngine::getInstance();
    sound->preloadEffect(effect.c_str());
    sound->playEffect(effect.c_str(), false, 1.0f, 0.0f, 1.0f);
    sound->playBackgroundMusic(music.c_str(), true);
    for (int frame = 0; frame < 10; ++frame)
        audio::AudioPlayer::update();
}

// A sound card the library cannot open, whatever the machine has: ALSA named a device that
// does not exist. Both ALSA and OpenAL would each say so on stderr.
std::string missingCardConfig()
{
    const std::string path = tempDir() + "/alsoft.conf";
    std::ofstream(path) << "[alsa]\ndevice = lineheroes-no-such-device\n";
    return path;
}

TEST(QuietOutputTest, ACardThatCannotBeOpenedLeavesOnlyTheEnginesLine)
{
    if (std::getenv(kChildMarker)) {
        startSound();
        return;
    }
    const ChildRun run = runChild("ACardThatCannotBeOpenedLeavesOnlyTheEnginesLine",
                                  {"ALSOFT_DRIVERS=alsa", "ALSOFT_CONF=" + missingCardConfig()});
    ASSERT_TRUE(WIFEXITED(run.status)) << run.out << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(countOf(run.out, kNotice), 1u) << run.out;
}

TEST(QuietOutputTest, ALogLevelTheUserSetIsKept)
{
    if (std::getenv(kChildMarker)) {
        startSound();
        return;
    }
    const ChildRun run =
        runChild("ALogLevelTheUserSetIsKept",
                 {"ALSOFT_DRIVERS=alsa", "ALSOFT_CONF=" + missingCardConfig(), "ALSOFT_LOGLEVEL=1"});
    ASSERT_TRUE(WIFEXITED(run.status)) << run.out << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.out << run.err;
    EXPECT_NE(run.err.find("AL lib: (EE)"), std::string::npos) << run.err;
    EXPECT_EQ(countOf(run.out, kNotice), 1u) << run.out;
}

TEST(QuietOutputTest, AnExitWithoutShutdownClosesTheContextsAndTheDeviceFirst)
{
    if (std::getenv(kChildMarker)) {
        startSound();
        // As the quit confirmation ends the game: at once, from inside a callback.
        std::exit(0);
    }
    // Warnings shown: a device closed with its contexts still on it is reported as well.
    const ChildRun run = runChild("AnExitWithoutShutdownClosesTheContextsAndTheDeviceFirst",
                                  {"ALSOFT_DRIVERS=null", "ALSOFT_LOGLEVEL=2"});
    ASSERT_TRUE(WIFEXITED(run.status)) << run.out << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.out << run.err;
    EXPECT_EQ(run.err.find("(EE)"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("not closed"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Releasing context"), std::string::npos) << run.err;
    EXPECT_EQ(countOf(run.out, kNotice), 0u) << run.out;
}

} // namespace
