/*
 * Tests how SDLEventPump turns SDL events into engine input. Fingers and the left mouse button
 * become touches that each hold their own slot id. Typed and edited text reaches the IME
 * dispatcher only while the keyboard is up, and slices of one long commit are joined back into one
 * insertion. Window events drive AppLifecycle, checked through a recorder. Escape either ends text
 * editing or acts as the back key. Each test builds a 640 x 1136 pixel view at scale 2, then feeds
 * hand-built SDL_Event values through handleEvent, handleEvents, or SDL's own queue with pump.
 */
#include <SDL2/SDL.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/2d/events/EventListenerKeyboard.h"
#include "engine/platform/AppLifecycle.h"
#include "engine/platform/IMEDispatcher.h"
#include "engine/base/NotificationCenter.h"
#include "engine/platform/SDLEventPump.h"
#include "tests/engine/platform/HeadlessViewFixture.h"
#include "tests/engine/platform/LifecycleRecorder.h"

using engine::EventTouch;
using engine::SDLEventPump;
using platform_test::HeadlessView;

namespace {

using Code = EventTouch::EventCode;

// This IME delegate keeps each insertion apart as well as the running text, so a joined commit can
// be told from split ones. Backspace shows up as "<del>".
class TextSink : public engine::IMEDelegate
{
public:
    std::string text;
    std::vector<std::string> insertions;
    // Accepting both attach and detach lets attachWithIME succeed and lets each test end its
    // sink's session.
    bool canAttachWithIME() override { return true; }
    bool canDetachWithIME() override { return true; }
    void insertText(const char* t, size_t len) override
    {
        text.append(t, len);
        insertions.emplace_back(t, len);
    }
    void deleteBackward() override { text += "<del>"; }
};

// A 320 x 568 point window at scale 2.
class EventPump : public HeadlessView
{
protected:
    void SetUp() override
    {
        build(640, 1136, 2.0f);
        // The pump talks to the lifecycle, which reports each call to the recorder, so log.calls
        // shows what the pump triggered.
        pump = std::make_unique<SDLEventPump>(view, &lifecycle);
    }

    // Positions are fractions of the window; the device id is 1 unless a test overrides it.
    SDL_Event finger(Uint32 type, SDL_FingerID id, float fx, float fy)
    {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = id;
        e.tfinger.x = fx;
        e.tfinger.y = fy;
        return e;
    }
    // A which of 0 stands for a real mouse; tests pass SDL_TOUCH_MOUSEID for a press SDL
    // synthesised from a touch.
    SDL_Event mouseButton(Uint32 type, Uint8 button, int x, int y, Uint32 which = 0)
    {
        SDL_Event e{};
        e.type = type;
        e.button.button = button;
        e.button.which = which;
        e.button.x = x;
        e.button.y = y;
        return e;
    }
    SDL_Event windowEvent(Uint8 what, int data1 = 0, int data2 = 0)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        e.window.data1 = data1;
        e.window.data2 = data2;
        return e;
    }
    SDL_Event key(SDL_Keycode sym)
    {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = sym;
        return e;
    }
    SDL_Event textInput(const char* text)
    {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        // Text longer than SDL's fixed text buffer is cut to fit, so callers keep each slice
        // within 31 bytes.
        SDL_strlcpy(e.text.text, text, sizeof(e.text.text));
        return e;
    }

    // The log is declared before the lifecycle because members are built in declaration order and
    // the lifecycle keeps its address.
    platform_test::LifecycleRecorder log;
    engine::AppLifecycle lifecycle{&log};
    std::unique_ptr<SDLEventPump> pump;
};

TEST_F(EventPump, FingersBecomeTouchesAtWindowFractions)
{
    // The y value works out as 0.25 of 568 points, which is 142 points or 284 pixels.
    pump->handleEvent(finger(SDL_FINGERDOWN, 7, 0.5f, 0.25f));
    pump->handleEvent(finger(SDL_FINGERMOTION, 7, 0.5f, 0.5f));
    pump->handleEvent(finger(SDL_FINGERUP, 7, 0.5f, 0.5f));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].code, Code::BEGAN);
    // 0.5 of 320 points is 160 points, 320 pixels.
    EXPECT_TRUE(events[0].points[0].equals(engine::Point(320, 284)));
    EXPECT_EQ(events[1].code, Code::MOVED);
    EXPECT_EQ(events[2].code, Code::ENDED);
}

