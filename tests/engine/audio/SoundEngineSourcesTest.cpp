/*
 * Exercises the SoundEngine's pool of OpenAL sources and its table of sound buffers against the
 * loopback output set up by LoopbackTest. Each test starts from a new engine whose entry 0 holds
 * one second of a mono 16-bit square wave. From there the tests drive playSound, source groups,
 * pause, resume and stop, buffer loading and unloading, and held SoundSource objects. Results are
 * checked through the engine's return values and through raw OpenAL source state. The two
 * parameterised fixtures reuse the same setup to check how the buffer table grows and how duration
 * follows the format.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "engine/audio/SoundEngine.h"
#include "engine/audio/SoundSource.h"
#include "engine/base/AutoreleasePool.h"
#include "tests/engine/audio/AudioTestSupport.h"

using namespace audio;
using namespace audio_test;

namespace {

class SoundEngineSourcesTest : public LoopbackTest
{
protected:
    // Each test gets a new engine, and sound 0 is loaded before the test body runs, so play()
    // always has something to play.
    void SetUp() override
    {
        LoopbackTest::SetUp();
        engine = new SoundEngine();
        ASSERT_TRUE(engine->functioning());
        // One second of mono 16-bit silence-free data; nothing here needs a file.
        data.resize(88200);
        // 88200 bytes is 44100 frames of 2 bytes, one second at 44100 Hz. Only the high byte of
        // each little-endian sample is set: 0x20 for 32 frames, then 0xE0 for 32, giving ±8192.
        // The low bytes stay zero from resize.
        for (size_t i = 0; i < data.size(); i += 2)
            data[i + 1] = static_cast<unsigned char>((i / 2) % 64 < 32 ? 0x20 : 0xE0);
        ASSERT_TRUE(engine->loadBufferFromData(0, data.data(), AL_FORMAT_MONO16, 88200, 44100));
    }
    void TearDown() override
    {
        // The pool is drained first so that objects queued in it, such as SoundSources, drop their
        // references while the engine still exists.
        engine::PoolManager::getInstance()->getCurrentPool()->clear();
        engine->release();
    }

    // Plays sound 0 in the given group with the three float settings at 1, 0 and 1. It loops by
    // default, so the source it takes stays busy until something stops it.
    ALuint play(int group = 0, bool loop = true) { return engine->playSound(0, group, 1.0f, 0.0f, 1.0f, loop); }

    // Reads the state straight from OpenAL, so paused, stopped and initial sources all count as
    // not playing.
    bool playing(ALuint source)
    {
        ALint state = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        return state == AL_PLAYING;
    }

    SoundEngine* engine = nullptr;
    std::vector<unsigned char> data;
};

// All 32 sources hold looping sounds, so none frees itself. The 33rd request must steal, and it
// takes the source that was started first.
TEST_F(SoundEngineSourcesTest, TheThirtyThirdSoundTakesTheOldestSource)
{
    std::vector<ALuint> ids;
    for (int i = 0; i < 32; ++i)
        ids.push_back(play());
    EXPECT_EQ(std::set<ALuint>(ids.begin(), ids.end()).size(), 32u);
    for (ALuint id : ids) {
        EXPECT_NE(id, kAudioNoSource);
        EXPECT_NE(id, kAudioSoundMuted);
    }

    ALuint thirtyThird = play();
    EXPECT_EQ(thirtyThird, ids[0]);
    EXPECT_TRUE(playing(thirtyThird));
    // The rest keep playing; the next sound takes the next oldest.
    for (int i = 1; i < 32; ++i)
        EXPECT_TRUE(playing(ids[i])) << i;
    EXPECT_EQ(play(), ids[1]);
}

// {2, 30} splits the 32 sources into group 0 with two sources and group 1 with thirty. Because
// group 0 is non-interruptible, a third sound there is refused rather than stealing a busy source.
TEST_F(SoundEngineSourcesTest, NonInterruptibleGroupWithAllSourcesBusyAnswersNoSource)
{
    const int groups[] = {2, 30};
    engine->defineSourceGroups(groups, 2);
    engine->setSourceGroupNonInterruptible(0, true);
    ALuint a = play(0);
    ALuint b = play(0);
    ASSERT_NE(a, kAudioNoSource);
    ASSERT_NE(b, kAudioNoSource);
    EXPECT_EQ(play(0), kAudioNoSource);
    EXPECT_TRUE(playing(a));
    EXPECT_TRUE(playing(b));

    // A source that has stopped is free again.
    engine->stopSound(b);
    EXPECT_EQ(play(0), b);
    // The ordinary group next to it is unaffected.
    EXPECT_NE(play(1), kAudioNoSource);
}

TEST_F(SoundEngineSourcesTest, GroupsOfNoSourcesAnswerNoSourceAndCountsAreClamped)
{
    // Counts are handed out in order from 32 sources: group 0 gets 0 and group 1 gets 30, leaving
    // 2 of the 10 asked for by group 2 and 0 of the 5 asked for by group 3.
    const int groups[] = {0, 30, 10, 5};
    engine->defineSourceGroups(groups, 4);
    ASSERT_EQ(engine->sourceGroupTotal(), 4u);
    EXPECT_EQ(play(0), kAudioNoSource);
    // Group 2 asked for 10 but only 2 sources were left: it cycles through those two.
    ALuint first = play(2);
    ALuint second = play(2);
    ASSERT_NE(first, kAudioNoSource);
    ASSERT_NE(second, kAudioNoSource);
    EXPECT_NE(first, second);
    EXPECT_EQ(play(2), first);
    // Group 3 got nothing at all.
    EXPECT_EQ(play(3), kAudioNoSource);
    // Group numbers outside 0 to 3 have no sources, so they answer the same as an empty group.
    EXPECT_EQ(play(4), kAudioNoSource);
    EXPECT_EQ(play(-1), kAudioNoSource);
}

TEST_F(SoundEngineSourcesTest, GroupsFromValuesCountNonNumbersAsZero)
{
    // "ten" is not a number and counts as 0, and 2.0f counts as 2. The groups become {1, 0, 2}:
    // group 0 reuses its single source, group 1 has none and group 2 gets one.
    engine::ValueVector groups{engine::Value(1), engine::Value("ten"), engine::Value(2.0f)};
    engine->defineSourceGroups(groups);
    ASSERT_EQ(engine->sourceGroupTotal(), 3u);
    ALuint only = play(0);
    EXPECT_EQ(play(0), only);
    EXPECT_EQ(play(1), kAudioNoSource);
    EXPECT_NE(play(2), kAudioNoSource);
}

TEST_F(SoundEngineSourcesTest, RedefiningGroupsStopsEverySound)
{
    ALuint id = play();
    ASSERT_TRUE(playing(id));
    // Any new group layout stops the sound already playing, even one from the default group.
    const int groups[] = {16, 16};
    engine->defineSourceGroups(groups, 2);
    EXPECT_FALSE(playing(id));
}

TEST_F(SoundEngineSourcesTest, SilencedGroupPlaysNothingAndStopsItsSources)
{
    const int groups[] = {4, 28};
    engine->defineSourceGroups(groups, 2);
    ALuint id = play(0);
    ASSERT_TRUE(playing(id));
    engine->setSourceGroupEnabled(0, true); // the flag stored is "silenced"
    EXPECT_TRUE(engine->sourceGroupEnabled(0));
    EXPECT_FALSE(playing(id));
    // A silenced group answers kAudioSoundMuted, not kAudioNoSource, which tells "not allowed to
    // play" apart from "no source free".
    EXPECT_EQ(play(0), kAudioSoundMuted);
    EXPECT_NE(play(1), kAudioSoundMuted);
    engine->setSourceGroupEnabled(0, false);
    EXPECT_NE(play(0), kAudioSoundMuted);
}

TEST_F(SoundEngineSourcesTest, PlayAnswersMutedWhenDisabledOrNotLoaded)
{
    // Only entry 0 is loaded, so 1 is an empty entry, 500 lies past the 64-entry table and -1 is
    // negative. All three answer kAudioSoundMuted.
    EXPECT_EQ(engine->playSound(1, 0, 1, 0, 1, false), kAudioSoundMuted); // empty entry
    EXPECT_EQ(engine->playSound(500, 0, 1, 0, 1, false), kAudioSoundMuted);
    EXPECT_EQ(engine->playSound(-1, 0, 1, 0, 1, false), kAudioSoundMuted);
    ALuint id = play();
    engine->setEnabled(false);
    // Disabling the engine stops sounds already playing, not only new ones.
    EXPECT_FALSE(playing(id));
    EXPECT_EQ(play(), kAudioSoundMuted);
    engine->setEnabled(true);
    EXPECT_NE(play(), kAudioSoundMuted);
}

TEST_F(SoundEngineSourcesTest, PauseAndResumeOneSoundAndAll)
{
    ALuint a = play();
    ALuint b = play();
    engine->pauseSound(a);
    EXPECT_FALSE(playing(a));
    EXPECT_TRUE(playing(b));
    engine->resumeSound(a);
    EXPECT_TRUE(playing(a));

    engine->pauseAllSounds();
    EXPECT_FALSE(playing(a));
    EXPECT_FALSE(playing(b));
    engine->resumeAllSounds();
    EXPECT_TRUE(playing(a));
    EXPECT_TRUE(playing(b));

    // Resume starts only paused sources.
    engine->stopSound(a);
    engine->resumeSound(a);
    EXPECT_FALSE(playing(a));
    engine->stopAllSounds();
    EXPECT_FALSE(playing(b));
}

TEST_F(SoundEngineSourcesTest, APausedSourceTakenForAnotherSoundPlaysTheNewSound)
{
    // 4410 frames of 2 zero bytes make 0.1 s of silence at 44100 Hz. The loop in the next lines
    // uses a group of one source, so the second playSound has to take the paused source.
    std::vector<unsigned char> other(4410 * 2, 0);
    ASSERT_TRUE(engine->loadBufferFromData(1, other.data(), AL_FORMAT_MONO16, 8820, 44100));
    const int groups[] = {1};
    engine->defineSourceGroups(groups, 1);
    ALuint id = play(0);
    engine->pauseSound(id);
    ASSERT_EQ(engine->playSound(1, 0, 1, 0, 1, false), id);
    EXPECT_TRUE(playing(id));
    EXPECT_EQ(engine->bufferDurationInSeconds(1), 0.1f);
    // Sound 1 is silence: the loud paused sound must not be what plays.
    std::vector<float> out = render(8820);
    EXPECT_LT(rms(out, 0, 8820), 1e-6);
}

TEST_F(SoundEngineSourcesTest, StopPauseResumeIgnoreNamesThatAreNotTheEngines)
{
    ALuint id = play();
    // The foreign source is made and fed directly through OpenAL. The engine does not know it, so
    // its stop and pause calls must leave it playing.
    ALuint foreign = 0;
    alGenSources(1, &foreign);
    ASSERT_NE(foreign, id);
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, data.data(), 88200, 44100);
    alSourcei(foreign, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcePlay(foreign);
    engine->stopSound(foreign);
    engine->pauseSound(foreign);
    EXPECT_TRUE(playing(foreign));
    EXPECT_TRUE(playing(id));
    // The two sentinel values that playSound can answer must be accepted by stopSound without
    // effect.
    engine->stopSound(kAudioSoundMuted);
    engine->stopSound(kAudioNoSource);
    alSourceStop(foreign);
    // The buffer is detached before the source and buffer are deleted, because OpenAL will not
    // delete a buffer still attached to a source.
    alSourcei(foreign, AL_BUFFER, 0);
    alDeleteSources(1, &foreign);
    alDeleteBuffers(1, &buffer);
}

// soundId is the entry to load, and expectedTotal is the bufferTotal expected afterwards.
struct GrowthCase
{
    int soundId;
    int expectedTotal;
};

class BufferTableGrowthTest : public SoundEngineSourcesTest, public ::testing::WithParamInterface<GrowthCase>
{
};

// The table grows to the next multiple of 16 above the id: 63 fits in 64, 64 and 79 give 80, 80
// gives 96, and 100 gives 7 × 16 = 112.
TEST_P(BufferTableGrowthTest, GrowsByMultiplesOfSixteen)
{
    const GrowthCase& c = GetParam();
    ASSERT_TRUE(engine->loadBufferFromData(c.soundId, data.data(), AL_FORMAT_MONO16, 88200, 44100));
    EXPECT_EQ(engine->bufferTotal(), c.expectedTotal);
    EXPECT_TRUE(engine->validateBufferId(c.soundId));
    // Entries made by the growth are empty and usable.
    for (int id = 64; id < c.expectedTotal; ++id) {
        if (id != c.soundId) {
            EXPECT_FALSE(engine->validateBufferId(id)) << id;
        }
    }
    // Loading the last entry of the grown table must not grow it again.
    EXPECT_TRUE(engine->loadBufferFromData(c.expectedTotal - 1, data.data(), AL_FORMAT_MONO16, 88200, 44100));
    EXPECT_EQ(engine->bufferTotal(), c.expectedTotal);
}

INSTANTIATE_TEST_SUITE_P(Ids, BufferTableGrowthTest,
                         ::testing::Values(GrowthCase{63, 64}, GrowthCase{64, 80}, GrowthCase{79, 80},
                                           GrowthCase{80, 96}, GrowthCase{100, 112}));

TEST_F(SoundEngineSourcesTest, NegativeIdsAndNoDataAreRefused)
{
    EXPECT_FALSE(engine->loadBufferFromData(-1, data.data(), AL_FORMAT_MONO16, 88200, 44100));
    // A null pointer with size 0 is refused, and entry 3 is left empty rather than half-filled.
    EXPECT_FALSE(engine->loadBufferFromData(3, nullptr, AL_FORMAT_MONO16, 0, 44100));
    EXPECT_FALSE(engine->validateBufferId(3));
    EXPECT_EQ(engine->playSound(3, 0, 1, 0, 1, false), kAudioSoundMuted);
    // A failed entry takes the next good load.
    EXPECT_TRUE(engine->loadBufferFromData(3, data.data(), AL_FORMAT_MONO16, 88200, 44100));
    EXPECT_TRUE(engine->validateBufferId(3));
}

struct DurationCase
{
    ALenum format;
    ALsizei size;
    ALsizei frequency;
    float seconds;
};

class BufferDurationTest : public SoundEngineSourcesTest, public ::testing::WithParamInterface<DurationCase>
{
};

TEST_P(BufferDurationTest, DurationFollowsTheFormat)
{
    const DurationCase& c = GetParam();
    // 0x80 only fills the bytes; the test checks the stored size, frequency and derived duration,
    // not the sound.
    std::vector<unsigned char> bytes(static_cast<size_t>(c.size), 0x80);
    ASSERT_TRUE(engine->loadBufferFromData(5, bytes.data(), c.format, c.size, c.frequency));
    EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(5), c.seconds);
    EXPECT_EQ(engine->bufferSizeInBytes(5), c.size);
    EXPECT_EQ(engine->bufferFrequencyInHertz(5), c.frequency);
}

// Duration is size / (frequency × bytes per frame). Mono16: 88200 / (44100 × 2) = 1. Stereo16:
// 88200 / (44100 × 4) = 0.5. Mono8: 22050 / 22050 = 1. Stereo8: 44100 / (22050 × 2) = 1.
INSTANTIATE_TEST_SUITE_P(Formats, BufferDurationTest,
                         ::testing::Values(DurationCase{AL_FORMAT_MONO16, 88200, 44100, 1.0f},
                                           DurationCase{AL_FORMAT_STEREO16, 88200, 44100, 0.5f},
                                           DurationCase{AL_FORMAT_MONO8, 22050, 22050, 1.0f},
                                           DurationCase{AL_FORMAT_STEREO8, 44100, 22050, 1.0f}));

TEST_F(SoundEngineSourcesTest, InvalidIdsAnswerMinusOne)
{
    // Entry 9 is inside the table but empty, -3 is negative and 1000 is past the end. All three
    // answer -1.
    EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(9), -1.0f);
    EXPECT_EQ(engine->bufferSizeInBytes(9), -1);
    EXPECT_EQ(engine->bufferFrequencyInHertz(-3), -1);
    EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(1000), -1.0f);
}

TEST_F(SoundEngineSourcesTest, UnloadingStopsTheSourcesPlayingTheBuffer)
{
    ALuint id = play();
    ASSERT_TRUE(playing(id));
    EXPECT_TRUE(engine->unloadBuffer(0));
    EXPECT_FALSE(playing(id));
    ALint attached = -1;
    // After unloading, the source must have no buffer attached (0), not just be stopped.
    alGetSourcei(id, AL_BUFFER, &attached);
    EXPECT_EQ(attached, 0);
    EXPECT_FALSE(engine->validateBufferId(0));
    EXPECT_EQ(play(), kAudioSoundMuted);
    // 64 is one past the default table, so there is nothing to unload there.
    EXPECT_FALSE(engine->unloadBuffer(64));
    // The entry can be loaded again.
    EXPECT_TRUE(engine->loadBufferFromData(0, data.data(), AL_FORMAT_MONO16, 88200, 44100));
    EXPECT_NE(play(), kAudioSoundMuted);
}

TEST_F(SoundEngineSourcesTest, HeldSourceIsSkippedUntilReleased)
{
    // A group of two sources. soundSourceForSound takes one of them and holds it outside the
    // engine's stealing order.
    const int groups[] = {2};
    engine->defineSourceGroups(groups, 1);
    SoundSource* held = engine->soundSourceForSound(0, 0);
    ASSERT_NE(held, nullptr);
    held->retain();
    // After the explicit retain, clearing the pool leaves the test's reference as the one that
    // keeps the held source.
    engine::PoolManager::getInstance()->getCurrentPool()->clear();

    ALuint other = play(0);
    ASSERT_NE(other, kAudioNoSource);
    EXPECT_NE(other, held->sourceId());
    // With one source held, every play in group 0 reuses the only other source.
    EXPECT_EQ(play(0), other);
    EXPECT_EQ(play(0), other);

    // The id is read before release, because release may free the SoundSource.
    const ALuint heldId = held->sourceId();
    held->release();
    // Once released, both sources are open again, so two plays should land on both.
    std::set<ALuint> seen{play(0), play(0)};
    EXPECT_TRUE(seen.count(heldId));
}

TEST_F(SoundEngineSourcesTest, SoundSourceControlsItsSource)
{
    SoundSource* source = engine->soundSourceForSound(0, 0);
    ASSERT_NE(source, nullptr);
    EXPECT_FLOAT_EQ(source->pitch(), 1.0f);
    EXPECT_FLOAT_EQ(source->gain(), 1.0f);
    EXPECT_FLOAT_EQ(source->pan(), 0.0f);
    EXPECT_FALSE(source->looping());
    EXPECT_FLOAT_EQ(source->durationInSeconds(), 1.0f);

    source->setGain(0.5f);
    source->setPan(0.25f);
    source->setPitch(1.5f);
    source->setLooping(true);
    EXPECT_FLOAT_EQ(source->gain(), 0.5f);
    EXPECT_FLOAT_EQ(source->pan(), 0.25f);
    EXPECT_FLOAT_EQ(source->pitch(), 1.5f);
    EXPECT_TRUE(source->looping());

    EXPECT_TRUE(source->play());
    EXPECT_TRUE(source->isPlaying());
    EXPECT_TRUE(source->pause());
    EXPECT_FALSE(source->isPlaying());
    EXPECT_TRUE(source->rewind());
    EXPECT_TRUE(source->play());

    // Mute leaves gain() reporting the stored value. A gain set while muted is stored, but the
    // OpenAL gain stays 0 until unmute applies it.
    source->setMute(true);
    EXPECT_FLOAT_EQ(source->gain(), 0.5f);
    source->setGain(0.8f);
    float raw = -1.0f;
    alGetSourcef(source->sourceId(), AL_GAIN, &raw);
    EXPECT_FLOAT_EQ(raw, 0.0f);
    source->setMute(false);
    EXPECT_FLOAT_EQ(source->gain(), 0.8f);

    // A disabled SoundSource is stopped and refuses play until it is enabled again.
    source->setEnabled(false);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_FALSE(source->play());
    source->setEnabled(true);
    EXPECT_TRUE(source->play());
    EXPECT_TRUE(source->stop());
}

TEST_F(SoundEngineSourcesTest, SoundSourceSwitchesToAnotherLoadedSound)
{
    // 44100 bytes of mono 16-bit at 44100 Hz is 22050 frames, 0.5 s.
    std::vector<unsigned char> half(44100, 0x10);
    ASSERT_TRUE(engine->loadBufferFromData(2, half.data(), AL_FORMAT_MONO16, 44100, 44100));
    SoundSource* source = engine->soundSourceForSound(0, 0);
    ASSERT_NE(source, nullptr);
    source->setSoundId(2);
    EXPECT_EQ(source->soundId(), 2);
    EXPECT_FLOAT_EQ(source->durationInSeconds(), 0.5f);
    source->setSoundId(40); // not loaded: kept as it was
    EXPECT_EQ(source->soundId(), 2);
    // Unloading sound 2 detaches it from the held source as well.
    EXPECT_TRUE(source->play());
    EXPECT_TRUE(engine->unloadBuffer(2));
    EXPECT_FALSE(source->isPlaying());
}

TEST_F(SoundEngineSourcesTest, NoSoundSourceForUnloadedSoundsOrFullGroups)
{
    EXPECT_EQ(engine->soundSourceForSound(7, 0), nullptr);
    // Group 0 has one source. Once a SoundSource holds it, neither a second SoundSource nor
    // playSound can take it, although the group is interruptible.
    const int groups[] = {1, 31};
    engine->defineSourceGroups(groups, 2);
    SoundSource* held = engine->soundSourceForSound(0, 0);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(engine->soundSourceForSound(0, 0), nullptr);
    EXPECT_EQ(play(0), kAudioNoSource);
}

} // namespace

TEST_F(SoundEngineSourcesTest, ASourceHeldPastTheEnginesOwnerKeepsItsEngine)
{
    SoundSource* source = engine->soundSourceForSound(0, 0);
    ASSERT_NE(source, nullptr);
    // Retaining the source and then draining the pool leaves the source holding its own reference
    // to the engine. That makes the engine's count 2: the fixture's and the source's.
    source->retain(); // as a fader holding it would
    engine::PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(engine->getReferenceCount(), 2u);

    // The owner lets the engine go while the source lives on; the source's end still reaches
    // it (ASan reports a use after free otherwise).
    engine->release();
    source->play();
    source->release();
    // The fixture's TearDown releases `engine`, so a fresh one is put back for it.
    engine = new SoundEngine();
}
