/*
 * Exercises the Director's main loop through a ManualClock, so every frame's time comes only from
 * the test's advances and failures. Each fixture test takes the Director singleton and installs
 * the clock; TearDown ends it and runs one more mainLoop pass, which is where the purge happens.
 * RecordingScene appends each lifecycle call, visit and destruction to a shared Log, so tests
 * compare exact orderings. Probe flips a bool on destruction, which makes autorelease-pool drains
 * visible. Tests that end the director themselves null the pointer so TearDown skips it, and the
 * last group swaps the FileUtils factory to check the order in which the purge shuts threads down.
 */
#include "engine/director/Director.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/actions/ActionManager.h"
#include "engine/2d/Scene.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Configuration.h"
#include "engine/base/SystemMemory.h"
#include "engine/platform/FileUtilsLinux.h"
#include "engine/2d/events/EventCustom.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventListenerCustom.h"
#include "engine/base/Scheduler.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"
#include "tests/support/TestEnvironment.h"

namespace {

using engine::Director;

// One refresh at 60 Hz, the same value the default animation interval is expected to have.
constexpr double kFrame = 1.0 / 60.0;

using Log = std::vector<std::string>;

// A scene that records its stage lifecycle, its visits and its destruction.
class RecordingScene : public engine::Scene
{
public:
    // init runs before autorelease, so the pool holds the only reference from new until
    // runWithScene or replaceScene takes one; an unused scene dies at the next drain.
    static RecordingScene* create(const std::string& name, Log* log)
    {
        auto* scene = new RecordingScene(name, log);
        scene->init();
        scene->autorelease();
        return scene;
    }

    // Sampling state inside onDestroyed shows what had already happened at the exact moment the
    // scene died. The Log must outlive every scene, and the fixture's log does, since scenes die
    // during TearDown's pass.
    ~RecordingScene() override
    {
        _log->push_back(_name + ".destroyed");
        if (onDestroyed)
            onDestroyed();
    }

    std::function<void()> onDestroyed;

    // Each override logs before calling the base, so a scene's own entry comes before anything the
    // base class does.
    void onEnter() override
    {
        _log->push_back(_name + ".onEnter");
        Scene::onEnter();
    }
    void onEnterTransitionDidFinish() override
    {
        _log->push_back(_name + ".onEnterTransitionDidFinish");
        Scene::onEnterTransitionDidFinish();
    }
    void onExitTransitionDidStart() override
    {
        _log->push_back(_name + ".onExitTransitionDidStart");
        Scene::onExitTransitionDidStart();
    }
    void onExit() override
    {
        _log->push_back(_name + ".onExit");
        Scene::onExit();
    }
    void cleanup() override
    {
        _log->push_back(_name + ".cleanup");
        Scene::cleanup();
    }
    // One ".visit" entry per drawn frame, so counting them counts the frames that were actually
    // drawn.
    void visit(engine::Renderer* renderer, const engine::Mat4& parent, bool parentUpdated) override
    {
        _log->push_back(_name + ".visit");
        Scene::visit(renderer, parent, parentUpdated);
    }

private:
    // Private, so every instance comes from create and is therefore initialised and autoreleased.
    RecordingScene(std::string name, Log* log)
        : _name(std::move(name))
        , _log(log)
    {
    }

    std::string _name;
    // Not owned; points at the fixture's log.
    Log* _log;
};

// An object whose death is observable: autoreleased, it shows when the pool was drained.
class Probe : public engine::Ref
{
public:
    // The flag must outlive the Probe: it is true from construction until the destructor sets it
    // back to false.
    explicit Probe(bool* alive)
        : _alive(alive)
    {
        *_alive = true;
    }
    ~Probe() override { *_alive = false; }

private:
    bool* _alive;
};

class DirectorTest : public ::testing::Test
{
protected:
    // With the manual clock installed, a pass measures exactly what the test advanced, or nothing
    // when the clock is set to fail.
    void SetUp() override
    {
        director = Director::getInstance();
        director->setClock(&clock);
    }

