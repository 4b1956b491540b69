/*
 * Checks the defaults, type tags, listener IDs, availability rules and cloning of the touch,
 * keyboard, acceleration and custom listeners, and the type and payload each event class reports.
 * Each test builds listeners through their create factories and asserts only on getters and
 * callbacks, with no dispatcher involved. The fixture destroys the PoolManager singleton after
 * every test, so each test starts without pool state left by the one before.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "engine/2d/events/EventAcceleration.h"
#include "engine/2d/events/EventCustom.h"
#include "engine/2d/events/EventKeyboard.h"
#include "engine/2d/events/EventListenerAcceleration.h"
#include "engine/2d/events/EventListenerCustom.h"
#include "engine/2d/events/EventListenerKeyboard.h"
#include "engine/2d/events/EventListenerTouch.h"
#include "engine/2d/events/EventTouch.h"

using namespace engine;

namespace {

class EventListenerTest : public ::testing::Test
{
protected:
    void TearDown() override { PoolManager::destroyInstance(); }
};

} // namespace

TEST_F(EventListenerTest, NewListenersStartPausedUnregisteredAndEnabled)
{
    // The acceleration and custom listeners get null callbacks here, since none of the defaults
    // checked below depend on a callback being set.
    std::vector<EventListener*> listeners = {
        EventListenerTouchOneByOne::create(),
        EventListenerTouchAllAtOnce::create(),
        EventListenerKeyboard::create(),
        EventListenerAcceleration::create(nullptr),
        EventListenerCustom::create("x", nullptr),
    };
    for (EventListener* listener : listeners) {
        ASSERT_NE(listener, nullptr);
        // A fresh listener is expected to be paused and unregistered yet enabled, with fixed
        // priority 0 and no node attached.
        EXPECT_TRUE(listener->isPaused());
        EXPECT_FALSE(listener->isRegistered());
        EXPECT_TRUE(listener->isEnabled());
        EXPECT_EQ(listener->getFixedPriority(), 0);
        EXPECT_EQ(listener->getAssociatedNode(), nullptr);
    }
}

TEST_F(EventListenerTest, KindsAndIDs)
{
    struct Case
    {
        EventListener* listener;
        EventListener::Type type;
        std::string id;
    };
    // Each built-in kind has a fixed listener ID, while a custom listener uses the event name
    // passed to create as its ID, here "game_event".
    const Case cases[] = {
        {EventListenerTouchOneByOne::create(), EventListener::Type::TOUCH_ONE_BY_ONE, "__engine_touch_one_by_one"},
        {EventListenerTouchAllAtOnce::create(), EventListener::Type::TOUCH_ALL_AT_ONCE, "__engine_touch_all_at_once"},
        {EventListenerKeyboard::create(), EventListener::Type::KEYBOARD, "__engine_keyboard"},
        {EventListenerAcceleration::create(nullptr), EventListener::Type::ACCELERATION, "__engine_acceleration"},
        {EventListenerCustom::create("game_event", nullptr), EventListener::Type::CUSTOM, "game_event"},
    };
    for (const Case& c : cases) {
        // Streaming the expected ID labels a failed type check with the listener it came from.
        EXPECT_EQ(c.listener->getType(), c.type) << c.id;
        EXPECT_EQ(c.listener->getListenerID(), c.id);
    }
}

TEST_F(EventListenerTest, AvailabilityFollowsTheCallbacksEachKindNeeds)
{
    auto* oneByOne = EventListenerTouchOneByOne::create();
    oneByOne->onTouchEnded = [](Touch*, Event*) {};
    EXPECT_FALSE(oneByOne->checkAvailable()); // began is the one that matters
    oneByOne->onTouchBegan = [](Touch*, Event*) { return true; };
    EXPECT_TRUE(oneByOne->checkAvailable());

    auto* allAtOnce = EventListenerTouchAllAtOnce::create();
    // With no callbacks the all-at-once listener is unavailable, and setting only the cancelled
    // callback is enough to make it available.
    EXPECT_FALSE(allAtOnce->checkAvailable());
    allAtOnce->onTouchesCancelled = [](const std::vector<Touch*>&, Event*) {};
    EXPECT_TRUE(allAtOnce->checkAvailable());

    auto* keyboard = EventListenerKeyboard::create();
    EXPECT_FALSE(keyboard->checkAvailable());
    // For the keyboard listener the release callback alone is enough.
    keyboard->onKeyReleased = [](EventKeyboard::KeyCode, Event*) {};
    EXPECT_TRUE(keyboard->checkAvailable());

    // The acceleration listener counts as available even when created with a null callback.
    EXPECT_TRUE(EventListenerAcceleration::create(nullptr)->checkAvailable());

    // A custom listener is only available once it has a non-null callback.
    EXPECT_FALSE(EventListenerCustom::create("a", nullptr)->checkAvailable());
    EXPECT_TRUE(EventListenerCustom::create("a", [](EventCustom*) {})->checkAvailable());
}

TEST_F(EventListenerTest, ClonesCarryCallbacksAndSwallowFlag)
{
    int began = 0;
    auto* original = EventListenerTouchOneByOne::create();
    original->onTouchBegan = [&began](Touch*, Event*) {
        ++began;
        return true;
    };
    original->setSwallowTouches(true);
    // The clone must be a separate object that still reports the swallow flag and a began
    // callback.
    auto* copy = original->clone();
    ASSERT_NE(copy, original);
    EXPECT_TRUE(copy->isSwallowTouches());
    EXPECT_TRUE(copy->checkAvailable());
    // Calling the copy's callback bumps the original's counter from 0 to 1, so the copied callback
    // still refers to the captured variable.
    copy->onTouchBegan(nullptr, nullptr);
    EXPECT_EQ(began, 1);

    std::string seen;
    auto* custom = EventListenerCustom::create("name", [&seen](EventCustom* e) { seen = e->getEventName(); });
    // The copy keeps the event name as its ID and still holds a callback.
    EventListenerCustom* customCopy = custom->clone();
    EXPECT_EQ(customCopy->getListenerID(), "name");
    EXPECT_TRUE(customCopy->checkAvailable());
}

TEST_F(EventListenerTest, EventsCarryTheirTypeAndPayload)
{
    // A default-built touch event starts with the BEGAN code, not stopped and without a current
    // target.
    EventTouch touch;
    EXPECT_EQ(touch.getType(), Event::Type::TOUCH);
    EXPECT_EQ(touch.getEventCode(), EventTouch::EventCode::BEGAN);
    EXPECT_FALSE(touch.isStopped());
    EXPECT_EQ(touch.getCurrentTarget(), nullptr);
    touch.stopPropagation();
    EXPECT_TRUE(touch.isStopped());

    Acceleration sample;
    sample.x = 0.5;
    sample.timestamp = 2.0;
    EventAcceleration acc(sample);
    sample.x = 9.0; // the event holds its own copy
    EXPECT_EQ(acc.getType(), Event::Type::ACCELERATION);
    EXPECT_EQ(acc.getAcceleration().x, 0.5);
    EXPECT_EQ(acc.getAcceleration().timestamp, 2.0);

    EventCustom custom("happened");
    EXPECT_EQ(custom.getType(), Event::Type::CUSTOM);
    EXPECT_EQ(custom.getUserData(), nullptr);
    EXPECT_EQ(custom.getEventName(), "happened");

    // Passing false as the second argument gives a key event that reports not pressed.
    EventKeyboard key(EventKeyboard::KeyCode::KEY_BACK, false);
    EXPECT_EQ(key.getType(), Event::Type::KEYBOARD);
    EXPECT_FALSE(key.isPressed());
}
