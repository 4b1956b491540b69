/*
 * Drives the audio manager over a loopback output. It checks how the mode picks the session
 * category and whether background music may play, and how the music and second channels load,
 * play, pause, mute and disable. It also checks how interruptions, resign and return notices, and
 * asynchronous creation change the manager's state. The manager is a shared instance made by the
 * first sharedManager call and discarded by end() after each test. The audio session is a shared
 * singleton whose flags tests set and sometimes reset. Sound is judged by rendering frames and
 * measuring their level.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "engine/audio/AudioManager.h"
#include "engine/audio/AudioPlayer.h"
#include "engine/audio/AudioSession.h"
#include "engine/audio/PlatformNotificationCenter.h"
#include "engine/audio/SoundEngine.h"
#include "engine/audio/platform/SimpleAudioEngine.h"
#include "tests/engine/audio/AudioTestSupport.h"

using namespace audio;
using namespace audio_test;

namespace {

// Counts the calls made through the manager's completion hook.
class CompletionListener : public engine::Ref
{
public:
    void musicDone() { ++calls; }
    int calls = 0;
};

class AudioManagerTest : public LoopbackTest
{
protected:
    void SetUp() override
    {
        LoopbackTest::SetUp();
        ToneShape tone;
        tone.frames = 22050;
        // Two tone files of 22050 frames each; the second uses another frequency, so it differs in
        // content as well as path.
        music = writeTone(tempDir() + "/music.wav", tone);
        tone.frequency = 300.0;
        otherMusic = writeTone(tempDir() + "/other.wav", tone);
    }
    // end() discards the shared manager, so each test starts again from the uninitialised state
    // that the first test checks.
    void TearDown() override { AudioManager::end(); }

    AudioManager* manager()
    {
        AudioManager* m = AudioManager::sharedManager();
        // Each access checks that the sound engine is working, so a test fails at once if it is
        // not.
        EXPECT_TRUE(m->soundEngine()->functioning());
        return m;
    }

    std::string music, otherMusic;
};

TEST_F(AudioManagerTest, CreatedOnceInModeTwoAndAnnounced)
{
    // Counts announcements; two sharedManager calls must yield exactly one, showing that creation
    // happens only on the first.
    int announced = 0;
    int token = PlatformNotificationCenter::defaultCenter().addObserver(kAudioN_AudioManagerInitialised,
                                                                        [&] { ++announced; });
    EXPECT_EQ(AudioManager::sharedManagerState(), kAudioManagerStateUninitialised);
    AudioManager* m = manager();
    EXPECT_EQ(AudioManager::sharedManager(), m);
    EXPECT_EQ(AudioManager::sharedManagerState(), kAudioManagerStateInitialised);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(m->mode(), kAudioManagerModeAuto);
    // Channel 0 is the background-music channel and channel 1 a plain one; channel 2 returns null,
    // so only these two exist.
    EXPECT_EQ(m->backgroundMusic(), m->audioSourceForChannel(0));
    EXPECT_TRUE(m->backgroundMusic()->backgroundMusic());
    EXPECT_FALSE(m->audioSourceForChannel(1)->backgroundMusic());
    EXPECT_EQ(m->audioSourceForChannel(2), nullptr);
    EXPECT_FALSE(m->audioSessionActive()); // not activated at creation
    PlatformNotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(AudioManagerTest, ModeTwoWithOtherAudioPlayingIsAmbientAndNeverStartsMusic)
{
    // Set before creation, so the first category choice already sees other audio: music is then
    // not permitted, and play requests start nothing, even through pause and resume.
    AudioSession::sharedInstance()->setOtherAudioPlaying(true);
    AudioManager* m = manager();
    EXPECT_EQ(m->audioSessionCategory(), AudioSession::kCategoryAmbient);
    EXPECT_FALSE(m->willPlayBackgroundMusic());
    m->playBackgroundMusic(music, true);
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    m->pauseBackgroundMusic();
    m->resumeBackgroundMusic();
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
}

struct ModeCase
{
    int mode;
    bool otherAudio;
    const char* category;
    bool music;
};

class AudioManagerModeTest : public AudioManagerTest, public ::testing::WithParamInterface<ModeCase>
{
};

TEST_P(AudioManagerModeTest, ModePicksCategoryAndMusicPermission)
{
    const ModeCase& c = GetParam();
    AudioManager* m = manager();
    // Other audio is flagged after creation, so category and permission come from setMode alone,
    // and the category is pushed to the session as well.
    AudioSession::sharedInstance()->setOtherAudioPlaying(c.otherAudio);
    m->setMode(c.mode);
    EXPECT_EQ(m->audioSessionCategory(), c.category);
    EXPECT_EQ(AudioSession::sharedInstance()->category(), c.category);
    EXPECT_EQ(m->willPlayBackgroundMusic(), c.music);
}

// Mode 0 gives ambient with no music even without other audio. Modes 2 and 7 choose by other
// audio: ambient without music when it plays, solo ambient with music otherwise. Modes 1 and 3
// permit music even with other audio, and mode 4 picks play-and-record.
INSTANTIATE_TEST_SUITE_P(
    Modes, AudioManagerModeTest,
    ::testing::Values(ModeCase{0, false, AudioSession::kCategoryAmbient, false},
                      ModeCase{1, true, AudioSession::kCategorySoloAmbient, true},
                      ModeCase{2, false, AudioSession::kCategorySoloAmbient, true},
                      ModeCase{2, true, AudioSession::kCategoryAmbient, false},
                      ModeCase{3, true, AudioSession::kCategoryPlayback, true},
                      ModeCase{4, false, AudioSession::kCategoryPlayAndRecord, true},
                      ModeCase{7, true, AudioSession::kCategoryAmbient, false},
                      ModeCase{7, false, AudioSession::kCategorySoloAmbient, true}));

TEST_F(AudioManagerTest, ConfiguredModeIsUsedAtCreation)
{
    // configure() before the first sharedManager call sets the mode the manager is created with.
    AudioManager::configure(kAudioManagerModePlayback);
    AudioManager* m = manager();
    EXPECT_EQ(m->mode(), kAudioManagerModePlayback);
    EXPECT_EQ(m->audioSessionCategory(), AudioSession::kCategoryPlayback);
}

TEST_F(AudioManagerTest, RefusedCategoryKeepsThePreviousOne)
{
    AudioManager* m = manager();
    // With the session refusing, both setMode and a direct category request leave the category set
    // at creation. The flag is cleared afterwards because the session is shared.
    AudioSession::sharedInstance()->setRefusesCategory(true);
    m->setMode(kAudioManagerModePlayback);
    EXPECT_EQ(m->audioSessionCategory(), AudioSession::kCategorySoloAmbient);
    EXPECT_FALSE(m->audioSessionSetCategory(AudioSession::kCategoryAmbient));
    AudioSession::sharedInstance()->setRefusesCategory(false);
}

TEST_F(AudioManagerTest, LoopFlagSetsTheLoopCount)
{
    AudioManager* m = manager();
    m->playBackgroundMusic(music, true);
    // Looping maps to -1 loops and a single play to 0, on the channel and its player alike.
    EXPECT_EQ(m->backgroundMusic()->numberOfLoops(), -1);
    EXPECT_EQ(m->backgroundMusic()->audioSourcePlayer()->numberOfLoops(), -1);
    m->playBackgroundMusic(music, false);
    EXPECT_EQ(m->backgroundMusic()->numberOfLoops(), 0);
    EXPECT_EQ(m->backgroundMusic()->audioSourcePlayer()->numberOfLoops(), 0);
}

TEST_F(AudioManagerTest, LoopingMusicKeepsPlayingAndIsHeard)
{
    AudioManager* m = manager();
    m->playBackgroundMusic(music, true);
    EXPECT_TRUE(m->isBackgroundMusicPlaying());
    // Two seconds of 44100 frames each, far beyond the half-second file, so still playing means
    // the loop took effect.
    std::vector<float> out = renderWithUpdates(44100 * 2);
    EXPECT_TRUE(m->isBackgroundMusicPlaying());
    EXPECT_GT(rms(out, 44100, 44100), 0.2);
}

TEST_F(AudioManagerTest, MusicThatEndsCallsTheCompletionListenerOnUpdate)
{
    AudioManager* m = manager();
    CompletionListener listener;
    m->setBackgroundMusicCompletionListener(&listener, static_cast<MusicCompletionSelector>(&CompletionListener::musicDone));
    m->playBackgroundMusic(music, false);
    // One second runs past the half-second end of the file, yet the listener stays uncalled until
    // AudioPlayer::update runs, so completion is delivered only from that update.
    render(44100);
    EXPECT_EQ(listener.calls, 0);
    AudioPlayer::update();
    EXPECT_EQ(listener.calls, 1);
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
}

TEST_F(AudioManagerTest, PauseAndResume)
{
    AudioManager* m = manager();
    m->playBackgroundMusic(music, true);
    renderWithUpdates(4410);
    m->pauseBackgroundMusic();
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    EXPECT_TRUE(m->backgroundMusic()->paused());
    EXPECT_LT(rms(renderWithUpdates(4410), 64, 4000), 1e-6);
    m->resumeBackgroundMusic();
    EXPECT_TRUE(m->isBackgroundMusicPlaying());
    EXPECT_GT(rms(renderWithUpdates(4410), 0, 4410), 0.2);
}

TEST_F(AudioManagerTest, ResumeAfterStopDoesNothing)
{
    AudioManager* m = manager();
    LongAudioSource* channel = m->backgroundMusic();
    m->playBackgroundMusic(music, true);
    // Stop differs from pause: neither the channel's own resume nor the manager's restarts it.
    m->stopBackgroundMusic();
    EXPECT_TRUE(channel->stopped());
    channel->resume();
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    m->resumeBackgroundMusic();
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    EXPECT_LT(rms(renderWithUpdates(4410), 0, 4410), 1e-6);
    // After a pause it plays.
    channel->play();
    channel->pause();
    channel->resume();
    EXPECT_TRUE(m->isBackgroundMusicPlaying());
}

TEST_F(AudioManagerTest, MutedPlayLoadsWithoutStartingAndResumeDoesNothing)
{
    AudioManager* m = manager();
    // Muting before play still loads the player and file path but starts nothing. Resume stays
    // refused until mute is lifted, after which the manager's resume starts the music.
    m->setMute(true);
    EXPECT_TRUE(m->soundEngine()->mute());
    m->playBackgroundMusic(music, true);
    ASSERT_NE(m->backgroundMusic()->audioSourcePlayer(), nullptr);
    EXPECT_EQ(m->backgroundMusic()->audioSourceFilePath(), music);
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    m->pauseBackgroundMusic();
    m->resumeBackgroundMusic();
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    m->setMute(false);
    m->resumeBackgroundMusic();
    EXPECT_TRUE(m->isBackgroundMusicPlaying());
}

TEST_F(AudioManagerTest, MutedChannelStaysSilentWhilePlaying)
{
    AudioManager* m = manager();
    m->playBackgroundMusic(music, true);
    m->setMute(true);
    // A rewind while muted must not bring sound back; 8820 frames are 0.2 s of expected silence.
    m->rewindBackgroundMusic();
    EXPECT_LT(rms(renderWithUpdates(8820), 0, 8820), 1e-6);
    m->setMute(false);
    // The first 1024 frames after unmuting are rendered and discarded before the level is
    // measured.
    renderWithUpdates(1024);
    EXPECT_GT(rms(renderWithUpdates(4410), 0, 4410), 0.2);
}

TEST_F(AudioManagerTest, LoadingTheSameFilePlaysItFromTheStart)
{
    AudioManager* m = manager();
    m->playBackgroundMusic(music, false);
    AudioPlayer* player = m->backgroundMusic()->audioSourcePlayer();
    // After 0.2 s of play, loading the same path again keeps the player and restarts it near 0
    // rather than reloading.
    renderWithUpdates(8820);
    m->playBackgroundMusic(music, false);
    EXPECT_EQ(m->backgroundMusic()->audioSourcePlayer(), player);
    EXPECT_LT(player->currentTime(), 0.02);
    EXPECT_TRUE(m->isBackgroundMusicPlaying());
    // Another file replaces the player.
    m->playBackgroundMusic(otherMusic, false);
    EXPECT_NE(m->backgroundMusic()->audioSourcePlayer(), nullptr);
    EXPECT_EQ(m->backgroundMusic()->audioSourceFilePath(), otherMusic);
}

class FileChangeRecorder : public LongAudioSourceDelegate
{
public:
    // Records each channel whose file changed, so the test can count the notices.
    void cdAudioSourceFileDidChange(LongAudioSource* audioSource) override { changed.push_back(audioSource); }
    std::vector<LongAudioSource*> changed;
};

TEST_F(AudioManagerTest, SecondChannelLoadsTellsItsDelegateAndFollowsTheManager)
{
    AudioManager* m = manager();
    LongAudioSource* second = m->audioSourceForChannel(kAudioManagerChannelSecond);
    FileChangeRecorder recorder;
    second->setDelegate(&recorder);

    EXPECT_EQ(m->audioSourceLoad(otherMusic, kAudioManagerChannelSecond), second);
    // Channel 5 does not exist, so the load returns null and sends no notice.
    EXPECT_EQ(m->audioSourceLoad(otherMusic, 5), nullptr);
    ASSERT_EQ(recorder.changed.size(), 1u);
    EXPECT_EQ(recorder.changed[0], second);
    // After loading, state is 1 and the channel is silent, since loading alone starts nothing.
    EXPECT_EQ(second->state(), 1);
    EXPECT_FALSE(second->isPlaying());
    // The same file again keeps its player and announces no change; a missing one none either.
    AudioPlayer* player = second->audioSourcePlayer();
    m->audioSourceLoad(otherMusic, kAudioManagerChannelSecond);
    EXPECT_EQ(second->audioSourcePlayer(), player);
    EXPECT_EQ(recorder.changed.size(), 1u);

    second->setVolume(0.5f);
    second->play();
    m->setMute(true);
    EXPECT_TRUE(second->mute());
    // Muting sets the player's volume to 0 while the channel keeps its own 0.5, which comes back
    // on unmute.
    EXPECT_FLOAT_EQ(second->audioSourcePlayer()->volume(), 0.0f);
    m->setMute(false);
    EXPECT_FLOAT_EQ(second->audioSourcePlayer()->volume(), 0.5f);
    // Disabling the manager reaches the second channel too and stops it.
    m->setEnabled(false);
    EXPECT_FALSE(second->enabled());
    EXPECT_FALSE(second->isPlaying());
    m->setEnabled(true);
    EXPECT_TRUE(second->enabled());

    // A missing file drops the player to null, yet the delegate hears nothing.
    m->audioSourceLoad(music + ".missing", kAudioManagerChannelSecond);
    EXPECT_EQ(second->audioSourcePlayer(), nullptr);
    EXPECT_EQ(recorder.changed.size(), 1u);
    // The recorder lives on this test's stack while the channel belongs to the shared manager, so
    // the delegate is cleared before the recorder goes away.
    second->setDelegate(nullptr);
}

TEST_F(AudioManagerTest, PreloadedMusicWaitsAndTheOneArgumentPlayLoops)
{
    AudioManager* m = manager();
    // Preloading attaches the player and file path but leaves the channel silent.
    m->preloadBackgroundMusic(music);
    ASSERT_NE(m->backgroundMusic()->audioSourcePlayer(), nullptr);
    EXPECT_EQ(m->backgroundMusic()->audioSourceFilePath(), music);
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    EXPECT_LT(rms(renderWithUpdates(4410), 0, 4410), 1e-6);

    platform::SimpleAudioEngine* engineSide = platform::SimpleAudioEngine::sharedEngine();
    // The platform engine works on the same background channel: its one-argument play loops with
    // -1, and its pause shows on that channel.
    engineSide->playBackgroundMusic(music);
    EXPECT_EQ(m->backgroundMusic()->numberOfLoops(), -1);
    EXPECT_TRUE(engineSide->isBackgroundMusicPlaying());
    EXPECT_TRUE(engineSide->willPlayBackgroundMusic());
    engineSide->pauseBackgroundMusic();
    EXPECT_TRUE(m->backgroundMusic()->paused());
    engineSide->resumeBackgroundMusic();
    EXPECT_TRUE(engineSide->isBackgroundMusicPlaying());
    engineSide->stopBackgroundMusic();
    EXPECT_FALSE(engineSide->isBackgroundMusicPlaying());
    // Rewinding after a stop starts the music again.
    engineSide->rewindBackgroundMusic();
    EXPECT_TRUE(engineSide->isBackgroundMusicPlaying());
    // Releases the platform engine's shared instance made above.
    platform::SimpleAudioEngine::end();
}

TEST_F(AudioManagerTest, MissingMusicLeavesTheChannelInert)
{
    AudioManager* m = manager();
    // A missing file leaves no player and state 1, and each later call is accepted without
    // starting anything.
    m->playBackgroundMusic(music + ".missing", true);
    EXPECT_EQ(m->backgroundMusic()->audioSourcePlayer(), nullptr);
    EXPECT_EQ(m->backgroundMusic()->state(), 1);
    m->pauseBackgroundMusic();
    m->resumeBackgroundMusic();
    m->rewindBackgroundMusic();
    m->stopBackgroundMusic();
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
}

TEST_F(AudioManagerTest, DisablingAChannelLeavesItSilentAtItsStart)
{
    AudioManager* m = manager();
    m->playBackgroundMusic(music, true);
    renderWithUpdates(8820);
    // Disabling the engine after 0.2 s of play stops the music and puts its position back to 0.
    m->setEnabled(false);
    EXPECT_FALSE(m->soundEngine()->enabled());
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    EXPECT_DOUBLE_EQ(m->backgroundMusic()->audioSourcePlayer()->currentTime(), 0.0);
    m->backgroundMusic()->play(); // a disabled channel refuses to play
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    EXPECT_LT(rms(renderWithUpdates(4410), 0, 4410), 1e-6);
}

TEST_F(AudioManagerTest, InjectedInterruptionClearsAndRestoresTheContext)
{
    AudioManager* m = manager();
    ALCcontext* context = m->soundEngine()->openALContext();
    ASSERT_EQ(alcGetCurrentContext(), context);
    // The session is made active first, so the checks below can see the interruption deactivate it
    // and its end reactivate it.
    m->audioSessionSetActive(true);
    m->playBackgroundMusic(music, true);

    // Beginning an interruption releases the current context, deactivates the session and stops
    // the music; ending it restores that same context.
    AudioSession::sharedInstance()->beginInterruption();
    EXPECT_TRUE(m->interrupted());
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    EXPECT_FALSE(AudioSession::sharedInstance()->isActive());
    EXPECT_FALSE(m->isBackgroundMusicPlaying());

    AudioSession::sharedInstance()->endInterruption();
    EXPECT_FALSE(m->interrupted());
    EXPECT_EQ(alcGetCurrentContext(), context);
    EXPECT_TRUE(AudioSession::sharedInstance()->isActive());
    // The music channel plays again once the interruption ends.
    EXPECT_TRUE(m->isBackgroundMusicPlaying());
}

TEST_F(AudioManagerTest, MusicNotPermittedStaysQuietAfterAnInterruption)
{
    AudioManager* m = manager();
    m->playBackgroundMusic(music, true);
    AudioSession::sharedInstance()->beginInterruption();
    AudioSession::sharedInstance()->setOtherAudioPlaying(true);
    // Between begin and end, other audio appears and the mode becomes ambient, so on resumption
    // music is no longer permitted and stays off.
    m->setMode(kAudioManagerModeAmbient);
    AudioSession::sharedInstance()->endInterruption();
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
}

TEST_F(AudioManagerTest, EffectPlayedWhileInterruptedRepairsTheContext)
{
    AudioManager* m = manager();
    SoundEngine* engine = m->soundEngine();
    // 8820 bytes of mono 16-bit are 4410 frames, 0.1 s at 44100 Hz, loaded into buffer 0.
    std::vector<unsigned char> data(8820, 0x40);
    ASSERT_TRUE(engine->loadBufferFromData(0, data.data(), AL_FORMAT_MONO16, 8820, 44100));
    // Calling the interruption handler directly clears the context without any session event.
    m->audioSessionInterrupted();
    ASSERT_EQ(alcGetCurrentContext(), nullptr);
    // The failed start posts the bad-context notice and the manager resumes the session.
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, false), kAudioNoSource);
    EXPECT_FALSE(m->interrupted());
    EXPECT_EQ(alcGetCurrentContext(), engine->openALContext());
    // After the repair, a second start gets a source.
    EXPECT_NE(engine->playSound(0, 0, 1, 0, 1, false), kAudioNoSource);
}

TEST_F(AudioManagerTest, ResumptionRetriesARefusedActivation)
{
    AudioManager* m = manager();
    m->audioSessionInterrupted();
    AudioSession* session = AudioSession::sharedInstance();
    int before = session->activationRequests();
    // One refused activation makes resumption ask twice: the refused request and then a granted
    // retry.
    session->setActivationFailures(1);
    m->audioSessionResumed();
    EXPECT_EQ(session->activationRequests() - before, 2);
    EXPECT_TRUE(m->audioSessionActive());
    // Resuming when not interrupted does nothing.
    m->audioSessionResumed();
    EXPECT_EQ(session->activationRequests() - before, 2);
}

TEST_F(AudioManagerTest, DeviceIsMutedWhenTheRouteIsEmpty)
{
    AudioManager* m = manager();
    EXPECT_FALSE(m->isDeviceMuted());
    // An empty route counts as a muted device; the route is set back afterwards because the
    // session is shared.
    AudioSession::sharedInstance()->setAudioRoute("");
    EXPECT_TRUE(m->isDeviceMuted());
    AudioSession::sharedInstance()->setAudioRoute("Speaker");
}

TEST_F(AudioManagerTest, ResignStopResumesWhatWasPlayingOnReturn)
{
    AudioManager* m = manager();
    // The second argument makes the manager observe the platform's resign and return notices; with
    // false they are ignored.
    m->setResignBehavior(kAudioManagerResignStopAndResume, true);
    m->playBackgroundMusic(music, true);
    renderWithUpdates(4410);
    PlatformNotificationCenter::defaultCenter().postNotification(kApplicationWillResignActiveNotification);
    EXPECT_TRUE(m->resigned());
    // On resign the category drops to ambient, and playing music stops and is marked as paused by
    // the system. Channel 1 was not playing, so it is not marked.
    EXPECT_EQ(m->audioSessionCategory(), AudioSession::kCategoryAmbient);
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    EXPECT_TRUE(m->backgroundMusic()->systemPaused());
    EXPECT_FALSE(m->audioSourceForChannel(1)->systemPaused());

    PlatformNotificationCenter::defaultCenter().postNotification(kApplicationDidBecomeActiveNotification);
    EXPECT_FALSE(m->resigned());
    EXPECT_EQ(m->audioSessionCategory(), AudioSession::kCategorySoloAmbient);
    EXPECT_TRUE(m->isBackgroundMusicPlaying());
    EXPECT_FALSE(m->backgroundMusic()->systemPaused());
    // 4410 frames, 0.1 s, played before the resign, so a position above 0.05 s shows the music
    // resumed where it stopped rather than from the start.
    EXPECT_GT(m->backgroundMusic()->audioSourcePlayer()->currentTime(), 0.05);
}

TEST_F(AudioManagerTest, ReturnReappliesTheModeAndResumesOnlyWhenMusicIsPermitted)
{
    AudioManager* m = manager();
    m->setResignBehavior(kAudioManagerResignStopAndResume, false);
    m->playBackgroundMusic(music, true);
    AudioSession::sharedInstance()->setOtherAudioPlaying(true);
    // Not resigned: the return changes nothing, not even the category.
    m->applicationDidBecomeActive();
    EXPECT_EQ(m->audioSessionCategory(), AudioSession::kCategorySoloAmbient);
    EXPECT_TRUE(m->isBackgroundMusicPlaying());

    m->applicationWillResignActive();
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    // Other audio now plays: mode 2 picks ambient on return and the music stays off.
    m->applicationDidBecomeActive();
    EXPECT_FALSE(m->resigned());
    EXPECT_EQ(m->audioSessionCategory(), AudioSession::kCategoryAmbient);
    EXPECT_FALSE(m->willPlayBackgroundMusic());
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    // The system pause mark stays set, because music is forbidden under the reapplied mode.
    EXPECT_TRUE(m->backgroundMusic()->systemPaused());
    AudioSession::sharedInstance()->setOtherAudioPlaying(false);
}

TEST_F(AudioManagerTest, ResignStopDoesNotResume)
{
    AudioManager* m = manager();
    // kAudioManagerResignStop stops on resign and does not resume on return.
    m->setResignBehavior(kAudioManagerResignStop, false);
    m->playBackgroundMusic(music, true);
    // Not observing: a posted notice changes nothing.
    PlatformNotificationCenter::defaultCenter().postNotification(kApplicationWillResignActiveNotification);
    EXPECT_TRUE(m->isBackgroundMusicPlaying());
    m->applicationWillResignActive();
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
    m->applicationDidBecomeActive();
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
}

TEST_F(AudioManagerTest, ResignDoNothingKeepsPlaying)
{
    AudioManager* m = manager();
    m->playBackgroundMusic(music, true);
    // With the default behavior the music survives resign and return; only termination stops it.
    m->applicationWillResignActive();
    EXPECT_TRUE(m->isBackgroundMusicPlaying());
    m->applicationDidBecomeActive();
    EXPECT_TRUE(m->isBackgroundMusicPlaying());
    m->applicationWillTerminate();
    EXPECT_FALSE(m->isBackgroundMusicPlaying());
}

TEST_F(AudioManagerTest, AsynchronousCreationRunsOnceOffTheMainThread)
{
    // The announcement comes from the thread that made the manager; a second one would throw.
    std::promise<std::thread::id> creator;
    // A promise accepts one value, so a second announcement would make set_value throw.
    std::future<std::thread::id> made = creator.get_future();
    const int token = PlatformNotificationCenter::defaultCenter().addObserver(
        kAudioN_AudioManagerInitialised, [&creator] { creator.set_value(std::this_thread::get_id()); });
    AudioManager::initAsynchronously(kAudioManagerModeSoloAmbient);
    // A second call while creation is under way is ignored, so the playback mode never applies.
    AudioManager::initAsynchronously(kAudioManagerModePlayback); // ignored: already under way

    // get() blocks until the announcement. The checks then confirm it came from another thread and
    // that state and mode are already set.
    EXPECT_NE(made.get(), std::this_thread::get_id());
    EXPECT_EQ(AudioManager::sharedManagerState(), kAudioManagerStateInitialised);
    EXPECT_EQ(AudioManager::sharedManager()->mode(), kAudioManagerModeSoloAmbient);
    AudioManager::end();
    PlatformNotificationCenter::defaultCenter().removeObserver(token);
}

} // namespace