    void TearDown() override
    {
        // Null when the test already ended the director and ran the purging pass itself.
        if (director) {
            director->end();
            director->mainLoop(); // purges and deletes it
            director = nullptr;
        }
    }

    // One display refresh: 1/60 s passes, then the main-loop pass.
    void frame(double seconds = kFrame)
    {
        clock.advance(seconds);
        director->mainLoop();
    }

    // The autorelease hands the reference from new to the pool, so probeAlive goes false only when
    // the pool drains; the returned true confirms that no drain has happened yet.
    bool autoreleasedProbe()
    {
        (new Probe(&probeAlive))->autorelease();
        return probeAlive;
    }

    // Registers a per-frame callback logging "update".
    void logUpdates()
    {
        director->getScheduler()->schedulePerFrame([this](float) { log.push_back("update"); }, &updateKey, 0,
                                                   false);
    }

    // Reads 100 s before any advance, so the delta test's 3 s step backwards still lands on a
    // positive time, near 97.5 s.
    engine::ManualClock clock{100.0};
    Director* director = nullptr;
    Log log;
    bool probeAlive = false;
    // Only its address matters: it is the key the per-frame callbacks are scheduled under.
    int updateKey = 0;
};

TEST_F(DirectorTest, DefaultsAndTheMonotonicClock)
{
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 60.0);
    EXPECT_FALSE(director->isDisplayStats());
    EXPECT_EQ(director->getProjection(), Director::Projection::_3D);
    EXPECT_FALSE(director->isPaused());
    EXPECT_EQ(director->getRunningScene(), nullptr);
    EXPECT_EQ(director->getOpenGLView(), nullptr);
    EXPECT_TRUE(director->getWinSize().equals(engine::Size::ZERO));
    EXPECT_TRUE(director->getVisibleSize().equals(engine::Size::ZERO));
    EXPECT_TRUE(director->getVisibleOrigin().equals(engine::Point::ZERO));
    EXPECT_FLOAT_EQ(director->getContentScaleFactor(), 1.0f);
    EXPECT_NE(director->getScheduler(), nullptr);
    EXPECT_NE(director->getEventDispatcher(), nullptr);
    EXPECT_FALSE(director->getEventDispatcher()->isEnabled()) << "enabled only with a GL view";

    // Passing null falls back to the MonotonicClock singleton.
    director->setClock(nullptr);
    EXPECT_EQ(director->getClock(), engine::MonotonicClock::getInstance())
        << "frame time never comes from the wall clock";
}

TEST_F(DirectorTest, FirstPassAfterRunWithSceneDrawsNothingButDrainsThePool)
{
    auto* scene = RecordingScene::create("A", &log);
    director->runWithScene(scene);
    ASSERT_TRUE(autoreleasedProbe());

    // The pass right after runWithScene logs nothing and counts no frame; only the second pass
    // enters A, draws it and counts frame 1.
    frame();
    EXPECT_TRUE(log.empty()) << "no enter, no visit on the first pass";
    EXPECT_EQ(director->getRunningScene(), nullptr);
    EXPECT_EQ(director->getTotalFrames(), 0u);
    EXPECT_FALSE(probeAlive) << "the pool is drained even when the frame is skipped";

    frame();
    EXPECT_EQ(log, (Log{"A.onEnter", "A.onEnterTransitionDidFinish", "A.visit"}));
    EXPECT_EQ(director->getRunningScene(), scene);
    EXPECT_EQ(director->getTotalFrames(), 1u);
    EXPECT_TRUE(scene->isRunning());
}

TEST_F(DirectorTest, TwoReplacesInOneFrameEnterOnlyTheLastSceneAfterTheOldOneExits)
{
    director->runWithScene(RecordingScene::create("A", &log));
    frame();
    frame();
    log.clear();

    director->replaceScene(RecordingScene::create("B", &log));
    director->replaceScene(RecordingScene::create("C", &log));
    frame();

    // The old scene finishes exiting and is destroyed before C enters; B, replaced before it could
    // run, is released only by the drain after C's visit.
    EXPECT_EQ(log, (Log{"A.onExitTransitionDidStart", "A.onExit", "A.cleanup", "A.destroyed", "C.onEnter",
                        "C.onEnterTransitionDidFinish", "C.visit", "B.destroyed"}))
        << "B never enters; it dies with the pool at the end of the frame";
}

