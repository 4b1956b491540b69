/*
 * Tests the interpolation curves and the property modifiers that drive a sound source's gain, pan
 * and pitch, the engine's master gain and a long audio source's volume. It also covers the
 * interrupt group, the bad-context notice and asynchronous buffer loading. ModifierTest runs on
 * the loopback output with a SoundEngine holding one 0.1 s buffer under sound id 0, and a source
 * for that buffer whose only reference belongs to the fixture. A modifier retains its target and
 * lets it go on its own release, which the reference-count checks follow. modify(t) maps t along
 * the curve from the start value to the end value, and with stopTargetWhenComplete set, reaching
 * the end stops or pauses the target.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

#include "engine/audio/AudioInterruptTargetGroup.h"
#include "engine/audio/PlatformNotificationCenter.h"
#include "engine/audio/FloatInterpolator.h"
#include "engine/audio/LongAudioSource.h"
#include "engine/audio/PropertyModifier.h"
#include "engine/audio/SoundEngine.h"
#include "engine/audio/SoundSource.h"
#include "engine/base/AutoreleasePool.h"
#include "tests/engine/audio/AudioTestSupport.h"

using namespace audio;
using namespace audio_test;

namespace {

struct InterpolationCase
{
    int type;
    float start;
    float end;
    float t;
    float expected;
};

class FloatInterpolatorTest : public ::testing::TestWithParam<InterpolationCase>
{
};

TEST_P(FloatInterpolatorTest, Interpolates)
{
    const InterpolationCase& c = GetParam();
    // Interpolators and modifiers are reference counted and freed through release, not delete.
    auto* interpolator = new FloatInterpolator(c.type, c.start, c.end);
    EXPECT_NEAR(interpolator->interpolate(c.t), c.expected, 1e-4f)
        << "type " << c.type << " from " << c.start << " to " << c.end << " at " << c.t;
    interpolator->release();
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Besides points inside the range, the cases cover a t past 1 (7.0 gives the end value 0.9) and a
// NaN t, which also gives the end value.
INSTANTIATE_TEST_SUITE_P(
    Curves, FloatInterpolatorTest,
    ::testing::Values(InterpolationCase{0, 0.0f, 1.0f, 0.25f, 0.25f}, InterpolationCase{0, 2.0f, 0.0f, 0.5f, 1.0f},
                      InterpolationCase{1, 0.0f, 1.0f, 0.5f, 0.5f}, InterpolationCase{1, 0.0f, 1.0f, 0.25f, 0.15625f},
                      InterpolationCase{2, 0.0f, 1.0f, 0.0f, 0.0f}, InterpolationCase{2, 0.0f, 1.0f, 0.5f, 0.03025f},
                      InterpolationCase{2, 1.0f, 0.0f, 0.5f, 0.03125f}, InterpolationCase{2, 1.0f, 0.0f, 0.0f, 1.0f},
                      InterpolationCase{0, 0.0f, 1.0f, 1.0f, 1.0f}, InterpolationCase{1, 0.3f, 0.9f, 7.0f, 0.9f},
                      InterpolationCase{2, 0.0f, 1.0f, kNaN, 1.0f}, InterpolationCase{9, 0.2f, 1.0f, 0.5f, 0.0f},
                      InterpolationCase{9, 0.2f, 1.0f, 1.0f, 1.0f}));

class ModifierTest : public LoopbackTest
{
protected:
    void SetUp() override
    {
        LoopbackTest::SetUp();
        engine = new SoundEngine();
        ASSERT_TRUE(engine->functioning());
        // 8820 bytes of 16-bit mono at 44100 Hz are 4410 frames, a buffer of 0.1 s.
        std::vector<unsigned char> data(8820, 0x30);
        ASSERT_TRUE(engine->loadBufferFromData(0, data.data(), AL_FORMAT_MONO16, 8820, 44100));
        source = engine->soundSourceForSound(0, 0);
        ASSERT_NE(source, nullptr);
        // The source comes back autoreleased; retaining it and then draining the pool leaves the
        // fixture's reference as the only one, so the counts below start from 1.
        source->retain();
        engine::PoolManager::getInstance()->getCurrentPool()->clear();
        ASSERT_EQ(source->getReferenceCount(), 1u);
    }
    void TearDown() override
    {
        // Draining first releases whatever the test autoreleased before the source and the engine
        // go.
        engine::PoolManager::getInstance()->getCurrentPool()->clear();
        source->release();
        engine->release();
    }

    SoundEngine* engine = nullptr;
    SoundSource* source = nullptr;
};

TEST_F(ModifierTest, FaderDrivesTheGainAndStopsWhenAsked)
{
    auto* fader = new SoundSourceFader(source, kInterpolationLinear, 1.0f, 0.0f);
    EXPECT_EQ(source->getReferenceCount(), 2u); // retained by the fader
    source->setLooping(true);
    source->play();
    // Linear from 1 to 0: t = 0.25 gives 1 − 0.25 = 0.75.
    fader->modify(0.25f);
    EXPECT_NEAR(source->gain(), 0.75f, 1e-6f);
    fader->modify(1.0f);
    EXPECT_NEAR(source->gain(), 0.0f, 1e-6f);
    // Reaching the end value does not stop the source while stopTargetWhenComplete is unset.
    EXPECT_TRUE(source->isPlaying());

    fader->stopTargetWhenComplete = true;
    fader->setEndValue(0.1f);
    EXPECT_FLOAT_EQ(fader->endValue(), 0.1f);
    // With the end now 0.1, t = 0.5 gives 1 + (0.1 − 1)·0.5 = 0.55.
    fader->modify(0.5f);
    EXPECT_NEAR(source->gain(), 0.55f, 1e-6f);
    // t = 1.5 lies past the end, so the gain settles on 0.1, and because the flag is set the
    // source stops.
    fader->modify(1.5f);
    EXPECT_NEAR(source->gain(), 0.1f, 1e-6f);
    EXPECT_FALSE(source->isPlaying());
    fader->release();
    EXPECT_EQ(source->getReferenceCount(), 1u);
}

TEST_F(ModifierTest, PannerBenderAndEngineFaderDriveTheirProperties)
{
    auto* panner = new SoundSourcePanner(source, kInterpolationLinear, -1.0f, 1.0f);
    // Linear from −1 to 1: t = 0.75 gives −1 + 2·0.75 = 0.5.
    panner->modify(0.75f);
    EXPECT_NEAR(source->pan(), 0.5f, 1e-6f);
    panner->release();

    auto* bender = new SoundSourcePitchBender(source, kInterpolationSmoothStep, 1.0f, 2.0f);
    bender->modify(0.5f);
    EXPECT_NEAR(source->pitch(), 1.5f, 1e-6f);
    bender->setInterpolationType(kInterpolationLinear);
    EXPECT_EQ(bender->interpolationType(), kInterpolationLinear);
    bender->setStartValue(0.5f);
    // With start 0.5, end 2 and a linear curve, t = 0.5 gives 0.5 + 1.5·0.5 = 1.25.
    bender->modify(0.5f);
    EXPECT_NEAR(source->pitch(), 1.25f, 1e-6f);
    bender->release();

    // The engine fader needs a looping sound started through the engine, so that its stop has
    // something to stop.
    ALuint id = engine->playSound(0, 0, 1, 0, 1, true);
    auto* engineFader = new SoundEngineFader(engine, kInterpolationLinear, 1.0f, 0.0f);
    engineFader->stopTargetWhenComplete = true;
    engineFader->modify(0.5f);
    EXPECT_NEAR(engine->masterGain(), 0.5f, 1e-6f);
    engineFader->modify(1.0f);
    EXPECT_NEAR(engine->masterGain(), 0.0f, 1e-6f);
    ALint state = 0;
    alGetSourcei(id, AL_SOURCE_STATE, &state);
    // Completing with the flag set stops the engine's sounds as well as lowering the master gain.
    EXPECT_EQ(state, AL_STOPPED);
    engineFader->release();
}

TEST_F(ModifierTest, LongAudioSourceFaderDrivesTheVolumeAndPausesWhenAsked)
{
    ToneShape tone;
    tone.frames = 22050;
    std::string music = writeTone(tempDir() + "/music.wav", tone);
    auto* channel = new LongAudioSource();
    channel->load(music);
    channel->setNumberOfLoops(-1);
    channel->play();
    ASSERT_TRUE(channel->isPlaying());

    auto* fader = new LongAudioSourceFader(channel, kInterpolationLinear, 1.0f, 0.2f);
    EXPECT_EQ(channel->getReferenceCount(), 2u);
    fader->modify(0.5f);
    // 1 + (0.2 − 1)·0.5 = 0.6, set both on the channel and on the player under it.
    EXPECT_NEAR(channel->volume(), 0.6f, 1e-6f);
    EXPECT_NEAR(channel->audioSourcePlayer()->volume(), 0.6f, 1e-6f);
    fader->modify(1.0f);
    EXPECT_NEAR(channel->volume(), 0.2f, 1e-6f);
    EXPECT_TRUE(channel->isPlaying());

    // Completing with the stop flag pauses the channel, so it can be resumed later.
    fader->stopTargetWhenComplete = true;
    fader->setStartValue(0.2f);
    fader->setEndValue(0.0f);
    fader->modify(2.0f);
    EXPECT_FLOAT_EQ(channel->volume(), 0.0f);
    EXPECT_FALSE(channel->isPlaying());
    EXPECT_TRUE(channel->paused());
    EXPECT_FALSE(channel->stopped());
    channel->resume();
    EXPECT_TRUE(channel->isPlaying());
    fader->release();
    EXPECT_EQ(channel->getReferenceCount(), 1u);
    channel->release();
}

TEST_F(ModifierTest, HeldSourceStartedWithoutAContextAnnouncesIt)
{
    int announced = 0;
    // The observer counts kAudioN_BadAlContext notices during this test.
    int token =
        PlatformNotificationCenter::defaultCenter().addObserver(kAudioN_BadAlContext, [&] { ++announced; });
    EXPECT_TRUE(source->play());
    EXPECT_EQ(announced, 0);
    source->stop();
    // With no current context the next play fails, and that failure must post exactly one notice.
    alcMakeContextCurrent(nullptr);
    EXPECT_FALSE(source->play());
    EXPECT_NE(source->lastError(), AL_NO_ERROR);
    EXPECT_EQ(announced, 1);
    // The engine's context is made current again so that TearDown's releases run with it.
    alcMakeContextCurrent(engine->openALContext());
    PlatformNotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(ModifierTest, BaseModifierSetsNothing)
{
    source->setGain(0.6f);
    // PropertyModifier itself writes no property, so neither modify nor completion changes the
    // gain.
    auto* plain = new PropertyModifier(source, kInterpolationLinear, 0.0f, 1.0f);
    plain->stopTargetWhenComplete = true;
    plain->modify(0.5f);
    plain->modify(1.0f);
    EXPECT_FLOAT_EQ(source->gain(), 0.6f);
    plain->release();
}

TEST_F(ModifierTest, InterruptGroupPassesItsFlagsToEveryTarget)
{
    auto* group = new AudioInterruptTargetGroup();
    // A flag set on the group before a target joins is applied to that target as it is added.
    group->setMute(true);
    source->setGain(0.7f);
    group->addAudioInterruptTarget(source);
    EXPECT_TRUE(source->mute());
    EXPECT_EQ(source->getReferenceCount(), 2u);
    group->addAudioInterruptTarget(engine);
    EXPECT_TRUE(engine->mute());

    group->setMute(false);
    EXPECT_FALSE(source->mute());
    EXPECT_FALSE(engine->mute());
    // Unmuting brings back the gain the source had before.
    EXPECT_FLOAT_EQ(source->gain(), 0.7f);

    source->setLooping(true);
    source->play();
    // Disabling reaches every target and stops the looping source that was playing.
    group->setEnabled(false);
    EXPECT_FALSE(source->enabled());
    EXPECT_FALSE(engine->enabled());
    EXPECT_FALSE(source->isPlaying());

    // A removed target keeps the state it last had, so the engine stays disabled.
    group->removeAudioInterruptTarget(engine);
    group->setEnabled(true);
    EXPECT_TRUE(source->enabled());
    EXPECT_FALSE(engine->enabled());
    EXPECT_EQ(group->targets().size(), 1u);
    group->release();
    EXPECT_EQ(source->getReferenceCount(), 1u);
}

TEST_F(ModifierTest, AsynchronousLoadsFillTheTableAndAnnounceTheEnd)
{
    std::string dir = tempDir();
    std::vector<BufferLoadRequest> requests;
    ToneShape tone;
    tone.frames = 4410;
    // Ids 10, 40, 70 and 100, each holding a 0.1 s tone.
    for (int i = 0; i < 4; ++i)
        requests.push_back({writeTone(dir + "/a" + std::to_string(i) + ".wav", tone), 10 + i * 30});
    // A file that does not exist, under id 5, must neither fill its slot nor keep the batch from
    // completing.
    requests.push_back({dir + "/missing.wav", 5});

    // The counter is atomic in case the notice is posted from the loader's thread.
    std::atomic<int> announced{0};
    int token = PlatformNotificationCenter::defaultCenter().addObserver(kAudioN_AsynchLoadComplete,
                                                                        [&] { ++announced; });
    engine->loadBuffersAsynchronously(requests);
    engine->waitForAsynchronousLoads();
    // One completion notice for the whole batch, the missing file included.
    EXPECT_EQ(announced.load(), 1);
    EXPECT_FLOAT_EQ(engine->asynchLoadProgress(), 1.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(10 + i * 30), 0.1f) << i;
    EXPECT_FALSE(engine->validateBufferId(5));
    EXPECT_EQ(engine->bufferTotal(), 112);
    PlatformNotificationCenter::defaultCenter().removeObserver(token);
}

} // namespace