TEST_F(EventPump, LeftMouseIsOneFingerAndOthersAreIgnored)
{
    // The right button, motion with no button held, and a touch-made left press must all produce
    // no touch.
    pump->handleEvent(mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 5, 5));
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = 9;
    motion.motion.y = 9;
    pump->handleEvent(motion); // no button held
    // A mouse event made from a touch would count the tap twice.
    pump->handleEvent(mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 5, 5, SDL_TOUCH_MOUSEID));
    EXPECT_TRUE(events.empty());

    pump->handleEvent(mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20));
    // A second press while the button is already down adds no second BEGAN; the extra release
    // below adds no second ENDED.
    pump->handleEvent(mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20)); // repeated press
    motion.motion.x = 30;
    motion.motion.y = 40;
    pump->handleEvent(motion);
    pump->handleEvent(mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 30, 40));
    pump->handleEvent(mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 30, 40));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].code, Code::BEGAN);
    // Mouse coordinates are in points and are doubled to pixels at scale 2: (10, 20) becomes (20,
    // 40) and (30, 40) becomes (60, 80).
    EXPECT_TRUE(events[0].points[0].equals(engine::Point(20, 40)));
    EXPECT_EQ(events[1].code, Code::MOVED);
    EXPECT_TRUE(events[1].points[0].equals(engine::Point(60, 80)));
    EXPECT_EQ(events[2].code, Code::ENDED);
}

TEST_F(EventPump, MouseAndFingerTogetherTakeTwoSlots)
{
    pump->handleEvent(mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20));
    pump->handleEvent(finger(SDL_FINGERDOWN, 0, 0.1f, 0.1f));
    ASSERT_EQ(events.size(), 2u);
    // The mouse takes the first free slot, 0, so the finger that follows gets 1.
    EXPECT_EQ(events[0].ids, (std::vector<int>{0}));
    EXPECT_EQ(events[1].ids, (std::vector<int>{1}));
}

TEST_F(EventPump, TypedTextGoesToTheDispatcherOnlyWhileTheKeyboardIsUp)
{
    TextSink sink;
    ASSERT_TRUE(sink.attachWithIME());
    pump->handleEvent(textInput("no"));
    pump->handleEvent(key(SDLK_BACKSPACE));
    // Before the keyboard is up, both the text and the backspace are dropped even though a
    // delegate is attached.
    EXPECT_EQ(sink.text, "");

    glview->setIMEKeyboardState(true);
    pump->handleEvent(textInput("héj"));
    pump->handleEvent(key(SDLK_BACKSPACE));
    pump->handleEvent(key(SDLK_RETURN));
    pump->handleEvent(key(SDLK_a)); // letters arrive as text, not keys
    // Backspace reaches deleteBackward, Return is inserted as "\n", and the letter key adds
    // nothing.
    EXPECT_EQ(sink.text, "héj<del>\n");

    SDL_Event editing{};
    editing.type = SDL_TEXTEDITING;
    SDL_strlcpy(editing.edit.text, "zh", sizeof(editing.edit.text));
    pump->handleEvent(editing);
    // Composition text in progress is kept as the view's marked text and is not inserted.
    EXPECT_EQ(view->markedText(), "zh");
}

// SDL hands a long commit of the input method over in slices of at most 31 bytes (cut between
// characters), one text event each: they reach the text field as the one insertion they were.
TEST_F(EventPump, TheSlicesOfOneCommitArriveAsOneInsertion)
{
    TextSink sink;
    ASSERT_TRUE(sink.attachWithIME());
    glview->setIMEKeyboardState(true);
    const std::string commit = "Line Heroes \xE7\xBA\xBF\xE6\x9D\xA1\xE8\x8B\xB1\xE9\x9B\x84 is a game where "
                               "heroes jump over black blocks \xF0\x9F\x99\x82 when it is longer than a slice";
    std::vector<SDL_Event> events;
    // Slices are built as SDL builds them: up to 31 bytes, then back off while the next byte is a
    // UTF-8 continuation byte (10xxxxxx), so no slice splits a character.
    for (size_t at = 0; at < commit.size();) {
        size_t end = std::min(commit.size(), at + 31);
        while (end < commit.size() && (static_cast<unsigned char>(commit[end]) & 0xC0) == 0x80)
            --end;
        events.push_back(textInput(commit.substr(at, end - at).c_str()));
        at = end;
    }
    // More than three slices make sure several joins happen, not just one.
    ASSERT_GT(events.size(), 3u);
    // Then a key, and a second commit of its own.
    events.push_back(key(SDLK_BACKSPACE));
    events.push_back(textInput("!"));
    pump->handleEvents(events);
    // The backspace between the commits ends the first one, so there are exactly two insertions.
    EXPECT_EQ(sink.insertions, (std::vector<std::string>{commit, "!"}));
    EXPECT_EQ(sink.text, commit + "<del>!");
}

