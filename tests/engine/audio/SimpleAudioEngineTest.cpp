/*
 * Tests the SimpleAudioEngine facade and the platform engine under it on the loopback output.
 * Effects must play and be heard, buffer ids are handed out per file by the BufferManager and
 * freed and reused, volumes are clamped, and mute, enable and the effect controls reach the sound
 * engine and its OpenAL sources. The facade's play returns the OpenAL source id, so sourceState
 * queries that id directly. SimpleAudioEngineStartTest covers the lazy start: nothing is made
 * before the first call or startAsynchronously, a preload list is loaded first, and end() in
 * TearDown takes everything down again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <future>
#include <limits>
#include <thread>

#include "engine/audio/AudioManager.h"
#include "engine/audio/AudioOutput.h"
#include "engine/audio/BufferManager.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/audio/SoundEngine.h"
#include "engine/audio/PlatformNotificationCenter.h"
#include "engine/audio/SoundSource.h"
#include "engine/audio/platform/SimpleAudioEngine.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/FileUtils.h"
#include "engine/platform/FileUtilsLinux.h"
#include "tests/engine/audio/AudioTestSupport.h"

using namespace audio_test;

namespace {

// What a source is doing: AL_PLAYING, AL_PAUSED, AL_STOPPED or AL_INITIAL.
ALint sourceState(unsigned int id)
{
    // The 0 is left in place when the query writes no value.
    ALint state = 0;
    alGetSourcei(id, AL_SOURCE_STATE, &state);
    return state;
}

class SimpleAudioEngineTest : public LoopbackTest
{
protected:
    void SetUp() override
    {
        LoopbackTest::SetUp();
        dir = tempDir();
        ToneShape tone;
        // 22050 frames at 44100 Hz are 0.5 s; the three tones differ only in frequency.
        tone.frames = 22050;
        jump = writeTone(dir + "/jump.wav", tone);
        tone.frequency = 660.0;
        hit = writeTone(dir + "/hit.wav", tone);
        tone.frequency = 880.0;
        coin = writeTone(dir + "/coin.wav", tone);
        facade = audio::SimpleAudioEngine::getInstance();
        platformEngine = audio::platform::SimpleAudioEngine::sharedEngine();
        ASSERT_TRUE(platformEngine->soundEngine()->functioning());
    }
    void TearDown() override { engine::PoolManager::getInstance()->getCurrentPool()->clear(); }

    audio::BufferManager* buffers() { return audio::platform::SimpleAudioEngine::bufferManager(); }

    std::string dir, jump, hit, coin;
    audio::SimpleAudioEngine* facade = nullptr;
    audio::platform::SimpleAudioEngine* platformEngine = nullptr;
};

TEST_F(SimpleAudioEngineTest, PlayedEffectAnswersItsSourceAndIsHeard)
{
    EXPECT_EQ(facade, audio::SimpleAudioEngine::getInstance());
    unsigned int id = facade->playEffect(jump.c_str());
    EXPECT_NE(id, audio::kAudioSoundMuted);
    EXPECT_NE(id, audio::kAudioNoSource);
    EXPECT_EQ(sourceState(id), AL_PLAYING);
    // Rendering runs 4410 frames past the tone's end, so the tail must be silent.
    std::vector<float> out = render(22050 + 4410);
    // A sine of amplitude 0.5 has an RMS of about 0.354, so 0.2 leaves room for the level of the
    // mix.
    EXPECT_GT(rms(out, 0, 22050), 0.2);
    // The sound must end where the 22050-frame tone ends, within 64 frames.
    EXPECT_NEAR(audibleLength(out), 22050, 64);
}

TEST_F(SimpleAudioEngineTest, FirstPlayLoadsThePreloadedFileOnlyOnce)
{
    facade->preloadEffect(jump.c_str());
    // Preloading gives the first file id 0. With false the lookup loads nothing, as the -1 for an
    // unloaded file below shows.
    EXPECT_EQ(buffers()->bufferForFile(jump, false), 0);
    facade->playEffect(jump.c_str());
    facade->playEffect(hit.c_str());
    // The play uses the preloaded buffer rather than loading jump a second time.
    EXPECT_EQ(buffers()->bufferForFile(jump, false), 0);
    EXPECT_EQ(buffers()->bufferForFile(hit, false), 1);
    // Two ids have been handed out, so the next new id is 2.
    EXPECT_EQ(buffers()->nextBufferId(), 2);
}

TEST_F(SimpleAudioEngineTest, MissingFileAnswersSoundMutedAndTheNextNewFileTakesItsId)
{
    facade->preloadEffect(jump.c_str());
    const std::string missing = dir + "/missing.wav";
    EXPECT_EQ(facade->playEffect(missing.c_str()), 0xFEEDBABu);
    // The failed load gives back the id 1 it was handed, which goes on the freed list.
    EXPECT_EQ(buffers()->freedBuffers(), std::vector<int>{1});
    // Each play tries again, and fails again, through the same id.
    EXPECT_EQ(facade->playEffect(missing.c_str()), 0xFEEDBABu);
    EXPECT_EQ(buffers()->freedBuffers(), std::vector<int>{1});
    // The missing file keeps no id.
    EXPECT_EQ(buffers()->bufferForFile(missing, false), -1);

    facade->preloadEffect(hit.c_str());
    // The next new file takes the freed id 1, which empties the list and leaves the counter at 2.
    EXPECT_EQ(buffers()->bufferForFile(hit, false), 1);
    EXPECT_TRUE(buffers()->freedBuffers().empty());
    EXPECT_EQ(buffers()->nextBufferId(), 2);
}

TEST_F(SimpleAudioEngineTest, UnloadThenLoadReusesTheId)
{
    facade->preloadEffect(jump.c_str());
    facade->preloadEffect(hit.c_str());
    unsigned int playing = facade->playEffect(jump.c_str());
    // Unloading frees id 0 and stops the source that was still playing jump.
    facade->unloadEffect(jump.c_str());
    EXPECT_EQ(buffers()->bufferForFile(jump, false), -1);
    EXPECT_NE(sourceState(playing), AL_PLAYING);

    facade->preloadEffect(coin.c_str());
    // coin reuses the freed id 0 while hit keeps 1.
    EXPECT_EQ(buffers()->bufferForFile(coin, false), 0);
    EXPECT_EQ(buffers()->bufferForFile(hit, false), 1);
    EXPECT_NE(facade->playEffect(hit.c_str()), audio::kAudioSoundMuted);
    // Unloading what is not loaded changes nothing.
    facade->unloadEffect(jump.c_str());
    EXPECT_TRUE(buffers()->freedBuffers().empty());
}

struct VolumeCase
{
    float given;
    float stored;
};

class SimpleAudioEngineVolumeTest : public SimpleAudioEngineTest, public ::testing::WithParamInterface<VolumeCase>
{
};

TEST_P(SimpleAudioEngineVolumeTest, VolumesAreClamped)
{
    facade->setEffectsVolume(GetParam().given);
    // The effects volume is stored as the sound engine's master gain.
    EXPECT_FLOAT_EQ(platformEngine->soundEngine()->masterGain(), GetParam().stored);
    EXPECT_FLOAT_EQ(facade->getEffectsVolume(), GetParam().stored);
    facade->setBackgroundMusicVolume(GetParam().given);
    EXPECT_FLOAT_EQ(facade->getBackgroundMusicVolume(), GetParam().stored);
}

// Values outside 0 to 1 are clamped to the nearer bound, and NaN is stored as 1.
INSTANTIATE_TEST_SUITE_P(Volumes, SimpleAudioEngineVolumeTest,
                         ::testing::Values(VolumeCase{1.7f, 1.0f}, VolumeCase{-0.2f, 0.0f},
                                           VolumeCase{std::numeric_limits<float>::quiet_NaN(), 1.0f},
                                           VolumeCase{0.5f, 0.5f}, VolumeCase{1.0f, 1.0f}, VolumeCase{0.0f, 0.0f}));

TEST_F(SimpleAudioEngineTest, MutingTwiceForwardsOnlyTheFirstChange)
{
    audio::AudioManager* manager = audio::platform::SimpleAudioEngine::audioManager();
    // The mute goes to both the audio manager and the sound engine.
    platformEngine->setMute(true);
    EXPECT_TRUE(platformEngine->mute());
    EXPECT_TRUE(manager->mute());
    EXPECT_TRUE(platformEngine->soundEngine()->mute());
    // Someone unmutes the manager behind the engine's back; a repeated mute is not sent again.
    manager->setMute(false);
    // The platform engine still holds its own mute as true, so nothing is forwarded and the
    // manager stays unmuted.
    platformEngine->setMute(true);
    EXPECT_FALSE(manager->mute());
    platformEngine->setMute(false);
    // A real change from false to true is forwarded again.
    platformEngine->setMute(true);
    EXPECT_TRUE(manager->mute());
}

TEST_F(SimpleAudioEngineTest, DisabledEngineAnswersSoundMuted)
{
    // The second argument asks for looping, so the effect would still be playing without the
    // disable.
    unsigned int id = facade->playEffect(jump.c_str(), true);
    platformEngine->setEnabled(false);
    EXPECT_FALSE(platformEngine->enabled());
    // Disabling stops what was playing.
    EXPECT_NE(sourceState(id), AL_PLAYING);
    EXPECT_EQ(facade->playEffect(jump.c_str()), audio::kAudioSoundMuted);
    platformEngine->setEnabled(true);
    EXPECT_NE(facade->playEffect(jump.c_str()), audio::kAudioSoundMuted);
}

TEST_F(SimpleAudioEngineTest, EffectControlsReachTheirSources)
{
    unsigned int a = facade->playEffect(jump.c_str(), true);
    // The fifth argument is the gain, read back from the source.
    unsigned int b = facade->playEffect(hit.c_str(), true, 1.0f, 0.0f, 0.5f);
    float gain = 0.0f;
    alGetSourcef(b, AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 0.5f);
    facade->pauseEffect(a);
    EXPECT_EQ(sourceState(a), AL_PAUSED);
    facade->resumeEffect(a);
    EXPECT_EQ(sourceState(a), AL_PLAYING);
    facade->pauseAllEffects();
    EXPECT_EQ(sourceState(a), AL_PAUSED);
    EXPECT_EQ(sourceState(b), AL_PAUSED);
    facade->resumeAllEffects();
    EXPECT_EQ(sourceState(b), AL_PLAYING);
    facade->stopEffect(b);
    EXPECT_EQ(sourceState(b), AL_STOPPED);
    facade->stopAllEffects();
    EXPECT_EQ(sourceState(a), AL_STOPPED);
    // Result codes passed back as ids are harmless.
    facade->stopEffect(audio::kAudioSoundMuted);
    facade->pauseEffect(audio::kAudioNoSource);
}

TEST_F(SimpleAudioEngineTest, SoundSourceForFileHoldsASourceOfGroupZero)
{
    audio::SoundSource* source = platformEngine->soundSourceForFile(jump);
    ASSERT_NE(source, nullptr);
    // jump is the first file loaded, so it takes id 0.
    EXPECT_EQ(source->soundId(), 0);
    // 22050 frames at 44100 Hz give 0.5 s.
    EXPECT_FLOAT_EQ(source->durationInSeconds(), 0.5f);
    EXPECT_EQ(platformEngine->soundSourceForFile(dir + "/none.wav"), nullptr);
}

TEST_F(SimpleAudioEngineTest, FileNamesResolveAlongTheSearchPaths)
{
    std::string root = tempDir();
    std::string sounds = root + "/sounds";
    std::filesystem::create_directories(sounds);
    ToneShape tone;
    tone.frames = 4410;
    writeTone(sounds + "/bounce.wav", tone);
    engine::FileUtilsLinux::setResourceRootOverride(root);
    engine::FileUtils* files = engine::FileUtils::getInstance();
    ASSERT_NE(files, nullptr);
    // The search path is taken relative to the overridden resource root.
    files->setSearchPaths({"sounds"});

    unsigned int id = facade->playEffect("bounce.wav");
    EXPECT_NE(id, audio::kAudioSoundMuted);
    // The bare name resolves to its full path, and the buffer manager keys the file under that
    // path.
    EXPECT_EQ(buffers()->bufferForFile(sounds + "/bounce.wav", false), 0);
    // Clearing the override keeps the temporary root out of later tests.
    engine::FileUtilsLinux::setResourceRootOverride("");
}

// Sound that starts only when first wanted: nothing is made before.
class SimpleAudioEngineStartTest : public LoopbackTest
{
protected:
    void SetUp() override
    {
        LoopbackTest::SetUp();
        const std::string dir = tempDir();
        ToneShape tone;
        // The tones here are 0.1 s long.
        tone.frames = 4410;
        jump = writeTone(dir + "/jump.wav", tone);
        hit = writeTone(dir + "/hit.wav", tone);
        coin = writeTone(dir + "/coin.wav", tone);
        facade = audio::SimpleAudioEngine::getInstance();
    }
    void TearDown() override
    {
        // end() closes the device and clears the started state, so each test begins with nothing
        // made.
        audio::platform::SimpleAudioEngine::end();
        engine::PoolManager::getInstance()->getCurrentPool()->clear();
    }

    bool nothingMade()
    {
        // The engine must not be started, the manager must be uninitialised and there must be no
        // output device, all three at once.
        return !audio::platform::SimpleAudioEngine::started() &&
               audio::AudioManager::sharedManagerState() == audio::kAudioManagerStateUninitialised &&
               audio::AudioOutput::currentDevice() == nullptr;
    }
    audio::BufferManager* buffers() { return audio::platform::SimpleAudioEngine::bufferManager(); }

    std::string jump, hit, coin;
    audio::SimpleAudioEngine* facade = nullptr;
};

TEST_F(SimpleAudioEngineStartTest, TheEffectsToPreloadWaitForTheFirstCallAndLoadFirst)
{
    facade->setEffectsToPreload({jump, hit, "nowhere.wav"});
    EXPECT_TRUE(nothingMade());
    // Any call on the facade starts the engine, here a preload.
    facade->preloadEffect(coin.c_str());
    EXPECT_NE(audio::AudioOutput::currentDevice(), nullptr);
    // The list first and in its order; the name that is found nowhere is left out.
    EXPECT_EQ(buffers()->bufferForFile(jump, false), 0);
    EXPECT_EQ(buffers()->bufferForFile(hit, false), 1);
    EXPECT_EQ(buffers()->bufferForFile(coin, false), 2);
    EXPECT_EQ(buffers()->loadedCount(), 3u);
}

TEST_F(SimpleAudioEngineStartTest, AStartMakesTheEngineOnAThreadOfItsOwnOnce)
{
    std::promise<std::thread::id> creator;
    std::future<std::thread::id> made = creator.get_future();
    audio::PlatformNotificationCenter& center = audio::PlatformNotificationCenter::defaultCenter();
    // The observer reports the thread that initialised the manager; a second notice would make
    // set_value throw.
    const int token = center.addObserver(audio::kAudioN_AudioManagerInitialised,
                                         [&creator] { creator.set_value(std::this_thread::get_id()); });
    facade->setEffectsToPreload({jump, hit});
    facade->startAsynchronously();
    // started() is already true while the start is under way, before the engine exists.
    EXPECT_TRUE(audio::platform::SimpleAudioEngine::started());
    facade->startAsynchronously(); // nothing: under way already

    // Blocks until the manager is initialised, which must have happened on a thread other than
    // this one.
    EXPECT_NE(made.get(), std::this_thread::get_id());
    center.removeObserver(token);
    unsigned int id = facade->playEffect(jump.c_str());
    EXPECT_NE(id, audio::kAudioSoundMuted);
    EXPECT_NE(id, audio::kAudioNoSource);
    // hit was loaded by the start at id 1 and not loaded again.
    EXPECT_EQ(buffers()->bufferForFile(hit, false), 1);
    EXPECT_EQ(buffers()->loadedCount(), 2u);
    facade->startAsynchronously(); // nothing: made already
}

TEST_F(SimpleAudioEngineStartTest, APlayDuringTheStartPlaysTheLoadedEffect)
{
    facade->setEffectsToPreload({jump, hit});
    facade->startAsynchronously();
    // The play comes before the start has finished and must wait for it rather than answer muted.
    unsigned int id = facade->playEffect(hit.c_str());
    ASSERT_NE(id, audio::kAudioSoundMuted);
    ASSERT_NE(id, audio::kAudioNoSource);
    EXPECT_EQ(sourceState(id), AL_PLAYING);
    EXPECT_EQ(buffers()->bufferForFile(hit, false), 1) << "loaded once, by the start";
    EXPECT_EQ(buffers()->loadedCount(), 2u);
}

TEST_F(SimpleAudioEngineStartTest, EndingDuringTheStartWaitsForItAndClosesTheDevice)
{
    facade->setEffectsToPreload({jump, hit, coin});
    facade->startAsynchronously();
    // Ending during the start waits for it to finish before everything is closed.
    audio::platform::SimpleAudioEngine::end();
    EXPECT_TRUE(nothingMade());
    // The list went with the end: the next engine loads nothing by itself.
    facade->stopAllEffects();
    EXPECT_EQ(buffers()->loadedCount(), 0u);
}

} // namespace
