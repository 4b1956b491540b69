#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/audio/AudioPlayer.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "tests/engine/audio/AudioTestSupport.h"
#include "tests/support/ChildProcess.h"

using namespace audio_test;

namespace {

constexpr const char* kChildMarker = "AUDIO_TEST_QUIET_OUTPUT_CHILD";
const std::string kNotice = "engine: audio: no sound device could be opened; the game runs silent";

// Runs this same test in a fresh process (OpenAL reads its drivers and log level once per
// process), with the sound library's variables replaced by `env` ("NAME=" alone unsets one).
engine_test::ChildRun runInFreshProcess(const std::string& test, const std::vector<std::string>& env)
{
    std::vector<std::string> added;
    for (const std::string& e : env) {
        if (e.back() != '=')
            added.push_back(e);
    }
    // The child leaves the process with the engine up on purpose; leaks are not its question.
    added.push_back("ASAN_OPTIONS=detect_leaks=0");
    added.push_back(std::string(kChildMarker) + "=1");
    return engine_test::runChild(engine_test::thisProgramFor("QuietOutputTest." + test),
                                 engine_test::environmentWithout({"ALSOFT_", "GTEST_", "ASAN_OPTIONS="}, added));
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
    const engine_test::ChildRun run = runInFreshProcess("ACardThatCannotBeOpenedLeavesOnlyTheEnginesLine",
                                  {"ALSOFT_DRIVERS=alsa", "ALSOFT_CONF=" + missingCardConfig()});
    ASSERT_TRUE(WIFEXITED(run.status)) << run.out << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(engine_test::countOf(run.out, kNotice), 1u) << run.out;
}

TEST(QuietOutputTest, ALogLevelTheUserSetIsKept)
{
    if (std::getenv(kChildMarker)) {
        startSound();
        return;
    }
    const engine_test::ChildRun run =
        runInFreshProcess("ALogLevelTheUserSetIsKept",
                 {"ALSOFT_DRIVERS=alsa", "ALSOFT_CONF=" + missingCardConfig(), "ALSOFT_LOGLEVEL=1"});
    ASSERT_TRUE(WIFEXITED(run.status)) << run.out << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.out << run.err;
    EXPECT_NE(run.err.find("AL lib: (EE)"), std::string::npos) << run.err;
    EXPECT_EQ(engine_test::countOf(run.out, kNotice), 1u) << run.out;
}

TEST(QuietOutputTest, AnExitWithoutShutdownClosesTheContextsAndTheDeviceFirst)
{
    if (std::getenv(kChildMarker)) {
        startSound();
        // As the quit confirmation ends the game: at once, from inside a callback.
        std::exit(0);
    }
    // Warnings shown: a device closed with its contexts still on it is reported as well.
    const engine_test::ChildRun run = runInFreshProcess("AnExitWithoutShutdownClosesTheContextsAndTheDeviceFirst",
                                  {"ALSOFT_DRIVERS=null", "ALSOFT_LOGLEVEL=2"});
    ASSERT_TRUE(WIFEXITED(run.status)) << run.out << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.out << run.err;
    EXPECT_EQ(run.err.find("(EE)"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("not closed"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Releasing context"), std::string::npos) << run.err;
    EXPECT_EQ(engine_test::countOf(run.out, kNotice), 0u) << run.out;
}

} // namespace