// Only the slices of one commit are joined: a slice with room left for its next character ended
// its commit, so keys typed within one frame stay insertions of their own (a box at its limit
// refuses one, not both).
TEST_F(EventPump, TextEventsOfOneFrameAreJoinedOnlyWithinACommit)
{
    struct Frame
    {
        const char* what;
        std::vector<std::string> slices;
        std::vector<std::string> insertions;
    };
    const std::string full(31, 'x');
    const std::string face = "\xF0\x9F\x99\x82"; // four bytes
    // A full 31-byte slice is always continued. Twenty-eight bytes plus the four-byte face would
    // need 32, so that slice ended early and is joined too. Thirty bytes left room for a one-byte
    // "a", and two three-byte characters each left room, so those stay separate.
    const Frame frames[] = {
        {"two keys", {"8", "9"}, {"8", "9"}},
        {"two characters typed", {"\xE4\xB8\xAD", "\xE6\x96\x87"}, {"\xE4\xB8\xAD", "\xE6\x96\x87"}},
        {"a full slice and its rest", {full, "abc"}, {full + "abc"}},
        {"a slice the next character did not fit", {std::string(28, 'x'), face + "!"}, {std::string(28, 'x') + face + "!"}},
        {"a slice with room left, then a key", {std::string(30, 'x'), "a"}, {std::string(30, 'x'), "a"}},
        {"a commit, then a key", {full, "ab", "c"}, {full + "ab", "c"}},
    };
    for (const Frame& frame : frames) {
        SCOPED_TRACE(frame.what);
        TextSink sink;
        ASSERT_TRUE(sink.attachWithIME());
        // The keyboard is raised for each frame, and each sink is detached before the next one
        // attaches, so only the current sink receives text.
        glview->setIMEKeyboardState(true);
        std::vector<SDL_Event> events;
        for (const std::string& slice : frame.slices)
            events.push_back(textInput(slice.c_str()));
        pump->handleEvents(events);
        EXPECT_EQ(sink.insertions, frame.insertions);
        sink.detachWithIME();
    }
}

// A commit made into text events as SDL makes them reaches the view whole.
TEST_F(EventPump, TextEventsAreSlicedAsSDLSlicesACommit)
{
    const std::string commit = "Zo\xC3\xAB \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 " + std::string(100, 'y') +
                               "\xE4\xB8\xAD\xE6\x96\x87\xF0\x9F\x99\x82";
    // textEvents should cut a commit as SDL does. Each event is checked for type, for 31 bytes at
    // most, and for no leading continuation byte, and the slices must join back into the commit.
    const std::vector<SDL_Event> events = SDLEventPump::textEvents(commit);
    ASSERT_GT(events.size(), 4u);
    std::string joined;
    for (const SDL_Event& e : events) {
        const std::string slice = e.text.text;
        EXPECT_LE(slice.size(), 31u);
        EXPECT_EQ(e.type, static_cast<Uint32>(SDL_TEXTINPUT));
        // Never inside a code point.
        EXPECT_NE(static_cast<unsigned char>(slice[0]) & 0xC0, 0x80u);
        joined += slice;
    }
    EXPECT_EQ(joined, commit);
    TextSink sink;
    ASSERT_TRUE(sink.attachWithIME());
    glview->setIMEKeyboardState(true);
    pump->handleEvents(events);
    EXPECT_EQ(sink.insertions, std::vector<std::string>{commit});
}