TEST_F(DirectorTest, AFrameThatChangesTheSceneGivesTheFreeMemoryBackAtTheNextPassOnceThePoolIsDrained)
{
    const unsigned long before = engine::freeMemoryReturns();
    director->runWithScene(RecordingScene::create("A", &log));
    frame();
    frame();
    // Trace: pass 1 drew nothing and pass 2 showed A, so nothing is returned yet; pass 3 returns
    // memory at its start, after pass 2's pool was drained.
    EXPECT_EQ(engine::freeMemoryReturns(), before) << "A is shown first; the first pass drew nothing";
    frame();
    EXPECT_EQ(engine::freeMemoryReturns(), before + 1) << "at the start of the pass after A's first frame";
    frame();
    frame();
    EXPECT_EQ(engine::freeMemoryReturns(), before + 1) << "frames that change nothing";

    // The scene that never entered dies with the pool; it is gone before the memory goes back.
    unsigned long returnsWhenBDied = 0;
    auto* b = RecordingScene::create("B", &log);
    b->onDestroyed = [&] { returnsWhenBDied = engine::freeMemoryReturns(); };
    director->replaceScene(b);
    director->replaceScene(RecordingScene::create("C", &log));
    frame();
    // B died in pass 631's drain while the counter still read before+1; the return for the switch
    // to C comes at the start of the next pass.
    EXPECT_EQ(returnsWhenBDied, before + 1);
    frame();
    EXPECT_EQ(engine::freeMemoryReturns(), before + 2);

    // A pass that draws nothing is not a frame shown: what it changed waits for one that is.
    director->replaceScene(RecordingScene::create("D", &log));
    // Passes with a failing clock draw nothing, so the replacement by D is not shown. After
    // recovery, the first frame shows D and the second returns the memory, giving before+3.
    clock.setFailing(true);
    director->mainLoop();
    director->mainLoop();
    EXPECT_EQ(engine::freeMemoryReturns(), before + 2);
    clock.setFailing(false);
    frame();
    frame();
    EXPECT_EQ(engine::freeMemoryReturns(), before + 3);
}

TEST_F(DirectorTest, SwitchHappensOnlyAtTheNextDrawnFrame)
{
    director->runWithScene(RecordingScene::create("A", &log));
    frame();
    frame();
    auto* b = RecordingScene::create("B", &log);
    director->replaceScene(b);
    EXPECT_NE(director->getRunningScene(), b);
    log.clear();

    // Neither A's exit nor B's entry happens on a pass that measured no time.
    clock.setFailing(true); // a frame that measures no time switches nothing
    director->mainLoop();
    EXPECT_TRUE(log.empty());
    clock.setFailing(false);
    frame();
    EXPECT_EQ(director->getRunningScene(), b);
}

TEST_F(DirectorTest, PauseAndResumeIntervalsAndUpdates)
{
    director->runWithScene(RecordingScene::create("A", &log));
    logUpdates();
    frame();
    frame();
    // Only one "update" appears across the two passes, ahead of A's entry.
    EXPECT_EQ(log, (Log{"update", "A.onEnter", "A.onEnterTransitionDidFinish", "A.visit"}));

    director->pause();
    EXPECT_TRUE(director->isPaused());
    // Pausing drops the interval to 0.25 s. A second pause keeps the interval saved by the first,
    // so resume can still restore 1/60.
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 0.25);
    director->pause(); // the saved interval stays the first one
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 0.25);

    log.clear();
    // Three passes of 0.25 s give two visits: drawing goes on while paused, but the per-frame
    // callback never runs.
    frame(0.25); // restarting the animation for the new interval skips one frame
    frame(0.25);
    frame(0.25);
    EXPECT_EQ(log, (Log{"A.visit", "A.visit"})) << "drawn, but nothing updated while paused";

    director->resume();
    EXPECT_FALSE(director->isPaused());
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 60.0);
    // Resume zeroes the delta, so the next pass does not report the paused time.
    EXPECT_FLOAT_EQ(director->getDeltaTime(), 0.0f);

    log.clear();
    // A 5 s gap right after resume produces no update and no visit; the following refresh updates
    // with exactly one kFrame delta.
    frame(5.0); // the time spent paused is not a frame's time
    EXPECT_TRUE(log.empty());
    frame();
    EXPECT_EQ(log, (Log{"update", "A.visit"}));
    EXPECT_NEAR(director->getDeltaTime(), kFrame, 1e-6);

    director->resume(); // not paused: nothing
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 60.0);
}

