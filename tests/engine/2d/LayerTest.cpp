/*
 * Tests how Layer manages its input listeners. Touch, keyboard and accelerometer listeners are
 * created when switched on and dropped when switched off; the touch listener is rebuilt when the
 * touch mode or the swallowing flag changes, and listeners are paused while the layer is off
 * stage. HookLayer appends the name of each override it reaches to a log the test owns, so the
 * order of hook calls can be compared. The fixture's send() wraps its one Touch in an EventTouch
 * and dispatches it through the stage's dispatcher, and the log is checked directly after each
 * dispatch.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/2d/Layer.h"
#include "engine/2d/events/EventAcceleration.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventKeyboard.h"
#include "engine/2d/events/EventListenerAcceleration.h"
#include "engine/2d/events/EventListenerKeyboard.h"
#include "engine/2d/events/EventListenerTouch.h"
#include "engine/2d/events/EventTouch.h"
#include "engine/platform/AccelerometerDispatcher.h"
#include "tests/engine/fixtures/RunningScene.h"

using namespace engine;

namespace {

using Log = std::vector<std::string>;

// Logs the hooks that the listeners reach.
class HookLayer : public Layer
{
public:
    // The layer keeps only a pointer to the caller's log, which must outlive it. _log is set after
    // init(), so no hook may log during init().
    static HookLayer* create(Log* log)
    {
        auto* layer = new HookLayer();
        layer->init();
        layer->autorelease();
        layer->_log = log;
        return layer;
    }

    void onTouchesBegan(const std::vector<Touch*>& touches, Event*) override
    {
        _log->push_back("touchesBegan " + std::to_string(touches.size()));
    }
    void onTouchEnded(Touch*, Event*) override { _log->push_back("touchEnded"); }
    void onKeyPressed(EventKeyboard::KeyCode, Event*) override { _log->push_back("keyPressed"); }
    void onKeyReleased(EventKeyboard::KeyCode, Event*) override { _log->push_back("keyReleased"); }
    // std::to_string prints six decimals, so a y of 0.5 logs "acc 0.500000".
    void onAcceleration(Acceleration* acc, Event*) override { _log->push_back("acc " + std::to_string(acc->y)); }

private:
    Log* _log = nullptr;
};

class LayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One touch with id 0 at (5, 5) is reused by every send(). The fixture holds its single
        // reference, which TearDown releases.
        touch = new Touch();
        touch->setTouchInfo(0, 5, 5);
    }
    void TearDown() override { touch->release(); }

    void send(EventTouch::EventCode code)
    {
        EventTouch event;
        event.setEventCode(code);
        event.setTouches({touch});
        stage.dispatcher->dispatchEvent(&event);
    }

    engine_test::RunningScene stage;
    Touch* touch = nullptr;
    Log log;
};

} // namespace

TEST_F(LayerTest, NewLayerIsAnchoredInTheMiddleWithInputOff)
{
    Layer* layer = Layer::create();
    EXPECT_FALSE(layer->isTouchEnabled());
    EXPECT_FALSE(layer->isKeyboardEnabled());
    EXPECT_FALSE(layer->isAccelerometerEnabled());
    EXPECT_EQ(layer->getTouchListener(), nullptr);
    EXPECT_EQ(layer->getTouchMode(), Touch::DispatchMode::ALL_AT_ONCE);
    EXPECT_TRUE(layer->isSwallowsTouches());
    EXPECT_TRUE(layer->isIgnoreAnchorPointForPosition());
    EXPECT_TRUE(layer->getAnchorPoint().equals(Point(0.5f, 0.5f)));
    EXPECT_TRUE(layer->getContentSize().equals(stage.director->getWinSize()));
    EXPECT_EQ(layer->getDescription(), "<Layer | Tag = -1>");
}

TEST_F(LayerTest, TouchModeDecidesTheListenerKind)
{
    Layer* layer = Layer::create();
    stage.scene->addChild(layer);
    layer->setTouchEnabled(true);
    EventListener* first = layer->getTouchListener();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getType(), EventListener::Type::TOUCH_ALL_AT_ONCE);
    EXPECT_TRUE(first->isRegistered());
    // The layer was added to a running scene before touch was switched on, so the new listener
    // starts unpaused.
    EXPECT_FALSE(first->isPaused()); // the layer is running
    // The test's own retain keeps the first listener alive after the layer replaces it, so its
    // count can still be read.
    first->retain();
    const unsigned int held = first->getReferenceCount();

    layer->setTouchMode(Touch::DispatchMode::ONE_BY_ONE);
    auto* second = dynamic_cast<EventListenerTouchOneByOne*>(layer->getTouchListener());
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isSwallowTouches());
    EXPECT_FALSE(first->isRegistered());
    // The test's retain is balanced by the release that follows.
    EXPECT_EQ(first->getReferenceCount(), held - 2); // the layer and the dispatcher let it go
    first->release();

    // Changing swallowing rebuilds the listener as well; only the new listener's flag is checked.
    layer->setSwallowsTouches(false);
    auto* third = dynamic_cast<EventListenerTouchOneByOne*>(layer->getTouchListener());
    ASSERT_NE(third, nullptr);
    EXPECT_FALSE(third->isSwallowTouches());

    layer->setTouchEnabled(false);
    EXPECT_EQ(layer->getTouchListener(), nullptr);
}

TEST_F(LayerTest, DefaultOneByOneLayerClaimsEveryTouchAndHooksReachOverrides)
{
    HookLayer* layer = HookLayer::create(&log);
    stage.scene->addChild(layer);
    layer->setTouchMode(Touch::DispatchMode::ONE_BY_ONE);
    // The default onTouchBegan claims the touch, which HookLayer does not override. Without that
    // claim the ENDED event would not reach onTouchEnded, and the log would stay empty.
    layer->setTouchEnabled(true);
    send(EventTouch::EventCode::BEGAN);
    send(EventTouch::EventCode::ENDED); // only a claimed touch ends here
    EXPECT_EQ(log, (Log{"touchEnded"}));

    log.clear();
    // Switching mode while touch is on swaps the listener at once, so the next BEGAN goes to the
    // all-at-once hook with one touch.
    layer->setTouchMode(Touch::DispatchMode::ALL_AT_ONCE);
    send(EventTouch::EventCode::BEGAN);
    EXPECT_EQ(log, (Log{"touchesBegan 1"}));
}

TEST_F(LayerTest, KeyboardAndAccelerometerListenersComeAndGo)
{
    HookLayer* layer = HookLayer::create(&log);
    stage.scene->addChild(layer);
    // Turning on the keypad switches on the keyboard listener, so both queries report true.
    layer->setKeypadEnabled(true);
    EXPECT_TRUE(layer->isKeyboardEnabled());
    EXPECT_TRUE(layer->isKeypadEnabled());
    ASSERT_NE(layer->getKeyboardListener(), nullptr);
    layer->setAccelerometerEnabled(true);
    ASSERT_NE(layer->getAccelerationListener(), nullptr);

    // Press and release give two log entries, followed by one for the acceleration.
    stage.pressAndRelease(EventKeyboard::KeyCode::KEY_BACK);
    stage.sendAcceleration(0, 0.5, 0);
    EXPECT_EQ(log, (Log{"keyPressed", "keyReleased", "acc 0.500000"}));

    log.clear();
    layer->setKeyboardEnabled(false);
    layer->setAccelerometerEnabled(false);
    EXPECT_EQ(layer->getKeyboardListener(), nullptr);
    EXPECT_EQ(layer->getAccelerationListener(), nullptr);
    stage.pressAndRelease(EventKeyboard::KeyCode::KEY_BACK);
    stage.sendAcceleration(0, 0.5, 0);
    EXPECT_TRUE(log.empty());
}

TEST_F(LayerTest, ListenersPauseWhileTheLayerIsOffStage)
{
    HookLayer* layer = HookLayer::create(&log);
    // The extra reference keeps the layer alive while it is off the scene, before it is added and
    // after it is removed; release() balances it at the end.
    layer->retain();
    layer->setTouchEnabled(true);
    // The listener exists but is paused until the layer enters the running scene.
    send(EventTouch::EventCode::BEGAN);
    EXPECT_TRUE(log.empty());
    stage.scene->addChild(layer);
    send(EventTouch::EventCode::BEGAN);
    EXPECT_EQ(log, (Log{"touchesBegan 1"}));
    // Removal without cleanup pauses the listener again, so the log stays at one entry.
    layer->removeFromParentAndCleanup(false);
    send(EventTouch::EventCode::BEGAN);
    EXPECT_EQ(log.size(), 1u);
    layer->release();
}

TEST_F(LayerTest, LayerSurvivesItsDispatcherDroppingTheListeners)
{
    Layer* layer = Layer::create();
    stage.scene->addChild(layer);
    layer->setTouchEnabled(true);
    layer->setKeyboardEnabled(true);
    stage.dispatcher->removeAllEventListeners();
    // Switching off afterwards touches only listeners the layer still holds.
    layer->setTouchEnabled(false);
    layer->setKeyboardEnabled(false);
    EXPECT_EQ(layer->getTouchListener(), nullptr);
}

TEST_F(LayerTest, AccelerometerSwitchesTheDeviceAndTakesAnIntervalOnlyWhileOnAndRunning)
{
    AccelerometerDispatcher* device = AccelerometerDispatcher::sharedAccelerometerDispather();
    // The interval is handed to the device only while the accelerometer is on and the layer is
    // running. The four checks below cover off, on but not running, on and running, and off again.
    const float start = device->getInterval();
    Layer* layer = Layer::create();
    layer->retain();

    layer->setAccelerometerInterval(0.5);
    EXPECT_FLOAT_EQ(device->getInterval(), start) << "switched off";

    layer->setAccelerometerEnabled(true);
    EXPECT_TRUE(device->isEnabled());
    layer->setAccelerometerInterval(0.5);
    EXPECT_FLOAT_EQ(device->getInterval(), start) << "not running";

    stage.scene->addChild(layer);
    layer->setAccelerometerInterval(0.5);
    EXPECT_FLOAT_EQ(device->getInterval(), 0.5f) << "on and running";

    layer->setAccelerometerEnabled(false);
    EXPECT_FALSE(device->isEnabled());
    layer->setAccelerometerInterval(0.25);
    EXPECT_FLOAT_EQ(device->getInterval(), 0.5f) << "switched off again";

    layer->removeFromParent();
    layer->release();
}

TEST_F(LayerTest, LayerMayRemoveItselfFromInsideItsTouchHook)
{
    // A popup closing itself when the finger lifts: the layer goes away during the dispatch.
    class ClosingLayer : public Layer
    {
    public:
        explicit ClosingLayer(int* destroyed) : _destroyed(destroyed) {}
        ~ClosingLayer() override { ++*_destroyed; }
        void onTouchEnded(Touch*, Event*) override { removeFromParent(); }

    private:
        int* _destroyed;
    };
    int destroyed = 0;
    // The object is created with new rather than create(), so it starts with the single reference
    // that release() gives up once the scene has its own.
    auto* layer = new ClosingLayer(&destroyed);
    layer->init();
    layer->setTouchMode(Touch::DispatchMode::ONE_BY_ONE);
    layer->setTouchEnabled(true);
    stage.scene->addChild(layer);
    layer->release(); // the scene holds the only reference

    // ClosingLayer keeps the default onTouchBegan, which claims the touch, so the ENDED event
    // reaches its onTouchEnded. That override removes the layer, and with it the last reference,
    // during the dispatch.
    send(EventTouch::EventCode::BEGAN);
    send(EventTouch::EventCode::ENDED);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(stage.scene->getChildrenCount(), 0u);
    // After the removal the dispatcher must skip the freed layer's listener.
    send(EventTouch::EventCode::BEGAN); // nothing left to reach
}