// The same through SDL's own queue, as a frame pumps it.
TEST_F(EventPump, PumpingTheQueueJoinsTheSlicesToo)
{
    // SDL_PushEvent needs the events subsystem, which is shut down again at the end of the test.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    TextSink sink;
    ASSERT_TRUE(sink.attachWithIME());
    glview->setIMEKeyboardState(true);
    // The first slice is exactly 31 bytes, so "abc" must be read as the rest of the same commit.
    for (const char* slice : {"0123456789012345678901234567890", "abc"}) {
        SDL_Event e = textInput(slice);
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    pump->pump();
    EXPECT_EQ(sink.insertions, (std::vector<std::string>{"0123456789012345678901234567890abc"}));
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

TEST_F(EventPump, WindowEventsDriveTheLifecycle)
{
    // Focus moving to another window is nothing to the lifecycle.
    pump->handleEvent(windowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
    pump->handleEvent(windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED));
    pump->handleEvent(windowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
    EXPECT_TRUE(log.calls.empty());
    // Minimising resigns and goes to the background. A focus gain while minimised adds nothing,
    // and restoring comes back to the foreground and then becomes active.
    pump->handleEvent(windowEvent(SDL_WINDOWEVENT_MINIMIZED));
    pump->handleEvent(windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED));
    pump->handleEvent(windowEvent(SDL_WINDOWEVENT_RESTORED));
    EXPECT_EQ(log.calls, (std::vector<std::string>{"resign", "background", "foreground", "active"}));
    log.calls.clear();
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // Quitting resigns before terminating, and it also marks the run loop stopped.
    pump->handleEvent(quit);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"resign", "terminate"}));
    EXPECT_TRUE(pump->quitRequested());
    EXPECT_TRUE(loop->isStopped());
}

TEST_F(EventPump, OnlyARegainedFocusIsAnnounced)
{
    struct Counter : engine::Ref
    {
        void seen(engine::Ref*) { ++count; }
        int count = 0;
    };
    Counter counter;
    engine::__NotificationCenter* centre = engine::__NotificationCenter::getInstance();
    centre->addObserver(&counter, callfuncO_selector(Counter::seen), SDLEventPump::kFocusGainedNotification, nullptr);
    // None of these, not even a window being shown or entered, may post the focus notification.
    for (Uint8 other : {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_SHOWN, SDL_WINDOWEVENT_ENTER})
        pump->handleEvent(windowEvent(other));
    EXPECT_EQ(counter.count, 0);
    pump->handleEvent(windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED));
    EXPECT_EQ(counter.count, 1);
    // The counter lives on the stack, so it is removed before it goes out of scope.
    centre->removeObserver(&counter, SDLEventPump::kFocusGainedNotification);
}

TEST_F(EventPump, ResizedWindowResizesTheSurfaceAndKeepsTheDesign)
{
    glview->setDesignResolutionSize(680, 1136, engine::ResolutionPolicy::FIXED_HEIGHT);
    // The new size is in points: 384 x 512 at scale 2 becomes a 768 x 1024 pixel frame.
    // FIXED_HEIGHT then widens the design to 852.
    pump->handleEvent(windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 384, 512));
    EXPECT_EQ(view->getWidth(), 768);
    EXPECT_EQ(glview->getFrameSize().height, 1024);
    EXPECT_EQ(glview->getDesignResolutionSize().width, 852);
}

TEST_F(EventPump, FingersOfAnyDeviceAndIdAreSeparateTouchesBesideTheMouse)
{
    // Ids chosen so that any mixing of device and finger numbers into one would collide.
    auto fingerOf = [this](Uint32 type, SDL_TouchID device, SDL_FingerID id) {
        SDL_Event e = finger(type, id, 0.5f, 0.5f);
        e.tfinger.touchId = device;
        return e;
    };
    pump->handleEvent(mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20));
    pump->handleEvent(fingerOf(SDL_FINGERDOWN, 1, 0));
    pump->handleEvent(fingerOf(SDL_FINGERDOWN, 0, 1000003));
    pump->handleEvent(fingerOf(SDL_FINGERDOWN, 2, -1));
    pump->handleEvent(fingerOf(SDL_FINGERDOWN, 1LL << 40, 0));
    ASSERT_EQ(events.size(), 5u);
    std::set<int> slots;
    for (const auto& e : events) {
        EXPECT_EQ(e.code, Code::BEGAN);
        ASSERT_EQ(e.ids.size(), 1u);
        slots.insert(e.ids[0]);
    }
    // Five simultaneous touches, the mouse included, must hold five different slot ids.
    EXPECT_EQ(slots.size(), 5u) << "two of the touches shared an id";

    // A lifted finger ends its own touch only; its id is free for the next finger.
    events.clear();
    pump->handleEvent(fingerOf(SDL_FINGERUP, 0, 1000003));
    pump->handleEvent(fingerOf(SDL_FINGERMOTION, 0, 1000003)); // no longer down: ignored
    pump->handleEvent(fingerOf(SDL_FINGERDOWN, 3, 7));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].code, Code::ENDED);
    // The motion for the lifted finger produces nothing, so only its ENDED and the new finger's
    // BEGAN appear.
    EXPECT_EQ(events[1].code, Code::BEGAN);
}

} // namespace