TEST_F(DirectorTest, StoppedAnimationDrawsNothingAndKeepsThePool)
{
    director->runWithScene(RecordingScene::create("A", &log));
    frame();
    frame();
    log.clear();

    // stopAnimation belongs to DisplayLinkDirector, hence the cast from the Director pointer.
    static_cast<engine::DisplayLinkDirector*>(director)->stopAnimation();
    ASSERT_TRUE(autoreleasedProbe());
    const unsigned int frames = director->getTotalFrames();
    frame();
    frame();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(director->getTotalFrames(), frames);
    // While stopped, passes draw nothing, count no frames and leave the pool undrained.
    EXPECT_TRUE(probeAlive) << "a stopped loop does not drain the pool";

    director->startAnimation();
    // The first pass after startAnimation drains the pool but draws nothing, even with 10 s on the
    // clock.
    frame(10.0);
    EXPECT_TRUE(log.empty()) << "the first pass after starting measures no time";
    EXPECT_FALSE(probeAlive);
    frame();
    EXPECT_EQ(log, (Log{"A.visit"}));
}

TEST_F(DirectorTest, AnimationIntervalRestartsARunningAnimationOnly)
{
    auto* displayLink = static_cast<engine::DisplayLinkDirector*>(director);
    displayLink->stopAnimation();
    // Changing the interval while stopped stores the new value without starting the animation.
    director->setAnimationInterval(1.0 / 30.0);
    EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 30.0);
    EXPECT_TRUE(displayLink->isAnimationStopped()) << "a stopped animation stays stopped";

    director->startAnimation();
    director->setAnimationInterval(1.0 / 60.0);
    EXPECT_FALSE(displayLink->isAnimationStopped());
}

TEST_F(DirectorTest, DeltaTimeFollowsTheClockAndIsNeverNegative)
{
    director->runWithScene(RecordingScene::create("A", &log));
    std::vector<float> seen;
    director->getScheduler()->schedulePerFrame([&](float dt) { seen.push_back(dt); }, &updateKey, 0, false);
    director->getScheduler()->setTimeScale(0.5f);
    // A first pass to bring the loop up before the measured steps begin.
    frame();

    struct Step
    {
        const char* what;
        double advance;
        bool failing;
        float expectedDelta;
    };
    // Trace of the last two steps: the failing read keeps the reading from before the 1.0 s
    // advance, so the next step sees 1.0 + 0.5 = 1.5 s. A negative, zero or unreadable step
    // reports 0 and counts no frame.
    const std::vector<Step> steps = {
        {"one refresh", kFrame, false, static_cast<float>(kFrame)},
        {"a long frame", 0.5, false, 0.5f},
        {"the clock went back", -3.0, false, 0.0f},
        {"counted from where it went back to", 0.25, false, 0.25f},
        {"no time at all", 0.0, false, 0.0f},
        {"the clock cannot be read", 1.0, true, 0.0f},
        {"measured from the last good reading", 0.5, false, 1.5f},
    };
    for (const Step& s : steps) {
        clock.setFailing(s.failing);
        const unsigned int before = director->getTotalFrames();
        frame(s.advance);
        EXPECT_NEAR(director->getDeltaTime(), s.expectedDelta, 1e-6) << s.what;
        EXPECT_EQ(director->getTotalFrames(), before + (s.expectedDelta > 0.0f ? 1u : 0u)) << s.what;
    }
    // The scheduler's time scale halves what callbacks see, not the director's delta.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_NEAR(seen[0], kFrame / 2, 1e-6);
    EXPECT_NEAR(seen[1], 0.25, 1e-6);
    EXPECT_NEAR(seen[3], 0.75, 1e-6);
}

