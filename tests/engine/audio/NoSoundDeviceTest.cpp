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

#include "engine/audio/AudioManager.h"
#include "engine/audio/AudioPlayer.h"
#include "engine/audio/AudioSession.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/audio/SoundEngine.h"
#include "engine/audio/platform/SimpleAudioEngine.h"
#include "tests/engine/audio/AudioTestSupport.h"

extern char** environ;

using namespace audio_test;

namespace {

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
    EXPECT_FALSE(sound->isBackgroundMusicPlaying());
    sound->setBackgroundMusicVolume(0.3f);
    EXPECT_FLOAT_EQ(sound->getBackgroundMusicVolume(), 0.3f);
    sound->pauseBackgroundMusic();
    sound->resumeBackgroundMusic();
    sound->rewindBackgroundMusic();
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
    if (std::getenv(kChildMarker)) {
        runTheGameSilently();
        return;
    }

    // OpenAL reads the driver list once per process, so the run without a device is a child.
    std::string log = tempDir() + "/child.log";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("ALSOFT_DRIVERS=", 0) != 0 && entry.rfind("GTEST_", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("ALSOFT_DRIVERS=no-such-driver");
    env.push_back(std::string(kChildMarker) + "=1");
    std::vector<char*> envp;
    for (std::string& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=NoSoundDeviceTest.GameStartsAndRunsSilentAndSaysSoOnce";
    std::string inProcess = "--engine_no_fork"; // gtest's own output, read below
    char* argv[] = {self.data(), filter.data(), inProcess.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    const std::string output = text.str();
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;

    const std::string notice = "engine: audio: no sound device could be opened; the game runs silent";
    size_t count = 0;
    for (size_t at = output.find(notice); at != std::string::npos; at = output.find(notice, at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << output;
}

} // namespace
