/*
 * Runs the game's sound calls in a child process whose OpenAL is given a driver that does not
 * exist, so no device can open. The parent starts this same test again with a marker variable set,
 * then checks the child's exit status, gtest's summary and the engine's notice in its output. The
 * child sees the marker and runs runTheGameSilently, where every call must return quietly and the
 * plays must answer kAudioSoundMuted.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/audio/AudioManager.h"
#include "engine/audio/AudioPlayer.h"
#include "engine/audio/AudioSession.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/audio/SoundEngine.h"
#include "engine/audio/platform/SimpleAudioEngine.h"
#include "tests/engine/audio/AudioTestSupport.h"
#include "tests/support/ChildProcess.h"

using namespace audio_test;

namespace {

// The presence of this variable in the environment marks the child run.
constexpr const char* kChildMarker = "AUDIO_TEST_NO_DEVICE_CHILD";

// What the game does with sound, from launch through play, with no device to play on.
void runTheGameSilently()
{
    std::string dir = tempDir();
    ToneShape tone;
    tone.frames = 4410;
    std::vector<std::string> effects;
    for (int i = 0; i < 15; ++i)
        effects.push_back(writeTone(dir + "/effect" + std::to_string(i) + ".wav", tone));
    std::string music = writeTone(dir + "/music.wav", tone);

    audio::SimpleAudioEngine* sound = audio::SimpleAudioEngine::getInstance();
    for (const std::string& e : effects)
        sound->preloadEffect(e.c_str());
    // The sound engine behind the facade reports that it has no device.
    EXPECT_FALSE(audio::platform::SimpleAudioEngine::soundEngine()->functioning());

    for (const std::string& e : effects)
        EXPECT_EQ(sound->playEffect(e.c_str(), false, 1.0f, 0.0f, 1.0f), audio::kAudioSoundMuted);
    sound->setEffectsVolume(0.5f);
    sound->pauseAllEffects();
    sound->resumeAllEffects();
    sound->stopAllEffects();
    sound->stopEffect(1);
    sound->unloadEffect(effects[0].c_str());

    sound->playBackgroundMusic(music.c_str(), true);
    // The music never plays, yet its volume is still stored and read back.
    EXPECT_FALSE(sound->isBackgroundMusicPlaying());
    sound->setBackgroundMusicVolume(0.3f);
    EXPECT_FLOAT_EQ(sound->getBackgroundMusicVolume(), 0.3f);
    sound->pauseBackgroundMusic();
    sound->resumeBackgroundMusic();
    sound->rewindBackgroundMusic();
    // 120 player updates, one per frame of the game loop.
    for (int frame = 0; frame < 120; ++frame)
        audio::AudioPlayer::update();
    audio::AudioSession::sharedInstance()->beginInterruption();
    audio::AudioSession::sharedInstance()->endInterruption();
    audio::platform::SimpleAudioEngine::sharedEngine()->setMute(true);
    audio::platform::SimpleAudioEngine::sharedEngine()->setMute(false);
    sound->stopBackgroundMusic();
}

TEST(NoSoundDeviceTest, GameStartsAndRunsSilentAndSaysSoOnce)
{
    // In the child only the game's calls run; the checks belong to the parent.
    if (std::getenv(kChildMarker)) {
        runTheGameSilently();
        return;
    }

    // OpenAL reads the driver list once per process, so the run without a device is a child.
    const engine_test::ChildRun run = engine_test::runChild(
        engine_test::thisProgramFor("NoSoundDeviceTest.GameStartsAndRunsSilentAndSaysSoOnce"),
        engine_test::environmentWithout({"ALSOFT_DRIVERS=", "GTEST_"},
                                        {"ALSOFT_DRIVERS=no-such-driver", std::string(kChildMarker) + "=1"}));
    const std::string& output = run.out; // gtest's own output as well
    // A crash or a signal in the child fails here, with both of its output streams printed.
    ASSERT_TRUE(WIFEXITED(run.status)) << output << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << output << run.err;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output << run.err;
    // The notice must be printed once in all, not once for each call that finds no device.
    EXPECT_EQ(engine_test::countOf(output, "engine: audio: no sound device could be opened; the game runs silent"), 1u)
        << output;
}

} // namespace