TEST_F(DirectorTest, SecondsPerFrameIsMeasuredOnlyWhileStatisticsAreShown)
{
    director->runWithScene(RecordingScene::create("A", &log));
    frame();
    frame();
    // The frame's own work takes 4 ms of clock time.
    director->getScheduler()->schedulePerFrame([this](float) { clock.advance(0.004); }, &updateKey, 0, false);

    frame();
    EXPECT_FLOAT_EQ(director->getSecondsPerFrame(), 0.0f) << "not measured without statistics";

    director->setDisplayStats(true);
    frame();
    EXPECT_NEAR(director->getSecondsPerFrame(), 0.004, 1e-5);
    // The frame's delta is one refresh plus the 4 ms that the previous frame's callback added to
    // the clock.
    EXPECT_NEAR(director->getDeltaTime(), kFrame + 0.004, 1e-5) << "the work counts into the next frame's delta";
}

TEST_F(DirectorTest, CustomEventsFollowUpdateVisitAndDraw)
{
    auto* scene = RecordingScene::create("A", &log);
    director->runWithScene(scene);
    frame();
    frame();
    // Without a GL view the dispatcher is off; turn it on to watch the events.
    director->getEventDispatcher()->setEnabled(true);
    logUpdates();
    for (const char* name : {Director::EVENT_AFTER_UPDATE, Director::EVENT_AFTER_VISIT, Director::EVENT_AFTER_DRAW,
                             Director::EVENT_PROJECTION_CHANGED}) {
        // Each event carries the director as its user data; the name logged is the event's string
        // value, such as "director_after_update".
        auto* listener = engine::EventListenerCustom::create(name, [this, name](engine::EventCustom* event) {
            EXPECT_EQ(event->getUserData(), director);
            log.push_back(name);
        });
        director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, scene);
    }
    log.clear();

    frame();
    EXPECT_EQ(log, (Log{"update", "director_after_update", "A.visit", "director_after_visit", "director_after_draw"}));

    log.clear();
    director->pause();
    frame(0.25);
    frame(0.25);
    // While paused, neither the update nor the after-update event occurs; visit and draw events
    // still fire.
    EXPECT_EQ(log, (Log{"A.visit", "director_after_visit", "director_after_draw"})) << "paused: no update events";

    log.clear();
    director->setProjection(Director::Projection::CUSTOM);
    // The projection event fires at once from setProjection, outside any frame.
    EXPECT_EQ(log, (Log{"director_projection_changed"}));
    EXPECT_EQ(director->getProjection(), Director::Projection::CUSTOM);
}

TEST_F(DirectorTest, ActionsStepBeforeEveryOtherPerFrameCallback)
{
    auto* scene = RecordingScene::create("A", &log);
    director->runWithScene(scene);
    frame();
    frame();
    // A very low priority value still does not run this callback ahead of the action manager's
    // step.
    director->getScheduler()->schedulePerFrame([this](float) { log.push_back("update"); }, &updateKey,
                                               -1000000, false);
    director->getActionManager()->addAction(engine::CallFunc::create([this] { log.push_back("action"); }), scene,
                                            false);
    log.clear();
    frame();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "action");
    EXPECT_EQ(log[1], "update");
}

TEST_F(DirectorTest, OwnsATextureCacheThatThePurgeStops)
{
    engine::TextureCache* cache = director->getTextureCache();
    ASSERT_NE(cache, nullptr);
    // A request still pending when the director ends: the loader thread is joined and the
    // cache released (a thread left running would end the process; LeakSanitizer sees leaks).
    cache->addImageAsync("no-such-image.png", [](engine::Texture2D*) {});
    // Only one pass is run before end, so the asynchronous load is most likely still pending when
    // the purge comes.
    frame();
    director->end();
    director->mainLoop();
    director = nullptr;
}

