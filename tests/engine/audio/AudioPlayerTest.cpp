/*
 * Tests the music player against a loopback output: each test plays a generated tone, renders the
 * mix by hand and measures the rendered samples to check length, level and silence. Finish notices
 * reach the delegate only from AudioPlayer::update(), which the tests call through
 * renderWithUpdates, directly, or through a scheduler. The timing arithmetic treats 44100 rendered
 * frames as one second, so the half-second tone is 22050 frames.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/audio/AudioOutput.h"
#include "engine/audio/AudioPlayer.h"
#include "engine/audio/SoundEngine.h"
#include "engine/base/Scheduler.h"
#include "tests/engine/audio/AudioTestSupport.h"

using namespace audio;
using namespace audio_test;

namespace {

// Counts each delegate callback and keeps the success flag of the latest finish, so tests can tell
// both whether a notice came and how many times.
class RecordingDelegate : public AudioPlayerDelegate
{
public:
    void audioPlayerDidFinishPlaying(AudioPlayer*, bool successfully) override
    {
        ++finished;
        lastSuccess = successfully;
    }
    void audioPlayerBeginInterruption(AudioPlayer*) override { ++begun; }
    void audioPlayerEndInterruption(AudioPlayer*) override { ++ended; }
    int finished = 0;
    bool lastSuccess = false;
    int begun = 0;
    int ended = 0;
};

// Gives every test a loopback output and an open player for a half-second stereo Ogg Vorbis tone,
// with a recording delegate attached.
class AudioPlayerTest : public LoopbackTest
{
protected:
    void SetUp() override
    {
        LoopbackTest::SetUp();
        ToneShape tone;
        tone.frames = 22050; // half a second
        tone.channels = 2;
        // The comma expression sets the format on tone first, then passes the finished shape to
        // writeTone.
        path = writeTone(tempDir() + "/music.ogg", (tone.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS, tone));
        std::string error;
        player = AudioPlayer::open(path, &error);
        ASSERT_NE(player, nullptr) << error;
        player->setDelegate(&delegate);
    }
    void TearDown() override
    {
        // Null when open failed, since ASSERT_NE in SetUp returns before the delegate is set.
        if (player)
            player->release();
    }

    std::string path;
    AudioPlayer* player = nullptr;
    RecordingDelegate delegate;
};

TEST_F(AudioPlayerTest, PlaysTheWholeFileOnceThenReportsFinishedOnUpdate)
{
    EXPECT_NEAR(player->duration(), 0.5, 1e-6);
    ASSERT_TRUE(player->play());
    EXPECT_TRUE(player->isPlaying());
    std::vector<float> out = renderWithUpdates(44100);
    EXPECT_GT(rms(out, 0, 22050), 0.2);
    // Only the file's 22050 frames sound, within 800 frames, even though twice that many are
    // rendered.
    EXPECT_NEAR(audibleLength(out), 22050, 800);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_TRUE(delegate.lastSuccess);
    // A player that ran to its end reports its time back at zero.
    EXPECT_NEAR(player->currentTime(), 0.0, 1e-9);
}

TEST_F(AudioPlayerTest, FinishedIsDeliveredOnlyByUpdate)
{
    player->play();
    render(44100); // the mixer runs past the end, but nobody has called update
    // The refill thread notices the end on its next pass; under load that pass may come late.
    ASSERT_TRUE(AudioPlayer::waitForRefillPasses(2, 20.0));
    EXPECT_EQ(delegate.finished, 0);
    AudioPlayer::update();
    EXPECT_EQ(delegate.finished, 1);
    // The finish is delivered once; a second update has nothing left to report.
    AudioPlayer::update();
    EXPECT_EQ(delegate.finished, 1);
}

TEST_F(AudioPlayerTest, LoopCountPlaysThatManyExtraTimes)
{
    player->setNumberOfLoops(2);
    player->play();
    std::vector<float> out = renderWithUpdates(88200);
    // Two extra loops make three passes of 22050 frames, 66150 in all, which fits inside the 88200
    // frames rendered.
    EXPECT_NEAR(audibleLength(out), 3 * 22050, 1500);
    EXPECT_EQ(delegate.finished, 1);
}

TEST_F(AudioPlayerTest, NegativeLoopCountLoopsUntilStopped)
{
    player->setNumberOfLoops(-1);
    player->play();
    std::vector<float> out = renderWithUpdates(44100 * 3);
    // Frames 88200 to 132300 are the third second, well past the file's end, so sound there shows
    // the loop carried on.
    EXPECT_GT(rms(out, 44100 * 2, 44100), 0.2);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(delegate.finished, 0);
    player->stop();
    // After stop, frames 64 to 4063 of the next render must be silent.
    EXPECT_LT(rms(renderWithUpdates(4410), 64, 4000), 1e-6);
}

TEST_F(AudioPlayerTest, PauseHoldsThePositionAndPlayCarriesOn)
{
    player->play();
    renderWithUpdates(8820);
    player->pause();
    EXPECT_FALSE(player->isPlaying());
    double at = player->currentTime();
    // 8820 frames at 44100 per second is 0.2 seconds.
    EXPECT_NEAR(at, 0.2, 0.02);
    EXPECT_LT(rms(renderWithUpdates(8820), 64, 8000), 1e-6);
    // While paused, rendering must not move the position at all.
    EXPECT_DOUBLE_EQ(player->currentTime(), at);
    player->play();
    std::vector<float> rest = renderWithUpdates(44100);
    // Resuming plays only what was left: 22050 - 8820 = 13230 frames.
    EXPECT_NEAR(audibleLength(rest), 22050 - 8820, 800);
}

TEST_F(AudioPlayerTest, StopKeepsTheTimeAndSettingTheTimeSeeks)
{
    player->play();
    renderWithUpdates(4410);
    player->stop();
    // 4410 frames rendered before stop is 0.1 seconds, and stop keeps it.
    EXPECT_NEAR(player->currentTime(), 0.1, 0.02);
    player->setCurrentTime(0.4);
    EXPECT_NEAR(player->currentTime(), 0.4, 1e-6);
    EXPECT_FALSE(player->isPlaying());
    player->play();
    std::vector<float> out = renderWithUpdates(22050);
    // Seeking to 0.4 of a 0.5 second file leaves 0.1 seconds, 4410 frames.
    EXPECT_NEAR(audibleLength(out), 4410, 800);
    player->setCurrentTime(99.0);
    // A time past the end is clamped to the duration, 0.5.
    EXPECT_NEAR(player->currentTime(), 0.5, 1e-6);
}

TEST_F(AudioPlayerTest, VolumeScalesTheOutputAndIgnoresTheEffectsGain)
{
    SoundEngine* effects = new SoundEngine();
    // Effects gain at zero must leave the music's level unchanged, which the full measurement
    // checks.
    effects->setMasterGain(0.0f); // the effects' listener does not reach the music
    player->setNumberOfLoops(-1);
    player->play();
    // Frames are rendered and discarded before each measurement so that it starts after the volume
    // in force has taken effect.
    renderWithUpdates(2205);
    double full = rms(renderWithUpdates(8820), 0, 8820);
    player->setVolume(0.5f);
    renderWithUpdates(2205);
    double half = rms(renderWithUpdates(8820), 0, 8820);
    ASSERT_GT(full, 0.2);
    EXPECT_NEAR(half / full, 0.5, 0.02);
    player->setVolume(3.0f);
    // Volumes above 1.0 are clamped to 1.0.
    EXPECT_FLOAT_EQ(player->volume(), 1.0f);
    effects->release();
}

TEST_F(AudioPlayerTest, SessionInterruptionPausesPlayingPlayersOnly)
{
    std::string error;
    // A second player that is never played must get no interruption callbacks.
    AudioPlayer* idle = AudioPlayer::open(path, &error);
    RecordingDelegate idleDelegate;
    idle->setDelegate(&idleDelegate);
    player->play();
    AudioSession::sharedInstance()->beginInterruption();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(delegate.begun, 1);
    EXPECT_EQ(idleDelegate.begun, 0);
    AudioSession::sharedInstance()->endInterruption();
    EXPECT_EQ(delegate.ended, 1);
    EXPECT_EQ(idleDelegate.ended, 0);
    // Ending the interruption leaves the player paused.
    EXPECT_FALSE(player->isPlaying()); // the delegate decides whether to play again
    idle->release();
}

TEST_F(AudioPlayerTest, SchedulerDrivesTheUpdates)
{
    auto* scheduler = new engine::Scheduler();
    AudioPlayer::attachToScheduler(scheduler);
    player->play();
    // Sixty steps of 735 frames render 44100 frames, one second at 1/60 per step, twice the file's
    // length, so the finish must arrive through the scheduler's updates alone.
    for (int frame = 0; frame < 60; ++frame) {
        render(735);
        scheduler->update(1.0f / 60.0f);
    }
    EXPECT_EQ(delegate.finished, 1);
    // Detached before the scheduler is released.
    AudioPlayer::attachToScheduler(nullptr);
    scheduler->release();
}

TEST_F(AudioPlayerTest, KeepsPlayingWhenNoFrameRefillsIt)
{
    // Four seconds of music, four times what the queue holds, with no per-frame update at all:
    // after each quarter second the mixer plays, the refill thread alone tops the queue up.
    ToneShape tone;
    tone.frames = 4 * 44100;
    tone.channels = 2;
    tone.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    std::string error;
    AudioPlayer* longer = AudioPlayer::open(writeTone(tempDir() + "/long.ogg", tone), &error);
    ASSERT_NE(longer, nullptr) << error;
    RecordingDelegate longDelegate;
    longer->setDelegate(&longDelegate);
    ASSERT_TRUE(longer->play());
    constexpr int kQuarter = 11025;
    // Sixteen quarters of 11025 frames cover 176400 frames, the whole four-second file, and each
    // must be loud.
    for (int quarter = 0; quarter < 16; ++quarter) {
        std::vector<float> out = render(kQuarter);
        EXPECT_GT(rms(out, 0, kQuarter), 0.2) << "silent in quarter " << quarter;
        // Two passes: the second began after this quarter was mixed.
        ASSERT_TRUE(AudioPlayer::waitForRefillPasses(2, 20.0)) << "no refill after quarter " << quarter;
    }
    // Frames 441 to 4409 of the render after the end must be silent.
    EXPECT_LT(rms(render(4410), 441, 3969), 1e-6);
    ASSERT_TRUE(AudioPlayer::waitForRefillPasses(2, 20.0));
    // The end was noticed off the frame loop; the delegate still hears of it only from update().
    EXPECT_FALSE(longer->isPlaying());
    EXPECT_EQ(longDelegate.finished, 0);
    AudioPlayer::update();
    EXPECT_EQ(longDelegate.finished, 1);
    EXPECT_TRUE(longDelegate.lastSuccess);
    longer->release();
}

TEST(AudioPlayerOpenTest, UnreadableFilesGiveNoPlayer)
{
    std::string dir = tempDir();
    writeBytes(dir + "/junk.mp3", std::vector<unsigned char>(512, 0x11));
    ToneShape tone;
    tone.channels = 4;
    tone.frames = 100;
    writeTone(dir + "/four.wav", tone);
    // A missing file, a file of junk bytes and a four-channel WAV must each give no player and a
    // non-empty error.
    for (const std::string& name : {dir + "/absent.ogg", dir + "/junk.mp3", dir + "/four.wav"}) {
        std::string error;
        EXPECT_EQ(AudioPlayer::open(name, &error), nullptr) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

} // namespace
