/*
 * Checks SoundEngine behaviour that needs real files or the rendered mix. It covers startup
 * defaults, the log line for a sound that cannot be decoded, how long and how loud a played tone
 * is, master gain and mute through the OpenAL listener, the mixer sample rate, asynchronous loads
 * and unloading. Tones are written as WAV files into a per-test temporary directory and loaded by
 * path. Output is pulled from the loopback renderer and measured by RMS and audible length. One
 * test replaces the FileUtils singleton's factory with one that records the thread of each name
 * lookup, then puts the platform factory back at its end.
 */
#include <gtest/gtest.h>

#include <AL/efx.h>

#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/AudioOutput.h"
#include "engine/audio/PlatformNotificationCenter.h"
#include "engine/audio/SoundEngine.h"
#include "engine/audio/SoundSource.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtilsLinux.h"
#include "tests/engine/audio/AudioTestSupport.h"
#include "tests/engine/base/FileTestSupport.h"

using namespace audio;
using namespace audio_test;

namespace {

class SoundEngineTest : public LoopbackTest
{
protected:
    void SetUp() override
    {
        LoopbackTest::SetUp();
        _dir = tempDir();
        engine = new SoundEngine();
        ASSERT_TRUE(engine->functioning());
    }
    void TearDown() override
    {
        engine::PoolManager::getInstance()->getCurrentPool()->clear();
        engine->release();
    }

    // Loads a tone of `seconds` into `soundId`.
    void loadTone(int soundId, double seconds, double amplitude = 0.5)
    {
        // Frames are seconds × 44100, so 0.25 s gives 11025 frames. Each file is named by soundId
        // so tones for different entries do not overwrite each other.
        ToneShape tone;
        tone.frames = static_cast<long>(seconds * 44100);
        tone.amplitude = amplitude;
        std::string path = writeTone(_dir + "/tone" + std::to_string(soundId) + ".wav", tone);
        ASSERT_TRUE(engine->loadBuffer(soundId, path));
    }

    ALint sourceState(ALuint source)
    {
        ALint state = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        return state;
    }

    SoundEngine* engine = nullptr;
    std::string _dir;
};

// A sound that cannot be decoded is left out, and the log names its file.
TEST_F(SoundEngineTest, ASoundThatCannotBeDecodedIsNamedInTheLogAndLeftOut)
{
    // Both files are filler bytes under sound extensions, so neither decodes.
    writeBytes(_dir + "/damaged.mp3", std::vector<unsigned char>(700, 0x2B));
    writeBytes(_dir + "/damaged.wav", std::vector<unsigned char>(300, 0x5A));
    int soundId = 1;
    for (const char* name : {"/damaged.mp3", "/damaged.wav"}) {
        SCOPED_TRACE(name);
        // The capture is scoped to one iteration, so each check sees only the line logged by that
        // load.
        const file_test::LogCapture logs;
        EXPECT_FALSE(engine->loadBuffer(soundId++, _dir + name));
        EXPECT_EQ(file_test::loggedLines(),
                  std::vector<std::string>{"audio: the sound " + _dir + name +
                                           " cannot be decoded (damaged, or not a sound the game plays): it is left out\n"});
    }
    // A good load afterwards shows the failures left the engine usable.
    loadTone(soundId, 0.1);
}

TEST_F(SoundEngineTest, StartsWithAllSourcesInOneGroupAndSixtyFourBuffers)
{
    EXPECT_EQ(engine->sourceTotal(), 32);
    EXPECT_EQ(engine->sourceGroupTotal(), 1u);
    EXPECT_EQ(engine->bufferTotal(), 64);
    EXPECT_TRUE(engine->getGainWorks());
    EXPECT_TRUE(engine->enabled());
    EXPECT_FALSE(engine->mute());
    EXPECT_EQ(alcGetCurrentContext(), engine->openALContext());
    EXPECT_FLOAT_EQ(engine->masterGain(), 1.0f);
}

TEST_F(SoundEngineTest, ItsContextHasNoAuxiliarySends)
{
    ALCint sends = -1;
    alcGetIntegerv(alcGetContextsDevice(engine->openALContext()), ALC_MAX_AUXILIARY_SENDS, 1, &sends);
    EXPECT_EQ(sends, 0) << "every voice would carry the sends' filters and gains for nothing";
}

TEST_F(SoundEngineTest, PlayedEffectIsAudibleForItsLengthThenSilent)
{
    loadTone(0, 0.25);
    ALuint id = engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false);
    ASSERT_NE(id, kAudioSoundMuted);
    ASSERT_NE(id, kAudioNoSource);

    // 22050 frames is 0.5 s. The first 11025 frames should carry the tone, the audible length may
    // be off by up to 64 frames, and 10000 frames from 11100 on must be silent.
    std::vector<float> out = render(22050);
    // 0.25 s of a 0.5 tone: loud throughout, then nothing.
    EXPECT_GT(rms(out, 0, 11025), 0.2);
    EXPECT_NEAR(audibleLength(out), 11025, 64);
    EXPECT_LT(rms(out, 11100, 10000), 1e-6);
    EXPECT_EQ(sourceState(id), AL_STOPPED);
}

TEST_F(SoundEngineTest, StopSilencesAPlayingEffect)
{
    loadTone(0, 1.0);
    ALuint id = engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, true);
    EXPECT_GT(rms(render(4410), 0, 4410), 0.2);
    engine->stopSound(id);
    std::vector<float> after = render(4410);
    // Measuring starts 256 frames into the block rendered after the stop, so the frames mixed
    // right at the stop are not counted.
    EXPECT_LT(rms(after, 256, 4000), 1e-6);
}