TEST_F(DirectorTest, EndPurgesTheDirectorAndTheSingletonsAtTheNextPass)
{
    auto* scene = RecordingScene::create("A", &log);
    director->runWithScene(scene);
    logUpdates();
    frame();
    frame();
    engine::Configuration::getInstance()->setValue("test.marker", engine::Value(7));
    log.clear();

    director->end();
    // end only marks the director; the purge waits for the next pass.
    EXPECT_EQ(Director::getInstance(), director) << "nothing happens before the next pass";
    director->mainLoop(); // must not touch the director after it is gone (ASan)
    director = nullptr;

    EXPECT_EQ(log, (Log{"A.onExitTransitionDidStart", "A.onExit", "A.cleanup", "A.destroyed"}));
    // The configuration singleton was destroyed, so getInstance builds a fresh one without the
    // marker.
    EXPECT_TRUE(engine::Configuration::getInstance()->getValue("test.marker").isNull())
        << "the configuration was destroyed";

    // A fresh director comes up on demand, with nothing of the old one.
    director = Director::getInstance();
    // The fresh director starts without the test clock, which has to be installed again.
    director->setClock(&clock);
    EXPECT_EQ(director->getRunningScene(), nullptr);
    EXPECT_EQ(director->getTotalFrames(), 0u);
    log.clear();
    frame();
    frame();
    EXPECT_TRUE(log.empty()) << "the old per-frame callback went with the old scheduler";
}

TEST_F(DirectorTest, EndingBeforeAQueuedSceneRanStillFreesItsNodesAndTheirActions)
{
    // The node runs an endless action: the action manager holds the node and the node holds
    // the action manager, until a cleanup stops the action.
    auto* scene = RecordingScene::create("A", &log);
    engine::Node* runner = engine::Node::create();
    scene->addChild(runner);
    runner->runAction(engine::RepeatForever::create(engine::DelayTime::create(1)));
    bool alive = false;
    // Releasing the reference from new means the Probe's death shows when the node holding it
    // died.
    runner->setUserObject(new Probe(&alive));
    runner->getUserObject()->release();
    director->runWithScene(scene);

    director->end(); // before any frame made the scene run
    director->mainLoop();
    director = nullptr;
    EXPECT_FALSE(alive) << "the queued scene's node outlived the director";
    // The scene never entered, so it logs only cleanup and destruction, with no exit callbacks.
    EXPECT_EQ(log, (Log{"A.cleanup", "A.destroyed"}));
}

TEST_F(DirectorTest, EndingFreesANodeOutsideAnySceneThatStillRunsAnAction)
{
    // A timer node that belongs to no scene, its action added straight to the manager.
    engine::Node* timer = engine::Node::create();
    bool alive = false;
    timer->setUserObject(new Probe(&alive));
    timer->getUserObject()->release();
    director->getActionManager()->addAction(engine::RepeatForever::create(engine::DelayTime::create(1)), timer, false);
    director->runWithScene(RecordingScene::create("A", &log));
    // A single pass, which draws nothing, before end is called.
    director->mainLoop();

    director->end();
    director->mainLoop();
    director = nullptr;
    EXPECT_FALSE(alive) << "the timer node outlived the director";
}

// Each case sets the keys before creating the director. The purge at the end of the case destroys
// the configuration, so every case starts from empty settings.
TEST(DirectorInitTest, DefaultsComeFromTheConfiguration)
{
    struct Case
    {
        const char* projection;
        Director::Projection expected;
    };
    const std::vector<Case> cases = {
        {"3d", Director::Projection::_3D},
        {"2d", Director::Projection::_2D},
        {"custom", Director::Projection::CUSTOM},
        {"2D", Director::Projection::DEFAULT},
    };
    for (const Case& c : cases) {
        engine::Configuration* conf = engine::Configuration::getInstance();
        conf->setValue("engine.gl.projection", engine::Value(c.projection));
        conf->setValue("engine.fps", engine::Value(30));
        conf->setValue("engine.display_fps", engine::Value(true));

        Director* director = Director::getInstance();
        EXPECT_EQ(director->getClock(), engine::MonotonicClock::getInstance()) << "never the wall clock";
        EXPECT_EQ(director->getProjection(), c.expected) << c.projection;
        EXPECT_DOUBLE_EQ(director->getAnimationInterval(), 1.0 / 30.0);
        EXPECT_TRUE(director->isDisplayStats());

        director->end();
        director->mainLoop(); // also destroys the configuration
    }
}