namespace {

// The probe only counts resign requests, so the view stays first responder unless it resigns on
// its own.
struct FieldProbe : engine::PlatformTextField
{
    int resigns = 0;
    void resignFirstResponder() override { ++resigns; }
};

} // namespace

TEST_F(EventPump, EscapeEndsTheActiveTextFieldOrPutsTheKeyboardAway)
{
    FieldProbe field;
    pump->handleEvent(key(SDLK_ESCAPE)); // no keyboard: nothing to end
    EXPECT_EQ(field.resigns, 0);

    glview->setIMEKeyboardState(true);
    view->setActiveTextField(&field);
    pump->handleEvent(key(SDLK_ESCAPE));
    // With a field active, Escape asks the field to resign, and the view stays first responder
    // until the field acts.
    EXPECT_EQ(field.resigns, 1);
    EXPECT_TRUE(view->isFirstResponder()); // the field decides how it ends

    view->setActiveTextField(nullptr);
    pump->handleEvent(key(SDLK_ESCAPE));
    // Without a field, Escape makes the view itself resign, which puts the keyboard away.
    EXPECT_FALSE(view->isFirstResponder());
}

TEST_F(EventPump, EscapeIsTheBackKeyWhileNoKeyboardIsUp)
{
    std::vector<std::pair<engine::EventKeyboard::KeyCode, bool>> keys;
    auto* listener = engine::EventListenerKeyboard::create();
    listener->onKeyPressed = [&](engine::EventKeyboard::KeyCode k, engine::Event*) { keys.push_back({k, true}); };
    listener->onKeyReleased = [&](engine::EventKeyboard::KeyCode k, engine::Event*) { keys.push_back({k, false}); };
    // The listener is attached to the fixture's node so that keyboard events dispatched by the
    // director reach it.
    director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, node);
    auto up = [this](SDL_Keycode sym) {
        SDL_Event e = key(sym);
        e.type = SDL_KEYUP;
        return e;
    };
    using K = engine::EventKeyboard::KeyCode;
    pump->handleEvent(key(SDLK_ESCAPE));
    SDL_Event repeat = key(SDLK_ESCAPE);
    repeat.key.repeat = 1; // a held key sends no second press
    pump->handleEvent(repeat);
    pump->handleEvent(up(SDLK_ESCAPE));
    pump->handleEvent(key(SDLK_a));
    pump->handleEvent(up(SDLK_a));
    // Escape's press and release become KEY_BACK, its repeat adds nothing, and the letter key
    // produces no key event here.
    EXPECT_EQ(keys, (std::vector<std::pair<K, bool>>{{K::KEY_BACK, true}, {K::KEY_BACK, false}}));

    // With the keyboard up, Escape belongs to the text field.
    keys.clear();
    FieldProbe field;
    glview->setIMEKeyboardState(true);
    view->setActiveTextField(&field);
    pump->handleEvent(key(SDLK_ESCAPE));
    EXPECT_EQ(field.resigns, 1);
    // the field ends its editing and the keyboard goes: the key's release is not a back key
    view->setActiveTextField(nullptr);
    view->resignFirstResponder();
    pump->handleEvent(up(SDLK_ESCAPE));
    // The release arrives after editing has ended, but its press went to the field, so no back key
    // is reported.
    EXPECT_TRUE(keys.empty());
}