TEST_F(SoundEngineTest, MasterGainScalesTheOutput)
{
    loadTone(0, 1.0);
    engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, true);
    // A block is rendered and discarded before each measurement, so the measured block starts
    // after the gain change has reached the mix.
    render(2048);
    double full = rms(render(8820), 0, 8820);
    engine->setMasterGain(0.25f);
    render(2048);
    double quarter = rms(render(8820), 0, 8820);
    ASSERT_GT(full, 0.1);
    EXPECT_NEAR(quarter / full, 0.25, 0.01);
}

TEST_F(SoundEngineTest, MuteThenUnmuteRestoresTheGain)
{
    loadTone(0, 1.0);
    engine->setMasterGain(0.4f);
    engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, true);
    render(2048);
    double before = rms(render(8820), 0, 8820);

    engine->setMute(true);
    // Mute does not change the reported master gain; the value comes back on unmute.
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.4f);
    render(2048);
    EXPECT_LT(rms(render(8820), 0, 8820), 1e-6);

    engine->setMute(false);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.4f);
    render(2048);
    EXPECT_NEAR(rms(render(8820), 0, 8820), before, before * 0.01);
}

TEST_F(SoundEngineTest, GainSetWhileMutedIsKeptForUnmute)
{
    engine->setMute(true);
    engine->setMasterGain(0.3f);
    float listener = -1.0f;
    alGetListenerf(AL_GAIN, &listener);
    // While muted, the listener's OpenAL gain stays 0 even after a new master gain is set.
    EXPECT_FLOAT_EQ(listener, 0.0f);
    engine->setMute(false);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.3f);
}

} // namespace

namespace {

TEST_F(LoopbackTest, MixerSampleRateSetsTheOutputRate)
{
    // The rate is set statically before the engine is built. This test uses LoopbackTest directly,
    // so it makes and releases its own engine.
    SoundEngine::setMixerSampleRate(22050.0f);
    auto* engine = new SoundEngine();
    ASSERT_TRUE(engine->functioning());
    EXPECT_EQ(AudioOutput::frequency(), 22050);
    std::vector<unsigned char> data(44100, 0);
    for (size_t i = 0; i < data.size(); i += 2)
        data[i + 1] = (i / 2) % 50 < 25 ? 0x30 : 0xD0;
    // Half a second at 44.1 kHz is half a second of output at 22.05 kHz: 11025 frames.
    ASSERT_TRUE(engine->loadBufferFromData(0, data.data(), AL_FORMAT_MONO16, 44100, 44100));
    engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false);
    std::vector<float> out = render(22050);
    EXPECT_NEAR(audibleLength(out), 11025, 64);
    engine->release();
}

} // namespace

namespace {

// Shared between the lookup override and the test. The mutex guards the list in case lookups come
// from the loader thread.
std::mutex s_lookupMutex;
std::vector<std::thread::id> s_lookupThreads;

// The platform's file lookup, noting the thread of every name lookup.
class WatchedLookup : public engine::FileUtilsLinux
{
public:
    static engine::FileUtils* make() { return new WatchedLookup(); }
    std::string fullPathForFilename(const std::string& filename) override
    {
        {
            std::lock_guard<std::mutex> lock(s_lookupMutex);
            s_lookupThreads.push_back(std::this_thread::get_id());
        }
        return FileUtilsLinux::fullPathForFilename(filename);
    }
};

} // namespace

TEST_F(SoundEngineTest, AsynchronousLoadsLookNamesUpOnTheCallingThreadOnly)
{
    // The old instance is destroyed so that the next getInstance builds one from the recording
    // factory.
    engine::FileUtils::destroyInstance();
    engine::FileUtils::setFactory(&WatchedLookup::make);
    ASSERT_NE(engine::FileUtils::getInstance(), nullptr);
    engine::FileUtils::getInstance()->setSearchPaths({_dir});

    std::vector<BufferLoadRequest> requests;
    for (int id = 0; id < 4; ++id) {
        ToneShape tone;
        tone.frames = 4410;
        writeTone(_dir + "/async" + std::to_string(id) + ".wav", tone);
        // Names are relative and are found through the search path set to _dir, so each load goes
        // through fullPathForFilename.
        requests.push_back({"async" + std::to_string(id) + ".wav", id});
    }
    engine->loadBuffersAsynchronously(requests);
    engine->waitForAsynchronousLoads();

    for (int id = 0; id < 4; ++id)
        EXPECT_TRUE(engine->validateBufferId(id)) << id;
    std::lock_guard<std::mutex> lock(s_lookupMutex);
    // One lookup per request, four in all, each on the test's own thread.
    EXPECT_EQ(s_lookupThreads.size(), 4u);
    for (const std::thread::id& thread : s_lookupThreads)
        EXPECT_EQ(thread, std::this_thread::get_id()) << "a name was looked up on the loader thread";
    engine::FileUtils::destroyInstance();
    engine::FileUtils::setFactory(&engine::FileUtilsLinux::create);
}

TEST_F(SoundEngineTest, UnloadingABufferStopsEveryWayItIsPlayed)
{
    loadTone(0, 1.0);
    // The same buffer is played two ways: through playSound and through a held SoundSource, both
    // looping.
    const ALuint played = engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, true);
    SoundSource* held = engine->soundSourceForSound(0, 0);
    ASSERT_NE(held, nullptr);
    held->setLooping(true);
    ASSERT_TRUE(held->play());
    ASSERT_EQ(sourceState(played), AL_PLAYING);

    EXPECT_TRUE(engine->unloadBuffer(0));
    EXPECT_NE(sourceState(played), AL_PLAYING);
    EXPECT_FALSE(held->isPlaying());
    EXPECT_FALSE(engine->validateBufferId(0));
    loadTone(0, 0.5); // the slot loads again
    EXPECT_TRUE(engine->validateBufferId(0));
}