TEST(DirectorInitTest, TexturePixelFormatComesFromTheConfiguration)
{
    using Format = engine::Texture2D::PixelFormat;
    struct Case
    {
        const char* text;
        Format before;
        Format expected;
    };
    const std::vector<Case> cases = {
        {"rgba8888", Format::RGBA4444, Format::RGBA8888},
        {"rgba4444", Format::RGBA8888, Format::RGBA4444},
        {"rgba5551", Format::RGBA8888, Format::RGB5A1},
        {"RGBA4444", Format::RGB565, Format::RGB565}, // any other text leaves it alone
        {"", Format::A8, Format::A8},
    };
    for (const Case& c : cases) {
        engine::Texture2D::setDefaultAlphaPixelFormat(c.before);
        engine::Configuration::getInstance()->setValue("engine.texture.pixel_format_for_png", engine::Value(c.text));
        Director* director = Director::getInstance();
        EXPECT_EQ(engine::Texture2D::getDefaultAlphaPixelFormat(), c.expected) << "'" << c.text << "'";
        director->end();
        director->mainLoop();
    }
    // With nothing configured: RGBA8888.
    engine::Texture2D::setDefaultAlphaPixelFormat(Format::RGB565);
    Director* director = Director::getInstance();
    EXPECT_EQ(engine::Texture2D::getDefaultAlphaPixelFormat(), Format::RGBA8888);
    director->end();
    director->mainLoop();
}

} // namespace

namespace {

// Counts the process's live threads as the entries under /proc/self/task.
int threadCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// File-scope statics, because the factory is a plain function pointer and so cannot capture state.
int s_fileUtilsMade = 0;
int s_threadsWhenFileUtilsWent = -1;

// The platform's file lookup, counting how often it is made and how many threads are alive
// when it goes.
class WatchedFileUtils : public engine::FileUtilsLinux
{
public:
    static engine::FileUtils* make()
    {
        ++s_fileUtilsMade;
        return new WatchedFileUtils();
    }
    // Records how many threads are alive at the moment the file utility is destroyed.
    ~WatchedFileUtils() override { s_threadsWhenFileUtilsWent = threadCount(); }
};

} // namespace

TEST_F(DirectorTest, PurgeJoinsTheTextureLoaderBeforeTheFileUtilityGoes)
{
    // Destroying the current instance makes the next getInstance go through the new factory, so
    // the count reaches 1 here.
    engine::FileUtils::destroyInstance();
    engine::FileUtils::setFactory(&WatchedFileUtils::make);
    ASSERT_NE(engine::FileUtils::getInstance(), nullptr);

    // Files the loader reads (they are no images, so each load ends in a null texture).
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("loads");
    // Twelve queued loads keep the loader thread busy while the director ends.
    for (int i = 0; i < 12; ++i) {
        const std::string path = dir + "/image" + std::to_string(i) + ".png";
        std::ofstream(path) << "not an image " << i;
        director->getTextureCache()->addImageAsync(path, [](engine::Texture2D*) {});
    }
    director->end();
    director->mainLoop();
    director = nullptr;
    // Compared with the threads left once everything has ended, not with a count taken
    // before: a sanitizer may start threads of its own in between.
    const int threadsAfterPurge = threadCount();

    EXPECT_EQ(s_fileUtilsMade, 1) << "the loader made the file utility again after the purge";
    // Equal counts mean the loader thread was already gone when the file utility was destroyed.
    EXPECT_EQ(s_threadsWhenFileUtilsWent, threadsAfterPurge) << "the loader still ran when it went";
    // Restores the normal factory so later tests get the usual FileUtilsLinux.
    engine::FileUtils::destroyInstance();
    engine::FileUtils::setFactory(&engine::FileUtilsLinux::create);
}
