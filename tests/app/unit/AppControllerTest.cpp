/*
 * Drives the whole game through AppController in headless runs and checks what a launch, the run
 * loop, the lifecycle calls and shutdown leave behind: settings on disk, the director's view and
 * frame counts, notifications, sound, sprite sheets, services, the chosen language and the
 * messages shown when a start or a save fails. Most tests build a controller from the fixture's
 * options, which point at a temporary home and the game's bundle, and then advance frames by hand
 * through the shared RunLoop. UserDefault, LocalizedStrings, AdMgr, the locale override and
 * environment variables outlive a controller. Tests that launch more than once therefore destroy
 * or reset them between launches, so that the next launch reads from the disk or the environment
 * afresh.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <cerrno>
#include <iterator>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/AppController.h"
#include "game/achievements/AchievementBoard.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/audio/AudioManager.h"
#include "engine/audio/BufferManager.h"
#include "engine/audio/AudioPlayer.h"
#include "engine/audio/platform/SimpleAudioEngine.h"
#include "engine/director/Console.h"
#include "engine/2d/Scene.h"
#include "engine/director/Director.h"
#include "engine/base/GLCalls.h"
#include "engine/base/NotificationCenter.h"
#include "engine/base/FileUtils.h"
#include "engine/base/RegularFile.h"
#include "engine/base/UserDefault.h"
#include "engine/platform/DirectorCaller.h"
#include "engine/platform/GLView.h"
#include "engine/platform/Alert.h"
#include "engine/platform/Application.h"
#include "engine/platform/FileUtilsLinux.h"
#include "engine/platform/Locale.h"
#include "engine/platform/MainScreen.h"
#include "engine/platform/RunLoop.h"
#include "game/play/GameRandom.h"
#include "game/state/LocalizedStrings.h"
#include "game/state/SingletonState.h"
#include "game/screens/TitleMenu.h"
#include "engine/platform/ES2Renderer.h"
#include "engine/platform/PlatformView.h"
#include "services/AdMgr.h"
#include "services/BridgeReceiver.h"
#include "services/LocalNotifications.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Reports whether stat succeeds on the path. Any stat failure, whether the file is missing or
// cannot be reached, counts as absent.
bool exists(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0;
}

// Derives from engine::Ref so that onNote can be registered as a notification observer through
// callfuncO_selector. The posted object is ignored; only the number of calls matters. Every test
// that registers a counter removes it before the counter, which lives on the stack, goes out of
// scope.
class NoteCounter : public engine::Ref
{
public:
    int count = 0;
    void onNote(engine::Ref*) { ++count; }
};

class AppControllerTest : public ::testing::Test
{
protected:
    // Every test starts headless, with a home directory from the test environment and the real
    // bundle. Tests change these options before building their controller.
    void SetUp() override
    {
        auto& env = engine_test::TestEnvironment::instance();
        options.headless = true;
        options.home = env.makeTempDir("home");
        // The start stops on a bundle without the files the game cannot run without.
        options.resources = LINEHEROES_BUNDLE_DIR;
        // No broker is started or reached from these runs.
        setenv("LINEHEROES_GAME_NETWORK", "none", 1);
    }
    // Language tests set a locale override. Clearing it here keeps a later test from starting in
    // their language.
    void TearDown() override { engine::PreferredLocale::setOverride(""); }

    // Reads the launch counter, which defaults to 0 when absent, and then drops the UserDefault
    // instance. The next controller then loads the store from the file rather than reusing this
    // instance's cached values.
    int launchCount()
    {
        int count = engine::UserDefault::getInstance()->getIntegerForKey("STARTAPP_COUNT", 0);
        engine::UserDefault::destroyInstance();
        return count;
    }

    AppOptions options;
};

TEST_F(AppControllerTest, HeadlessRunCountsEachLaunchAndWritesTheLastFrame)
{
    // Limits the run: run() returns 0 after ten frames, and the screenshot is written from the
    // last of them.
    options.frames = 10;
    options.screenshot = options.home + "/shot.png";
    {
        // The inner scope destroys the controller before the checks, so whatever shutdown writes
        // is on disk when the file and the counter are read.
        AppController controller(options);
        EXPECT_EQ(controller.run(), 0);
    }
    EXPECT_TRUE(exists(options.screenshot));
    EXPECT_EQ(launchCount(), 1) << "a first launch reads 0 and stores 1";

    {
        // A second launch with the same home reads the stored 1 and stores 2. This shows the
        // counter persists between controllers rather than being kept in memory.
        AppController controller(options);
        EXPECT_EQ(controller.run(), 0);
    }
    EXPECT_EQ(launchCount(), 2);
}

TEST_F(AppControllerTest, LifecycleNotifiesStopsAndRestartsTheFrames)
{
    AppController controller(options);
    ASSERT_TRUE(controller.launch());
    NoteCounter counter;
    engine::__NotificationCenter::getInstance()->addObserver(
        &counter, callfuncO_selector(NoteCounter::onNote), "TO_BACKGROUND_CALLBACK_NOTIFICATION", nullptr);

    auto* director = static_cast<engine::DisplayLinkDirector*>(engine::Director::getInstance());
    engine::RunLoop* loop = engine::RunLoop::getInstance();
    // Three refreshes with the animation running, so the stopped state seen after hidden() comes
    // from hidden() itself.
    loop->step(3);
    EXPECT_FALSE(director->isAnimationStopped());

    // Going to the background posts the notification once, stops the animation and writes the
    // settings file, all before hidden() returns.
    controller.lifecycle().hidden();
    EXPECT_EQ(counter.count, 1) << "resigning active tells the game";
    EXPECT_TRUE(director->isAnimationStopped());
    EXPECT_TRUE(exists(options.home + "/UserDefaults.plist")) << "settings reach the disk on the way out";
    // The frame count taken here must not move over five more refreshes. That proves the loop
    // draws nothing while the app is in the background.
    unsigned frames = director->getTotalFrames();
    loop->step(5);
    EXPECT_EQ(director->getTotalFrames(), frames);

    // restored() restarts the animation at once, and the next refreshes draw frames again.
    controller.lifecycle().restored();
    EXPECT_FALSE(director->isAnimationStopped());
    loop->step(3);
    EXPECT_GT(director->getTotalFrames(), frames);

    engine::__NotificationCenter::getInstance()->removeObserver(&counter, "TO_BACKGROUND_CALLBACK_NOTIFICATION");
}

// What the store file holds now, read from the disk beside the live store.
engine::ValueMap storedOnDisk()
{
    const std::string path = engine::UserDefault::getInstance()->getStorePath();
    // The store is only asked for its path. The values come from the file through FileUtils, so
    // unflushed changes in memory do not show.
    return engine::FileUtils::getInstance()->getValueMapFromFile(path);
}

TEST_F(AppControllerTest, ProgressReachesTheDiskOnEveryWayOut)
{
    // Each way of leaving gets a name for failure messages and a function that leaves through the
    // controller it is given.
    struct Way
    {
        const char* name;
        void (*leave)(std::unique_ptr<AppController>&);
    };
    const Way ways[] = {
        {"background", [](std::unique_ptr<AppController>& c) { c->lifecycle().hidden(); }},
        {"terminate", [](std::unique_ptr<AppController>& c) { c->lifecycle().quit(); }},
        {"exit", [](std::unique_ptr<AppController>& c) { c.reset(); }},
    };
    // Bumped once per pass so that each pass writes values the previous one did not. The passes
    // write best 21.5 with hero 1, then 22.5 with 2, then 23.5 with 3.
    int hero = 0;
    for (const Way& way : ways) {
        auto controller = std::make_unique<AppController>(options);
        ASSERT_TRUE(controller->launch()) << way.name;
        engine::RunLoop::getInstance()->step(2);
        const double best = 20.5 + ++hero;
        engine::UserDefault* settings = engine::UserDefault::getInstance();
        settings->setDoubleForKey("Korvanth.Easy", best);
        settings->setIntegerForKey("KUserLikeHero", hero);
        // Nothing has written them yet (no frame has run since).
        engine::ValueMap disk = storedOnDisk();
        // Before leaving, the file either lacks the key or still holds the previous pass's hero,
        // never this one. A value found after leaving is therefore written by the leave itself.
        EXPECT_TRUE(disk.count("KUserLikeHero") == 0 || disk.at("KUserLikeHero").asInt() != hero) << way.name;

        way.leave(controller);
        disk = storedOnDisk();
        // Missing keys are read as 0.0 and -1. Neither value can equal what was written, so a
        // missing write shows as a plain mismatch.
        EXPECT_EQ(disk.count("Korvanth.Easy") ? disk.at("Korvanth.Easy").asDouble() : 0.0, best) << way.name;
        EXPECT_EQ(disk.count("KUserLikeHero") ? disk.at("KUserLikeHero").asInt() : -1, hero) << way.name;
        controller.reset();
        // Drops the store so the next pass's controller loads the file as it stands.
        engine::UserDefault::destroyInstance();
    }
}

TEST_F(AppControllerTest, LaunchSetsUpTheGamesScreenSearchPathsAndFrameRate)
{
    // A 640 x 960 frame, taller in proportion than the design, so SHOW_ALL fits the height and
    // leaves side bars.
    options.width = 640;
    options.height = 960;
    AppController controller(options);
    ASSERT_TRUE(controller.launch());

    engine::Director* director = engine::Director::getInstance();
    engine::GLView* glview = director->getOpenGLView();
    ASSERT_NE(glview, nullptr);
    EXPECT_EQ(glview->getFrameSize().width, 640);
    EXPECT_EQ(glview->getResolutionPolicy(), engine::ResolutionPolicy::SHOW_ALL);
    // The whole 680 x 1136 design, scaled to the screen's height and centred on its width.
    EXPECT_EQ(glview->getDesignResolutionSize().height, 1136);
    EXPECT_EQ(glview->getDesignResolutionSize().width, 680);
    // With the scale 960 / 1136 ≈ 0.845, the design is about 574.6 pixels wide, so each side bar
    // is (640 − 574.6) / 2 ≈ 32.7 pixels and the viewport starts there.
    EXPECT_NEAR(glview->getViewPortRect().origin.x, (640 - 680 * 960.0f / 1136) / 2, 0.01f);
    EXPECT_NEAR(glview->getViewPortRect().origin.y, 0, 0.01f);

    // The order matters: lookups try sounds/, then cfgs/, then AdRes/, and finally the bundle
    // root, which is the empty entry.
    EXPECT_EQ(engine::FileUtils::getInstance()->getSearchPaths(),
              (std::vector<std::string>{"sounds/", "cfgs/", "AdRes/", ""}));
    EXPECT_FALSE(director->isDisplayStats());
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 60);
    ASSERT_TRUE(engine::DirectorCaller::hasSharedInstance());
    // An interval of 1 asks for a callback on each display refresh, matching the 1/60 s animation
    // interval checked above.
    EXPECT_EQ(engine::DirectorCaller::sharedDirectorCaller()->getInterval(), 1) << "a frame on every refresh";
    // The first refresh after the start has no elapsed time and draws nothing.
    engine::RunLoop::getInstance()->step(2);
    EXPECT_NE(director->getRunningScene(), nullptr) << "a scene runs from the first drawn frame";
}

// Starts without an AppController: the screen, the file roots and the stepped loop are set by
// hand, and the application delegate must make its own view.
TEST_F(AppControllerTest, StartUpWithoutAViewMakesOneOverTheWholeScreen)
{
    engine::MainScreen::Settings screen;
    screen.headless = true;
    screen.bounds = engine::Size(320, 480);
    // A 320 x 480 screen at scale 2 gives the 640 x 960 pixel frame checked below.
    screen.scale = 2.0f;
    engine::MainScreen::configure(screen);
    engine::FileUtilsLinux::setResourceRootOverride(options.resources);
    engine::FileUtilsLinux::setWritablePathOverride(options.home);
    engine::RunLoop* loop = engine::RunLoop::getInstance();
    // A stepped loop advances only when step() is called, so the test decides when each refresh
    // happens.
    loop->setStepped(true);

    engine::Director* director = engine::Director::getInstance();
    ASSERT_EQ(director->getOpenGLView(), nullptr);
    ASSERT_TRUE(engine::Application::getInstance()->applicationDidFinishLaunching());
    engine::GLView* glview = director->getOpenGLView();
    ASSERT_NE(glview, nullptr);
    EXPECT_TRUE(glview->isOpenGLReady());
    // The screen's pixels, showing the whole design.
    EXPECT_EQ(glview->getFrameSize().width, 640);
    EXPECT_EQ(glview->getFrameSize().height, 960);
    EXPECT_EQ(glview->getDesignResolutionSize().width, 680);
    EXPECT_EQ(glview->getDesignResolutionSize().height, 1136);

    // Taken down as the app's own shutdown does: the purge runs inside the next refresh.
    audio::AudioPlayer::attachToScheduler(nullptr);
    director->end();
    // This one refresh runs the purge that director->end() scheduled.
    loop->step(1);
    audio::platform::SimpleAudioEngine::end();
    // Destroying the loop and clearing both overrides keeps this hand-made setup from reaching
    // later tests.
    engine::RunLoop::destroyInstance();
    engine::FileUtilsLinux::setResourceRootOverride("");
    engine::FileUtilsLinux::setWritablePathOverride("");
}

TEST_F(AppControllerTest, TheGameOpensOnTheTitleAndKnowsItsRegion)
{
    options.resources = LINEHEROES_BUNDLE_DIR;
    options.lang = "en_US";
    // Set to true beforehand so the check below shows that launch computes the region from en_US,
    // not that the flag merely kept its default.
    SingletonState::getInstance()->isChinaRegion = true;
    AppController controller(options);
    ASSERT_TRUE(controller.launch());
    // Two refreshes, because the first after a start draws nothing.
    engine::RunLoop::getInstance()->step(2);
    engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
    ASSERT_NE(scene, nullptr);
    ASSERT_FALSE(scene->getChildren().empty());
    // The title is expected as the running scene's first child.
    EXPECT_NE(dynamic_cast<TitleMenu*>(scene->getChildren().at(0)), nullptr);
    EXPECT_FALSE(SingletonState::getInstance()->isChinaRegion);
}

TEST_F(AppControllerTest, EachLaunchSeedsTheGamesRandomDrawsFromTheClock)
{
    // Start from a known state: what an unseeded process would draw.
    GameRandom::seed(5489u);
    const double unseededUniform = GameRandom::uniform();
    const uint32_t unseededWord = GameRandom::next32();
    // Reseeded with the same value, so a launch that did not seed again would draw exactly the two
    // values recorded above.
    GameRandom::seed(5489u);

    AppController controller(options);
    ASSERT_TRUE(controller.launch());
    // Without a seed at launch every run would replay the same blocks and elections.
    EXPECT_NE(GameRandom::uniform(), unseededUniform);
    EXPECT_NE(GameRandom::next32(), unseededWord);
}

TEST_F(AppControllerTest, ReturningToTheForegroundGrantsAPendingRateOrFollowReward)
{
    AppController controller(options);
    ASSERT_TRUE(controller.launch());
    NoteCounter counter;
    engine::__NotificationCenter::getInstance()->addObserver(
        &counter, callfuncO_selector(NoteCounter::onNote), "GETHERO_CALLBACK_NOTIFICATION", nullptr);
    engine::UserDefault* defaults = engine::UserDefault::getInstance();
    // pending is the reward kind left in SingletonState; granted names the one flag expected to be
    // set on return.
    struct Case
    {
        int pending;
        const char* granted; // null: nothing
    };
    int notes = 0;
    // Kinds -1 and 2 grant nothing, 3 grants the rate flag and 4 the follow flag. Kind 4 appears
    // twice to show that a second return grants it again.
    for (const Case& c : {Case{-1, nullptr}, Case{2, nullptr}, Case{3, "IS_RATEAPP"}, Case{4, "IS_FOLLOW_US"},
                          Case{4, "IS_FOLLOW_US"}}) {
        // All three flags are cleared before each pass, so any flag found set afterwards was set
        // by this pass's return.
        for (const char* key : {"IS_RATEAPP", "IS_FOLLOW_US", "IS_SHARED"})
            defaults->setBoolForKey(key, false);
        SingletonState::getInstance()->pendingReward = c.pending;
        controller.lifecycle().hidden();
        controller.lifecycle().restored();
        // The expected total of notes grows by one for each granting pass, so the running count
        // also catches a grant posted twice.
        notes += c.granted ? 1 : 0;
        EXPECT_EQ(counter.count, notes) << c.pending;
        for (const char* key : {"IS_RATEAPP", "IS_FOLLOW_US", "IS_SHARED"})
            EXPECT_EQ(defaults->getBoolForKey(key, false), c.granted && std::strcmp(key, c.granted) == 0)
                << c.pending << " " << key;
        // the kind stays pending: a later return grants it again
        EXPECT_EQ(SingletonState::getInstance()->pendingReward, c.pending);
    }
    engine::__NotificationCenter::getInstance()->removeObserver(&counter, "GETHERO_CALLBACK_NOTIFICATION");
}

TEST_F(AppControllerTest, ReportingTheFirstFrameEndsOnceTheTitleIsPresented)
{
    options.resources = LINEHEROES_BUNDLE_DIR;
    // With this option, run() prints the time to the first drawn frame and returns without
    // counting frames.
    options.reportFirstFrame = true;
    unsigned drawn = 0;
    {
        AppController controller(options);
        testing::internal::CaptureStdout();
        EXPECT_EQ(controller.run(), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("first-frame-ns: "), std::string::npos) << out;
        // The Director singleton is read while the controller still lives, before its destructor
        // tears the scene down.
        drawn = engine::Director::getInstance()->getTotalFrames();
    }
    EXPECT_EQ(drawn, 1u) << "it stops at the first drawn frame";
}

TEST_F(AppControllerTest, TheSoundDeviceOpensOnlyOnceSoundIsFirstWanted)
{
    options.resources = LINEHEROES_BUNDLE_DIR;
    enum class First
    {
        Nothing,
        Touch,
        TouchWithSoundOff,
        PlayedSound,
    };
    struct Case
    {
        const char* name;
        First first;
        bool opened;
    };
    const Case cases[] = {
        {"title frames only", First::Nothing, false}, // the title plays nothing
        {"a touch", First::Touch, true},              // its sound comes at its end: start now
        {"a touch with sound off", First::TouchWithSoundOff, false},
        {"a sound played first", First::PlayedSound, true},
    };
    for (const Case& c : cases) {
        AppController controller(options);
        ASSERT_TRUE(controller.launch()) << c.name;
        engine::RunLoop* loop = engine::RunLoop::getInstance();
        loop->step(30);
        SingletonState* state = SingletonState::getInstance();
        // Sound is off only for the touch-with-sound-off case. The flag is read when sound is
        // first wanted.
        state->isSoundOn = c.first != First::TouchWithSoundOff;
        if (c.first == First::Touch || c.first == First::TouchWithSoundOff) {
            // A finger down on the screen's middle, taken back: no button acts on it.
            engine::GLView* glview = engine::Director::getInstance()->getOpenGLView();
            // One touch, id 1, at the centre of the frame in pixels. The begin call takes parallel
            // arrays of ids and coordinates, with a count of 1.
            intptr_t id = 1;
            float x = glview->getFrameSize().width / 2;
            float y = glview->getFrameSize().height / 2;
            glview->handleTouchesBegin(1, &id, &x, &y);
            // A touch with sound on must start the device within handleTouchesBegin itself, not on
            // a later frame.
            EXPECT_EQ(audio::platform::SimpleAudioEngine::started(), c.opened) << c.name << ": at once";
            // Cancelling rather than ending the touch keeps a release from acting on anything
            // under the finger.
            glview->handleTouchesCancel(1, &id, &x, &y);
        } else if (c.first == First::PlayedSound) {
            state->playEffect("click.mp3");
        }
        // Three refreshes after the trigger. Cases that opened nothing must still show no device,
        // because a later frame could start one.
        loop->step(3);
        EXPECT_EQ(audio::platform::SimpleAudioEngine::started(), c.opened) << c.name;
        if (c.opened) {
            // Waits for a start under way: the device is up and every effect loaded.
            audio::platform::SimpleAudioEngine::sharedEngine();
            EXPECT_EQ(audio::AudioManager::sharedManagerState(), audio::kAudioManagerStateInitialised) << c.name;
            // Fifteen effects are loaded when the device comes up.
            EXPECT_EQ(audio::platform::SimpleAudioEngine::bufferManager()->loadedCount(), 15u) << c.name;
        } else {
            EXPECT_EQ(audio::AudioManager::sharedManagerState(), audio::kAudioManagerStateUninitialised) << c.name;
        }
        // Sound is turned back on so the next case and later tests do not inherit it off.
        state->isSoundOn = true;
    }
}

TEST_F(AppControllerTest, TheBadgesSheetWaitsForTheAchievementsBoard)
{
    options.resources = LINEHEROES_BUNDLE_DIR;
    // Two frames are enough for the title to load its own sheet.
    options.frames = 2;
    AppController controller(options);
    EXPECT_EQ(controller.run(), 0);
    engine::SpriteFrameCache* frames = engine::SpriteFrameCache::getInstance();
    EXPECT_NE(frames->getSpriteFrameByName("chengjiu.png"), nullptr) << "the title's own sheet";
    EXPECT_EQ(frames->getSpriteFrameByName("huizhang_why.png"), nullptr) << "no badge on the title";
#if defined(__SANITIZE_ADDRESS__)
    // The board is built here after the game has shut down, which leaves a few hundred bytes of
    // fontconfig's own behind; the board's memory is checked in a running game by its own tests.
    __lsan::ScopedDisabler fontconfigAfterShutdown;
#endif
    // The board is built after run() has returned, and loading it adds the badge frames to the
    // shared cache.
    AchievementBoard* board = AchievementBoard::create();
    ASSERT_NE(board, nullptr);
    EXPECT_NE(frames->getSpriteFrameByName("huizhang_why.png"), nullptr) << "the board loads the badges";
}

TEST_F(AppControllerTest, TheTitlesSheetIsWrittenIntoItsTextureOffTheMainThread)
{
    options.resources = LINEHEROES_BUNDLE_DIR;
    options.frames = 2;
    // The counters are reset before the controller exists, so only this run's GL calls are
    // counted.
    engine::gles::resetCallCounts();
    AppController controller(options);
    EXPECT_EQ(controller.run(), 0);
    EXPECT_NE(engine::SpriteFrameCache::getInstance()->getSpriteFrameByName("chengjiu.png"), nullptr);
    // The title's only image is the sheet: the main thread uploads no pixels for its frames.
    EXPECT_EQ(engine::gles::callCount(engine::gles::Call::TexImage2D), 0u);
}

TEST_F(AppControllerTest, TheSheetWriterTakesTheSharedContextMadeWhileTheSurfaceCameUp)
{
    options.resources = LINEHEROES_BUNDLE_DIR;
    AppController controller(options);
    ASSERT_TRUE(controller.launch());
    // The surface sets this flag when it makes a shared context during start-up, before any frame.
    EXPECT_TRUE(engine::MainScreen::settings().sharedContextAhead) << "the surface makes one ahead";
    engine::RunLoop::getInstance()->step(2);
    ASSERT_NE(controller.view(), nullptr);
    ASSERT_NE(controller.view()->renderer(), nullptr);
    // After two refreshes, the renderer no longer holds the context made ahead, because the sheet
    // writer has taken it.
    EXPECT_FALSE(controller.view()->renderer()->hasSharedContextAhead()) << "the writer took it";
    EXPECT_NE(engine::SpriteFrameCache::getInstance()->getSpriteFrameByName("chengjiu.png"), nullptr);
}

// The cross-promotion's list is read and an app chosen after the title's first frame, a tenth
// of a second in, and its popup shows on the frame it always did (when the first try, before any
// scene ran, failed and the retry came a tenth of a second later).
TEST_F(AppControllerTest, TheCrossPromotionIsChosenAfterTheFirstFrameAndShowsWhenItAlwaysDid)
{
    options.resources = LINEHEROES_BUNDLE_DIR;
    std::vector<unsigned> tries; // the frames drawn when the popup was asked for
    AdMgr::Hooks hooks;
    // The hooks replace the ad manager's platform calls. No app scheme opens, the network counts
    // as reachable, random draws 0, and a popup request records the frames drawn so far and
    // succeeds only while a scene runs.
    hooks.canOpenAppScheme = [](const std::string&) { return false; };
    hooks.isNetworkReachable = [] { return true; };
    hooks.random = [] { return 0u; };
    hooks.presentPopup = [&tries](const AdMgr::AppInfo&) {
        engine::Director* director = engine::Director::getInstance();
        tries.push_back(director->getTotalFrames());
        return director->getRunningScene() != nullptr;
    };
    AdMgr::setHooks(hooks);
    // One frame ends the run before any app is chosen. Twelve frames are enough for a choice and a
    // single popup request, at frame 6.
    const std::pair<long, bool> table[] = {{1, false}, {12, true}};
    for (const auto& [frames, chosen] : table) {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        // Each pass starts with a new ad manager instance.
        AdMgr::destroyInstance();
        tries.clear();
        options.frames = frames;
        {
            AppController controller(options);
            EXPECT_EQ(controller.run(), 0);
            EXPECT_EQ(engine::UserDefault::getInstance()->getStringForKey("AD_LAST_SHOW_APP_ID", "").empty(),
                      !chosen);
        }
        // The stored choice is cleared and the store dropped, so the next pass cannot find an id
        // left by this one.
        engine::UserDefault::getInstance()->setStringForKey("AD_LAST_SHOW_APP_ID", "");
        engine::UserDefault::destroyInstance();
        if (chosen) {
            ASSERT_EQ(tries.size(), 1u) << "asked once, when a scene runs";
            EXPECT_EQ(tries[0], 6u) << "six frames drawn, as before";
        } else {
            EXPECT_TRUE(tries.empty());
        }
    }
    // Empty hooks and a destroyed instance leave nothing of this test's hooks for later tests.
    AdMgr::setHooks({});
    AdMgr::destroyInstance();
}

// Signing in waits for the frame after the first: the title is drawn before the connection is
// made (or a broker started for it), and the name arrives a frame or two later.
TEST_F(AppControllerTest, SignInStartsOnTheFrameAfterTheFirst)
{
    options.resources = LINEHEROES_BUNDLE_DIR;
    // The fake network lets sign-in complete without a broker. It overrides the fixture's "none".
    setenv("LINEHEROES_GAME_NETWORK", "fake", 1);
    // One frame ends the run before sign-in starts. By four frames the player name has arrived and
    // been stored.
    const std::pair<long, bool> table[] = {{1, false}, {4, true}};
    for (const auto& [frames, signedIn] : table) {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        options.frames = frames;
        {
            AppController controller(options);
            EXPECT_EQ(controller.run(), 0);
        }
        // The name is cleared and the store dropped, so the next row starts without one.
        EXPECT_EQ(engine::UserDefault::getInstance()->getStringForKey("OurPlayNameStr", "").empty(), !signedIn);
        engine::UserDefault::getInstance()->setStringForKey("OurPlayNameStr", "");
        engine::UserDefault::destroyInstance();
    }
    unsetenv("LINEHEROES_GAME_NETWORK");
}

TEST_F(AppControllerTest, ReportingMemoryPrintsTheResidentSizeAfterTheFrames)
{
    options.resources = LINEHEROES_BUNDLE_DIR;
    options.frames = 3;
    options.reportMemory = true;
    std::string out;
    {
        AppController controller(options);
        testing::internal::CaptureStdout();
        EXPECT_EQ(controller.run(), 0);
        out = testing::internal::GetCapturedStdout();
    }
    const size_t at = out.find("resident-kb: ");
    ASSERT_NE(at, std::string::npos) << out;
    // 13 is the length of "resident-kb: ". atol reads the number that follows it, in kilobytes.
    EXPECT_GT(std::atol(out.c_str() + at + 13), 1000) << "a process with a GL context holds megabytes: " << out;
}

TEST_F(AppControllerTest, ChineseRegionFromTheLocale)
{
    const std::pair<const char*, bool> table[] = {
        {"zh_CN", true}, {"zh_TW", true}, {"en_HK", true}, {"pt_MO", true}, {"zh_SG", false}, {"en_US", false},
    };
    // Clearing every locale variable leaves the override as the only source IsCNLocale can read.
    unsetenv("LANG");
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANGUAGE");
    // The region part decides: zh_SG is not counted even though its language is zh, while en_HK
    // and pt_MO are counted although their language is not.
    for (const auto& [identifier, chinese] : table) {
        engine::PreferredLocale::setOverride(identifier);
        EXPECT_EQ(AppController::IsCNLocale(), chinese) << identifier;
    }
}

// Launches with the options as set, and checks that the game speaks Chinese or not; `out` gets
// the log.
void launchInLanguage(const AppOptions& options, bool chinese, std::string* out)
{
    {
        // The controller is destroyed at the end of this scope, before the string tables are
        // dropped, so the next launch loads texts for its own language.
        AppController controller(options);
        testing::internal::CaptureStdout();
        const bool launched = controller.launch();
        *out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(launched);
        EXPECT_EQ(SingletonState::isChinese(), chinese);
    }
    LocalizedStrings::destroyInstance();
}

// --lang takes the codes the README names; any other runs in English and the log says so.
TEST_F(AppControllerTest, TheLanguageCodeIsTakenOrTheLogSaysWhichLanguageIsUsed)
{
    struct Row
    {
        const char* lang;
        bool chinese;
        const char* logged; // a piece of the log line; empty: nothing said
    };
    // With the locale variables cleared, only --lang can choose the language.
    unsetenv("LANG");
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANGUAGE");
    options.resources = LINEHEROES_BUNDLE_DIR;
    // zh, zh_CN, en and en_GB are taken silently. cn and CN are read as zh and said in the log. fr
    // and xx_YY fall back to English, and the log says so.
    for (const Row& row : {Row{"zh", true, ""}, Row{"zh_CN", true, ""}, Row{"cn", true, "taken as zh (Chinese)"},
                           Row{"CN", true, "taken as zh (Chinese)"}, Row{"en", false, ""}, Row{"en_GB", false, ""},
                           Row{"fr", false, "English is used"}, Row{"xx_YY", false, "English is used"}}) {
        SCOPED_TRACE(row.lang);
        options.lang = row.lang;
        std::string out;
        ASSERT_NO_FATAL_FAILURE(launchInLanguage(options, row.chinese, &out));
        // For row cn this is "--lang cn:". Rows with nothing to log must not print a line starting
        // this way at all.
        const std::string said = "--lang " + std::string(row.lang) + ":";
        if (*row.logged) {
            const size_t at = out.find(said);
            ASSERT_NE(at, std::string::npos) << out;
            // The search starts at the prefix, so the expected words must appear after it in the
            // output.
            EXPECT_NE(out.find(row.logged, at), std::string::npos) << out;
        } else {
            EXPECT_EQ(out.find(said), std::string::npos) << out;
        }
    }
    engine::PreferredLocale::setOverride("");
}

// Without --lang the environment's language is read as the C library reads it: LANGUAGE is a
// list whose entries are tried in turn, then the first of LC_ALL, LC_MESSAGES and LANG; the
// first the game has texts in wins, and the log says which is used and what was passed over.
TEST_F(AppControllerTest, TheEnvironmentsLanguageListIsReadAndTheLanguageUsedLogged)
{
    struct Row
    {
        const char* language;    // LANGUAGE
        const char* lcAll;       // LC_ALL
        const char* lang;        // LANG
        bool chinese;
        const char* logged;      // the log line, in part
        const char* alsoLogged;  // another part of it; empty: none
    };
    // For example, LANGUAGE=fr:zh skips fr, which has no texts, and takes zh. With LC_ALL=C and
    // LANG=zh_CN.UTF-8, LC_ALL is read first and names no language, so English is used.
    const Row rows[] = {
        {"fr:zh", "", "", true, "language: zh, from LANGUAGE=fr:zh", "no texts in fr"},
        {"fr:de", "", "zh_CN.UTF-8", true, "language: zh, from LANG=zh_CN.UTF-8", "no texts in fr"},
        {"", "", "fr_FR.UTF-8", false, "language: en; the game has no texts in fr (LANG=fr_FR.UTF-8)", ""},
        {"cn", "", "", true, "language: zh, from LANGUAGE=cn", ""},
        {"", "C", "zh_CN.UTF-8", false, "language: en (the environment names none)", ""},
        {"", "", "", false, "language: en (the environment names none)", ""},
        {"zh_TW:en", "", "en_US.UTF-8", true, "language: zh, from LANGUAGE=zh_TW:en", ""},
    };
    options.resources = LINEHEROES_BUNDLE_DIR;
    // An empty --lang leaves the choice to the environment.
    options.lang.clear();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("LANGUAGE=") + row.language + " LC_ALL=" + row.lcAll + " LANG=" + row.lang);
        for (const auto& [name, value] : {std::make_pair("LANGUAGE", row.language), std::make_pair("LC_ALL", row.lcAll),
                                          std::make_pair("LANG", row.lang)}) {
            // An empty field in the row means the variable is unset, not set to an empty value.
            if (*value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
        // LC_MESSAGES is absent from the rows and is cleared on each pass.
        unsetenv("LC_MESSAGES");
        std::string out;
        ASSERT_NO_FATAL_FAILURE(launchInLanguage(options, row.chinese, &out));
        EXPECT_NE(out.find(row.logged), std::string::npos) << out;
        if (*row.alsoLogged) {
            EXPECT_NE(out.find(row.alsoLogged), std::string::npos) << out;
        }
    }
    // The variables are cleared after the table so later tests start without them.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LANG"})
        unsetenv(name);
    engine::PreferredLocale::setOverride("");
}

TEST_F(AppControllerTest, NoDisplayTellsHowToRunHeadless)
{
    options.headless = false;
    // With no video driver and no display variables, a windowed start has nowhere to open.
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // The hint printed on failure uses this variable as the command to run, so the test can look
    // for the exact command line.
    setenv("LINEHEROES_COMMAND", "./scripts/play", 1);
    testing::internal::CaptureStderr();
    int rc = 0;
    {
        AppController controller(options);
        rc = controller.run();
    }
    std::string err = testing::internal::GetCapturedStderr();
    // The run fails with 1, and its message shows the headless command with frames and a
    // screenshot.
    EXPECT_EQ(rc, 1);
    EXPECT_NE(err.find("./scripts/play --headless --frames 120 --screenshot out.png"), std::string::npos) << err;
    EXPECT_NE(err.find("xvfb-run"), std::string::npos) << err;
}

TEST_F(AppControllerTest, TheDebugConsoleListensOnlyWhenAskedFor)
{
    {
        AppController controller(options);
        ASSERT_TRUE(controller.launch());
        // The console is not running unless the options ask for it.
        EXPECT_FALSE(engine::Director::getInstance()->getConsole()->isRunning());
    }

    // A port free a moment ago.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so bind lets the system pick a free port. getsockname then writes the
    // chosen port back into address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(probe);

    options.console = true;
    // The same address, now holding the probed port, is used for the console here and for the
    // connect below.
    options.consolePort = ntohs(address.sin_port);
    AppController controller(options);
    ASSERT_TRUE(controller.launch());
    engine::Console* console = engine::Director::getInstance()->getConsole();
    EXPECT_TRUE(console->isRunning());
    EXPECT_EQ(console->getPort(), options.consolePort);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // "director end" quits the app the ordinary way; the director ends at shutdown.
    const char* line = "director end\nsync\n";
    ASSERT_EQ(::send(fd, line, std::strlen(line), MSG_NOSIGNAL), static_cast<ssize_t>(std::strlen(line)));
    // A 20 second receive timeout keeps recv from waiting forever if no reply comes.
    timeval timeout{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char reply[256] = {};
    ASSERT_GT(::recv(fd, reply, sizeof reply - 1, 0), 0) << "the lines were handled";
    EXPECT_EQ(std::string(reply).find("Unknown command 'sync'"), 0u);
    // The quit takes effect over the next refreshes: the loop stops, while the director and its
    // console stay until shutdown.
    engine::RunLoop::getInstance()->step(2);
    EXPECT_TRUE(engine::RunLoop::getInstance()->isStopped()) << "the app quits";
    EXPECT_EQ(engine::Director::getInstance()->getConsole(), console) << "the director runs on until shutdown";
    ::close(fd);
}

} // namespace

namespace {

TEST_F(AppControllerTest, ServicesAreStartedAtLaunchAndFollowTheLifecycle)
{
    setenv("LINEHEROES_CHAT_APP_ID", "wx0123456789abcdef", 1);
    // The chat app id is read when the controller is constructed, so the variable can be unset
    // before launch.
    AppController controller(options);
    unsetenv("LINEHEROES_CHAT_APP_ID");
    ASSERT_TRUE(controller.launch());
    EXPECT_NE(BridgeReceiver::get(), nullptr) << "ad and share calls have somewhere to go";
    // The use count is 1 after the launch and 2 after returning from the background, so each
    // foreground start counts once.
    EXPECT_EQ(engine::UserDefault::getInstance()->getIntegerForKey("kPellimoraUseCount", 0), 1);

    controller.lifecycle().hidden();
    const auto reminders = LocalNotifications::scheduled();
    // Going to the background schedules 26 reminders, the first with crash.mp3 as its sound.
    ASSERT_EQ(reminders.size(), 26u);
    EXPECT_EQ(reminders[0].sound, "crash.mp3");
    controller.lifecycle().restored();
    EXPECT_EQ(engine::UserDefault::getInstance()->getIntegerForKey("kPellimoraUseCount", 0), 2);

    // Kind 2 is pending. Only a URL whose scheme is the chat app id, with ret=0, is handled and
    // grants the shared flag. The https URL is refused and grants nothing.
    SingletonState::getInstance()->pendingReward = 2;
    EXPECT_FALSE(controller.handleOpenURL("https://example.com/?ret=0"));
    EXPECT_FALSE(engine::UserDefault::getInstance()->getBoolForKey("IS_SHARED", false));
    EXPECT_TRUE(controller.handleOpenURL("wx0123456789abcdef://platformId=wechat&ret=0"));
    EXPECT_TRUE(engine::UserDefault::getInstance()->getBoolForKey("IS_SHARED", false));
    // Clears the bridge receiver so it does not reach later tests.
    BridgeReceiver::set(nullptr);
}

} // namespace

namespace {

// A start stopped by a missing or damaged file of the game's says so in a box too when the game
// was started on a desktop, with the message the terminal gets; without a display, or with
// --headless, only the terminal hears it.
TEST_F(AppControllerTest, ABrokenBundleIsSaidInABoxOnADesktop)
{
    struct Row
    {
        const char* name;
        bool headless;
        const char* display;
        const char* wayland;
        bool boxed;
    };
    // Only a windowed start with X11 or Wayland display variables gets a box. No display, or
    // --headless even with a display, reaches only stderr.
    const Row rows[] = {
        {"X11 desktop", false, ":0", nullptr, true},
        {"Wayland desktop", false, nullptr, "wayland-0", true},
        {"no display", false, nullptr, nullptr, false},
        {"headless on a desktop", true, ":0", nullptr, false},
    };
    // An empty directory is used as the bundle, so the start stops for want of the game's files.
    const std::string bundle = engine_test::TestEnvironment::instance().makeTempDir("bundle");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::pair<std::string, std::string>> boxes;
        // The hook replaces the real box and records each title and message shown.
        AppController::setStartFailureBox(
            [&boxes](const std::string& title, const std::string& message) { boxes.emplace_back(title, message); });
        row.display ? setenv("DISPLAY", row.display, 1) : unsetenv("DISPLAY");
        row.wayland ? setenv("WAYLAND_DISPLAY", row.wayland, 1) : unsetenv("WAYLAND_DISPLAY");
        options.headless = row.headless;
        options.resources = bundle;
        testing::internal::CaptureStderr();
        int rc = 0;
        {
            AppController controller(options);
            rc = controller.run();
        }
        // Stderr is taken before the display variables and the hook are cleared, so each row's
        // output belongs to that row alone.
        const std::string err = testing::internal::GetCapturedStderr();
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        AppController::setStartFailureBox(nullptr);
        EXPECT_EQ(rc, 1);
        const std::string prefix = "lineheroes: cannot start: ";
        // The failure message opens stderr; nothing is printed before it.
        ASSERT_EQ(err.find(prefix), 0u) << err;
        ASSERT_EQ(boxes.size(), row.boxed ? 1u : 0u);
        if (row.boxed) {
            EXPECT_EQ(boxes[0].first, "Line Heroes");
            // The box holds the terminal's message exactly, without the leading "lineheroes: " and
            // the trailing newline.
            EXPECT_EQ("lineheroes: " + boxes[0].second + "\n", err);
        }
    }
}

// The box of a broken bundle speaks the player's language, whatever state the string tables
// are in (here there are none), and still names the file as the terminal does.
TEST_F(AppControllerTest, ABrokenBundlesBoxIsInThePlayersLanguage)
{
    struct Row
    {
        const char* lang;
        const char* title;
        const char* words; // a piece of the message in that language
    };
    const std::string bundle = engine_test::TestEnvironment::instance().makeTempDir("bundle-lang");
    // An English box keeps the English title. The zh row expects both a Chinese title and a
    // Chinese message, although no string tables were loaded from the empty bundle.
    for (const Row& row : {Row{"en", "Line Heroes", "cannot start: "}, Row{"zh", "线条英雄", "游戏无法启动"}}) {
        SCOPED_TRACE(row.lang);
        std::vector<std::pair<std::string, std::string>> boxes;
        AppController::setStartFailureBox(
            [&boxes](const std::string& title, const std::string& message) { boxes.emplace_back(title, message); });
        setenv("DISPLAY", ":0", 1);
        options.headless = false;
        options.lang = row.lang;
        options.resources = bundle;
        testing::internal::CaptureStderr();
        {
            AppController controller(options);
            EXPECT_EQ(controller.run(), 1);
        }
        const std::string err = testing::internal::GetCapturedStderr();
        unsetenv("DISPLAY");
        AppController::setStartFailureBox(nullptr);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].first, row.title);
        EXPECT_NE(boxes[0].second.find(row.words), std::string::npos) << boxes[0].second;
        // The terminal's line, naming what is wrong, is in the box too.
        const std::string line = err.substr(std::string("lineheroes: ").size(), err.size() - 1 - 12);
        EXPECT_NE(boxes[0].second.find(line), std::string::npos) << boxes[0].second << "\n" << line;
    }
}

// Progress that cannot be saved is said in the player's language, with the folder and the
// reason, and its button too.
TEST_F(AppControllerTest, ProgressThatCannotBeSavedIsSaidInThePlayersLanguage)
{
    struct Row
    {
        const char* lang;
        const char* title;
        const char* words; // a piece of the message
        const char* button;
    };
    for (const Row& row : {Row{"en", "Progress is not being saved", "cannot be written to", "OK"},
                           Row{"zh", "进度无法保存", "无法写入", "好"}}) {
        SCOPED_TRACE(row.lang);
        engine::Alerts::clearRecord();
        options.lang = row.lang;
        // /proc/self cannot hold a new directory, so the home cannot be made and any save fails.
        options.home = "/proc/self/lineheroes-home"; // no directory can be made there
        {
            AppController controller(options);
            ASSERT_TRUE(controller.launch());
            engine::UserDefault::getInstance()->setIntegerForKey("ANY_KEY", 1);
            // The explicit flush makes the save fail while the controller lives. Exactly one alert
            // is expected for the whole launch and shutdown.
            engine::UserDefault::getInstance()->flush();
        }
        engine::UserDefault::destroyInstance();
        // Dropping the tables makes the next row load texts in its own language.
        LocalizedStrings::destroyInstance(); // the next row's language is read afresh
        ASSERT_EQ(engine::Alerts::shown().size(), 1u);
        const engine::AlertRecord& alert = engine::Alerts::shown()[0];
        EXPECT_EQ(alert.title, row.title);
        EXPECT_NE(alert.message.find(row.words), std::string::npos) << alert.message;
        EXPECT_NE(alert.message.find("/proc/self/lineheroes-home"), std::string::npos) << alert.message;
        // No '%' must remain, so every placeholder in the message text has been filled in.
        EXPECT_EQ(alert.message.find('%'), std::string::npos) << alert.message;
        EXPECT_EQ(alert.button, row.button);
        if (std::string(row.lang) == "zh") {
            // The Chinese message must not keep this English phrase.
            EXPECT_EQ(alert.message.find("settings folder"), std::string::npos) << alert.message;
        }
    }
}

// A settings file the player may not read: the game starts without the progress in it and says
// so once, in the player's language, naming the file; nothing is saved over it, and no box says
// saving failed.
int deniedSettingsOpen(const char* path, int flags)
{
    if (std::string(path).find("UserDefaults.plist") != std::string::npos) {
        errno = EACCES;
        return -1;
    }
    return ::open(path, flags);
}

TEST_F(AppControllerTest, ASettingsFileThatMayNotBeReadIsSaidOnScreenAndKept)
{
    struct Row
    {
        const char* lang;
        const char* title;
        const char* words; // a piece of the message
    };
    for (const Row& row : {Row{"en", "Your progress cannot be read", "nothing is saved over it"},
                           Row{"zh", "无法读取进度", "不会被覆盖"}}) {
        SCOPED_TRACE(row.lang);
        engine::Alerts::clearRecord();
        options.lang = row.lang;
        options.home = engine_test::TestEnvironment::instance().makeTempDir("home");
        const std::string settings = options.home + "/UserDefaults.plist";
        // The file holds a launch count of 41. Comparing its bytes after the run shows whether
        // anything wrote over it.
        const std::string before = "<plist><dict><key>STARTAPP_COUNT</key><integer>41</integer></dict></plist>";
        {
            std::ofstream(settings) << before;
        }
        // The hook is installed before the controller, so the very first read of the settings file
        // is refused. It is removed after the store is dropped.
        engine::setOpenCallForTesting(deniedSettingsOpen);
        {
            AppController controller(options);
            ASSERT_TRUE(controller.launch());
            engine::UserDefault::getInstance()->setIntegerForKey("ANY_KEY", 1);
            // The flush after a change would write the file if a refused read did not stop saving.
            // Only the one read alert is expected, with no save-failure box.
            engine::UserDefault::getInstance()->flush();
        }
        engine::UserDefault::destroyInstance();
        engine::setOpenCallForTesting(nullptr);
        LocalizedStrings::destroyInstance();
        ASSERT_EQ(engine::Alerts::shown().size(), 1u);
        const engine::AlertRecord& alert = engine::Alerts::shown()[0];
        EXPECT_EQ(alert.title, row.title);
        EXPECT_NE(alert.message.find(row.words), std::string::npos) << alert.message;
        EXPECT_NE(alert.message.find(settings), std::string::npos) << alert.message;
        // The message names the file and a permission command the player can run on it.
        EXPECT_NE(alert.message.find("chmod 600"), std::string::npos) << alert.message;
        std::ifstream in(settings);
        const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The file must be byte for byte as written before the launch.
        EXPECT_EQ(after, before);
    }
}

} // namespace
