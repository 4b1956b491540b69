/*
 * Unit tests for a push button widget that lays out a title over a nine-slice background, and for
 * the target-action lists that the base control dispatches through. Each button test builds its
 * button through makeButton, which hooks a Recorder up to every event so that touches driven by a
 * Finger show up as a list of event names in the fixture's shared events log. State tests switch
 * between NORMAL, HIGH_LIGHTED, SELECTED and DISABLED and check which per-state title, colour,
 * label node and background the button shows. The invocation tests call the control's add, remove
 * and send methods directly, with handlers that change the lists or drop references while a send
 * is still running.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/2d/Layer.h"
#include "engine/2d/Scene.h"
#include "engine/2d/SpriteFrame.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventListenerTouch.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/director/Director.h"
#include "engine/widgets/ControlButton.h"
#include "engine/widgets/ControlUtils.h"
#include "engine/widgets/Scale9Sprite.h"
#include "tests/engine/fixtures/SpriteTestSupport.h"
#include "tests/engine/widgets/FakeLabel.h"
#include "tests/engine/widgets/WidgetTestSupport.h"

using namespace engine;
using engine::extension::Control;
using engine::extension::ControlButton;
using engine::extension::ControlUtils;
using engine::extension::Scale9Sprite;
using widget_test::FakeLabel;
using widget_test::Finger;

namespace {

// Side of the square stage, in points; the Finger helpers are given it as well.
constexpr int kStage = 200;
using Event = Control::EventType;
using State = Control::State;

// Every event a button can send, ORed into one mask so that a single registration logs the whole
// sequence a touch produces.
const Event kAllEvents = Event::TOUCH_DOWN | Event::DRAG_INSIDE | Event::DRAG_OUTSIDE | Event::DRAG_ENTER |
                         Event::DRAG_EXIT | Event::TOUCH_UP_INSIDE | Event::TOUCH_UP_OUTSIDE | Event::TOUCH_CANCEL |
                         Event::VALUE_CHANGED;

// Maps a single event to the short word the expected logs use; a value with more than one bit set
// matches no case and falls through to "?".
std::string name(Event e)
{
    switch (e) {
    case Event::TOUCH_DOWN:
        return "down";
    case Event::DRAG_INSIDE:
        return "inside";
    case Event::DRAG_OUTSIDE:
        return "outside";
    case Event::DRAG_ENTER:
        return "enter";
    case Event::DRAG_EXIT:
        return "exit";
    case Event::TOUCH_UP_INSIDE:
        return "up-inside";
    case Event::TOUCH_UP_OUTSIDE:
        return "up-outside";
    case Event::TOUCH_CANCEL:
        return "cancel";
    case Event::VALUE_CHANGED:
        return "changed";
    }
    return "?";
}

// A target that writes each event it hears into a shared log, with its own name.
class Recorder : public Ref
{
public:
    // The log is borrowed, not owned: it must outlive every Recorder that writes to it.
    Recorder(std::vector<std::string>* log, std::string who) : log(log), who(std::move(who)) {}

    // With an empty name only the event word is logged ("down"); otherwise the entry reads
    // "name:event", as in "first:changed".
    void onEvent(Ref* sender, Event e) { log->push_back(who.empty() ? name(e) : who + ":" + name(e)); }

    std::vector<std::string>* log;
    std::string who;
};

// Fixture on a 200 x 200 stage with the button log and the label maker that the widgets are built
// with.
class ControlButtonTest : public sprite_test::Stage
{
protected:
    ControlButtonTest() : Stage(kStage, kStage) {}

    // A button with a 100 x 20 title "0123456789" centred at (100, 100).
    ControlButton* makeButton()
    {
        // With the default margins of 8 across and 2 up and down, the 100 x 20 title makes a 116 x
        // 24 button, so it spans x 42 to 158 and y 88 to 112.
        ControlButton* button = ControlButton::create(FakeLabel::create("0123456789"), Scale9Sprite::create());
        button->setPosition(Point(100, 100));
        scene->addChild(button);
        // The recorder is only autoreleased; registering it with the button, as the
        // destroyed-target test shows, does not keep it alive.
        recorder = new Recorder(&events, "");
        recorder->autorelease();
        button->addTargetWithActionForControlEvents(recorder, control_selector(Recorder::onEvent), kAllEvents);
        return button;
    }

    // A label maker; the no-label test puts this one back as the current maker once it is done
    // with its own.
    widget_test::FakeLabelMaker maker;
    std::vector<std::string> events;
    Recorder* recorder = nullptr;
};

TEST_F(ControlButtonTest, TheBackgroundWrapsTheTitleWithItsMargins)
{
    ControlButton* button = makeButton();
    // 116 is the 100-point title plus 8 on each side; 24 is the 20-point title plus 2 above and
    // below.
    EXPECT_FLOAT_EQ(button->getBackgroundSprite()->getContentSize().width, 116);
    EXPECT_FLOAT_EQ(button->getBackgroundSprite()->getContentSize().height, 24);
    EXPECT_FLOAT_EQ(button->getContentSize().width, 116);
    EXPECT_FLOAT_EQ(button->getContentSize().height, 24);
    // Both sit in the middle and show.
    EXPECT_FLOAT_EQ(button->getTitleLabel()->getPositionX(), 58);
    EXPECT_FLOAT_EQ(button->getBackgroundSprite()->getPositionY(), 12);
    EXPECT_TRUE(button->getTitleLabel()->isVisible());
    EXPECT_TRUE(button->getBackgroundSprite()->isVisible());

    // Margins of 20 across and 10 up and down: 100 + 2 * 20 = 140 and 20 + 2 * 10 = 40.
    button->setMargins(20, 10);
    EXPECT_FLOAT_EQ(button->getContentSize().width, 140);
    EXPECT_FLOAT_EQ(button->getContentSize().height, 40);

    // A preferred size stops the adjusting; a zero side takes the title's.
    button->setPreferredSize(Size(200, 0));
    // Width 200 comes from the preferred size; the zero height falls back to the title's 20.
    EXPECT_FALSE(button->doesAdjustBackgroundImage());
    EXPECT_FLOAT_EQ(button->getContentSize().width, 200);
    EXPECT_FLOAT_EQ(button->getContentSize().height, 20);
    // A zero preferred size turns adjusting back on, and the width returns to the margins rule:
    // 140.
    button->setPreferredSize(Size::ZERO);
    EXPECT_TRUE(button->doesAdjustBackgroundImage());
    EXPECT_FLOAT_EQ(button->getContentSize().width, 140);
}

TEST_F(ControlButtonTest, OnlyNormalEntriesShowInEveryState)
{
    ControlButton* button = makeButton();
    button->setTitleColorForState(Color3B::ORANGE, State::NORMAL);
    Node* label = button->getTitleLabel();
    Scale9Sprite* background = button->getBackgroundSprite();
    // Pass 0 checks NORMAL, pass 1 HIGH_LIGHTED and pass 2 DISABLED; highlighting is turned off
    // first so that pass 2 is purely disabled.
    for (int i = 0; i < 3; ++i) {
        if (i == 1)
            button->setHighlighted(true);
        if (i == 2) {
            button->setHighlighted(false);
            button->setEnabled(false);
        }
        // Tags any failure with the numeric state of that pass.
        SCOPED_TRACE(static_cast<int>(button->getState()));
        EXPECT_EQ(button->getCurrentTitle(), "0123456789");
        EXPECT_EQ(button->getTitleLabel(), label);
        EXPECT_EQ(button->getBackgroundSprite(), background);
        // Only NORMAL was given a colour, so every other state falls back to it.
        EXPECT_EQ(label->getColor(), Color3B::ORANGE);
    }
    EXPECT_EQ(button->getState(), State::DISABLED);
}

TEST_F(ControlButtonTest, EachStateShowsItsOwnTitleColourLabelAndBackground)
{
    ControlButton* button = makeButton();
    FakeLabel* normal = static_cast<FakeLabel*>(button->getTitleLabel());
    FakeLabel* pressedLabel = FakeLabel::create("x");
    Scale9Sprite* pressedBackground = Scale9Sprite::create();
    button->setTitleForState("Go", State::HIGH_LIGHTED);
    button->setTitleColorForState(Color3B::RED, State::HIGH_LIGHTED);
    button->setTitleLabelForState(pressedLabel, State::HIGH_LIGHTED);
    button->setBackgroundSpriteForState(pressedBackground, State::HIGH_LIGHTED);
    // A label given to a state the button is not in goes onto the button but stays hidden until
    // that state is entered.
    EXPECT_FALSE(pressedLabel->isVisible()); // not the current state: hidden

    button->setHighlighted(true);
    EXPECT_EQ(button->getTitleLabel(), pressedLabel);
    EXPECT_EQ(pressedLabel->getString(), "Go");
    EXPECT_EQ(pressedLabel->getColor(), Color3B::RED);
    EXPECT_EQ(button->getBackgroundSprite(), pressedBackground);
    EXPECT_TRUE(pressedLabel->isVisible());
    EXPECT_FALSE(normal->isVisible());
    // The shown title is now "Go", two characters of 10 points each in the fake label, plus 8
    // margin on each side.
    EXPECT_FLOAT_EQ(button->getContentSize().width, 20 + 16);

    button->setHighlighted(false);
    EXPECT_EQ(button->getTitleLabel(), normal);
    EXPECT_EQ(normal->getString(), "0123456789");
    EXPECT_EQ(normal->getColor(), Color3B::WHITE);
    EXPECT_FALSE(pressedLabel->isVisible());

    // An empty title drops the state's entry, so the NORMAL one shows again.
    button->setTitleForState("", State::HIGH_LIGHTED);
    // After the empty title removes the HIGH_LIGHTED entry, the getter answers with NORMAL's
    // title.
    EXPECT_EQ(button->getTitleForState(State::HIGH_LIGHTED), "0123456789");
    // Replacing a state's label takes the old one off the button.
    button->setTitleLabelForState(FakeLabel::create("y"), State::HIGH_LIGHTED);
    EXPECT_EQ(pressedLabel->getParent(), nullptr);
    // SELECTED was never given a colour, so the getter answers with NORMAL's white.
    EXPECT_EQ(button->getTitleColorForState(State::SELECTED), Color3B::WHITE);
}

TEST_F(ControlButtonTest, GivingAStateTheNodeItAlreadyHoldsKeepsThatNode)
{
    ControlButton* button = makeButton();
    Node* label = FakeLabel::create("x");
    Scale9Sprite* background = Scale9Sprite::create();
    button->setTitleLabelForState(label, State::HIGH_LIGHTED);
    button->setBackgroundSpriteForState(background, State::HIGH_LIGHTED);
    // After the pool drains, the counts read below are the button's own holds, so any extra retain
    // or release by the setters would change them.
    step(); // the autorelease pool lets go: the button alone holds them now
    const unsigned int labelReferences = label->getReferenceCount();
    const unsigned int backgroundReferences = background->getReferenceCount();

    // Setting the very node a state already holds must neither release it nor take it off the
    // button.
    button->setTitleLabelForState(label, State::HIGH_LIGHTED);
    button->setBackgroundSpriteForState(background, State::HIGH_LIGHTED);
    EXPECT_EQ(label->getReferenceCount(), labelReferences);
    EXPECT_EQ(background->getReferenceCount(), backgroundReferences);
    EXPECT_EQ(label->getParent(), button);
    EXPECT_EQ(background->getParent(), button);
    EXPECT_EQ(button->getTitleLabelForState(State::HIGH_LIGHTED), label);
    EXPECT_EQ(button->getBackgroundSpriteForState(State::HIGH_LIGHTED), background);

    button->setHighlighted(true);
    EXPECT_EQ(button->getTitleLabel(), label);
    EXPECT_EQ(button->getBackgroundSprite(), background);
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(background->isVisible());
}

// One label and one background serve two states; giving one of them others leaves them on the
// button for the other state, which still shows them; once no state holds them they go.
TEST_F(ControlButtonTest, ANodeSharedByTwoStatesStaysForTheOtherWhenOneChanges)
{
    ControlButton* button = makeButton();
    Node* shared = FakeLabel::create("x");
    Scale9Sprite* sharedBackground = Scale9Sprite::create();
    button->setTitleLabelForState(shared, State::HIGH_LIGHTED);
    button->setTitleLabelForState(shared, State::DISABLED);
    button->setBackgroundSpriteForState(sharedBackground, State::HIGH_LIGHTED);
    button->setBackgroundSpriteForState(sharedBackground, State::DISABLED);

    // HIGH_LIGHTED gets new nodes, but DISABLED still points at the shared ones, so they stay
    // children of the button.
    button->setTitleLabelForState(FakeLabel::create("y"), State::HIGH_LIGHTED);
    button->setBackgroundSpriteForState(Scale9Sprite::create(), State::HIGH_LIGHTED);
    EXPECT_EQ(shared->getParent(), button);
    EXPECT_EQ(sharedBackground->getParent(), button);

    button->setEnabled(false);
    EXPECT_EQ(button->getTitleLabel(), shared);
    EXPECT_EQ(button->getBackgroundSprite(), sharedBackground);
    EXPECT_TRUE(shared->isVisible());
    EXPECT_TRUE(sharedBackground->isVisible());

    button->setEnabled(true);
    // The extra retains keep both nodes alive once the last state lets them go, so that their
    // parent can still be read afterwards; the releases at the end undo them.
    shared->retain();
    sharedBackground->retain();
    button->setTitleLabelForState(FakeLabel::create("z"), State::DISABLED);
    button->setBackgroundSpriteForState(Scale9Sprite::create(), State::DISABLED);
    // No state holds them any more, so the button has taken them off.
    EXPECT_EQ(shared->getParent(), nullptr);
    EXPECT_EQ(sharedBackground->getParent(), nullptr);
    shared->release();
    sharedBackground->release();
}

TEST_F(ControlButtonTest, FontSettersReachTheLabelThroughTheLabelMaker)
{
    ControlButton* button = makeButton();
    button->setTitleForState("Fire", State::SELECTED);
    button->setTitleTTFForState("Marker Felt", State::SELECTED);
    EXPECT_EQ(button->getTitleTTFForState(State::SELECTED), "Marker Felt");
    // 12 is the size answered for a state whose TTF size was never set.
    EXPECT_FLOAT_EQ(button->getTitleTTFSizeForState(State::SELECTED), 12);
    button->setTitleTTFSizeForState(30, State::SELECTED);
    EXPECT_FLOAT_EQ(button->getTitleTTFSizeForState(State::SELECTED), 30);
    // Setting the font name rebuilds the label but keeps the title that state already had.
    EXPECT_EQ(static_cast<FakeLabel*>(button->getTitleLabelForState(State::SELECTED))->getString(), "Fire");
    button->setTitleBMFontForState("digits.fnt", State::DISABLED);
    EXPECT_EQ(button->getTitleBMFontForState(State::DISABLED), "digits.fnt");
    // A node that is no label answers empty values.
    button->setTitleLabelForState(Node::create(), State::NORMAL);
    // A plain node is not a label, so the font getters answer empty.
    EXPECT_EQ(button->getTitleTTFForState(State::NORMAL), "");
}

TEST_F(ControlButtonTest, TheControlEventTablePerState)
{
    enum Setup
    {
        PLAIN,
        SELECTED,
        DISABLED,
    };
    struct Case
    {
        const char* what;
        Setup setup;
        // Each step is a letter for the finger action and the x where it happens; y is always 100,
        // the button's middle row.
        std::vector<std::pair<char, float>> steps; // d(own), m(ove), u(p), c(ancel) at x
        std::vector<std::string> expected;
    };
    // The button spans x 42 to 158 and y 88 to 112.
    const Case cases[] = {
        {"tap", PLAIN, {{'d', 100}, {'u', 100}}, {"down", "up-inside"}},
        {"leave and come back",
         PLAIN,
         {{'d', 100}, {'m', 110}, {'m', 170}, {'m', 180}, {'m', 120}, {'m', 125}, {'u', 125}},
         {"down", "inside", "exit", "outside", "enter", "inside", "up-inside"}},
        {"release outside", PLAIN, {{'d', 100}, {'m', 190}, {'u', 190}}, {"down", "exit", "up-outside"}},
        {"cancel", PLAIN, {{'d', 100}, {'m', 105}, {'c', 105}}, {"down", "inside", "cancel"}},
        // A selected button takes the touch but its moves only un-highlight it.
        {"selected", SELECTED, {{'d', 100}, {'m', 110}, {'m', 190}, {'u', 190}}, {"down", "up-outside"}},
        {"disabled", DISABLED, {{'d', 100}, {'m', 110}, {'u', 100}}, {}},
        {"down outside", PLAIN, {{'d', 20}, {'m', 100}, {'u', 100}}, {}},
    };
    // Each case gets a fresh button and starts with an empty log; the button is removed at the end
    // so the next one alone sits at (100, 100).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ControlButton* button = makeButton();
        if (c.setup == SELECTED)
            button->setSelected(true);
        if (c.setup == DISABLED)
            button->setEnabled(false);
        // The finger here is bound to this test's view and stage height.
        Finger f(glview, kStage);
        for (const auto& s : c.steps) {
            switch (s.first) {
            case 'd':
                f.down(s.second, 100);
                break;
            case 'm':
                f.move(s.second, 100);
                break;
            case 'u':
                f.up(s.second, 100);
                break;
            default:
                f.cancel(s.second, 100);
                break;
            }
        }
        // In "leave and come back", 110 is inside (inside), 170 crosses the right edge at 158
        // (exit), 180 stays out (outside), 120 comes back in (enter) and 125 stays in (inside).
        EXPECT_EQ(events, c.expected);
        // However the touch ended, the button must be left neither highlighted nor pushed.
        EXPECT_FALSE(button->isHighlighted());
        EXPECT_FALSE(button->isPushed());
        events.clear();
        button->removeFromParent();
    }
}

TEST_F(ControlButtonTest, PressingZoomsUnlessSelected)
{
    ControlButton* button = makeButton();
    Finger f(glview, kStage);
    f.down(100, 100);
    EXPECT_EQ(button->getState(), State::HIGH_LIGHTED);
    // Six frames give the zoom time to run; a pressed button grows to scale 1.1.
    step(6);
    EXPECT_FLOAT_EQ(button->getScale(), 1.1f);
    f.up(100, 100);
    step(6);
    EXPECT_FLOAT_EQ(button->getScale(), 1.0f);

    // Selected: the press still highlights the button, but it does not zoom.
    button->setSelected(true);
    f.down(100, 100);
    EXPECT_TRUE(button->isHighlighted());
    step(6);
    EXPECT_FLOAT_EQ(button->getScale(), 1.0f);
    f.up(100, 100);

    // With zoomOnTouchDown off, an ordinary press leaves the scale at 1.
    button->setSelected(false);
    button->setZoomOnTouchDown(false);
    f.down(100, 100);
    step(6);
    EXPECT_FLOAT_EQ(button->getScale(), 1.0f);
    f.up(100, 100);
}

TEST_F(ControlButtonTest, AHiddenOrDisabledButtonLetsTouchesThrough)
{
    // A full-stage layer under the button records the touches that reach it.
    int below = 0;
    Layer* under = Layer::create();
    auto* listener = EventListenerTouchOneByOne::create();
    // Counts each touch that reaches the layer under the button; returning true claims the touch.
    listener->onTouchBegan = [&below](Touch*, engine::Event*) {
        ++below;
        return true;
    };
    // Priority follows the scene graph, so the button, drawn above the layer, is asked first.
    director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, under);
    // The negative z order puts the layer under the button's parent node.
    scene->addChild(under, -1);

    Node* parent = Node::create();
    scene->addChild(parent);
    ControlButton* button = ControlButton::create(FakeLabel::create("0123456789"), Scale9Sprite::create());
    button->setPosition(Point(100, 100));
    parent->addChild(button);
    Finger f(glview, kStage);

    f.tap(100, 100);
    // A visible, enabled button claims the touch, so the layer below never hears it.
    EXPECT_EQ(below, 0); // swallowed by the button
    parent->setVisible(false);
    f.tap(100, 100);
    // Hiding the parent, not the button itself, is enough to let the touch pass through.
    EXPECT_EQ(below, 1);
    parent->setVisible(true);
    button->setEnabled(false);
    f.tap(100, 100);
    // A disabled button does not claim the touch either: this third tap is the second to reach the
    // layer.
    EXPECT_EQ(below, 2);
}

TEST_F(ControlButtonTest, ColourAndOpacityReachEveryBackground)
{
    // Pictures of their own: an empty nine-slice sprite keeps no colour.
    Texture2D* texture = sprite_test::makeTexture("panel", 30, 30, sprite_test::solid(30, 30, {255, 255, 255, 255}));
    // Each call makes a new 30 x 30 nine-slice sprite over the same solid white texture.
    auto panel = [texture] {
        return Scale9Sprite::createWithSpriteFrame(SpriteFrame::createWithTexture(texture, Rect(0, 0, 30, 30), false, Point::ZERO, Size(30, 30)));
    };
    ControlButton* button = ControlButton::create(FakeLabel::create("ok"), panel());
    Scale9Sprite* pressed = panel();
    button->setBackgroundSpriteForState(pressed, State::HIGH_LIGHTED);
    // Colour and opacity go to the backgrounds of all states, including the pressed one that is
    // not showing now.
    button->setColor(Color3B::GREEN);
    button->setOpacity(100);
    EXPECT_EQ(button->getColor(), Color3B::GREEN);
    EXPECT_EQ(button->getOpacity(), 100);
    EXPECT_EQ(pressed->getColor(), Color3B::GREEN);
    EXPECT_EQ(pressed->getOpacity(), 100);
    EXPECT_EQ(button->getBackgroundSprite()->getOpacity(), 100);
}

TEST_F(ControlButtonTest, WithoutAnyLabelTheButtonStillLaysOut)
{
    // A maker that makes no labels, as one whose font cannot be loaded.
    struct NoLabels : engine::extension::LabelMaker
    {
        Node* createWithSystemFont(const std::string&, const std::string&, float) override { return nullptr; }
    } none;
    // Label makers are set globally, so the fixture's maker is restored straight after the button
    // is built; otherwise later code would get this one.
    engine::extension::LabelMaker::set(&none);
    ControlButton* button = ControlButton::create("Play", "Arial", 20);
    engine::extension::LabelMaker::set(&maker);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->getTitleLabel(), nullptr);
    // With no title, the size is the margins alone: 2 * 8 = 16 across and 2 * 2 = 4 up and down.
    EXPECT_FLOAT_EQ(button->getContentSize().width, 16);
    EXPECT_FLOAT_EQ(button->getContentSize().height, 4);
}

TEST(ControlUtilsTest, RectUnionHoldsBoth)
{
    // The first rectangle spans x 0 to 20 and y 10 to 15, the second x -5 to 5 and y 0 to 30.
    const Rect r = ControlUtils::RectUnion(Rect(0, 10, 20, 5), Rect(-5, 0, 10, 30));
    EXPECT_FLOAT_EQ(r.origin.x, -5);
    EXPECT_FLOAT_EQ(r.origin.y, 0);
    // Union across x -5 to 20 is 25 wide; across y 0 to 30 it is 30 high.
    EXPECT_FLOAT_EQ(r.size.width, 25);
    EXPECT_FLOAT_EQ(r.size.height, 30);
}

// ---- invocations ----

class ControlInvocationTest : public sprite_test::Stage
{
protected:
    // Fixture for the bare control tests: a small 64 x 64 stage and a shared log for the
    // recorders.
    ControlInvocationTest() : Stage(64, 64) {}
    std::vector<std::string> log;
};

// Removes its own registration when it hears an event, and optionally registers a newcomer.
class SelfRemover : public Recorder
{
public:
    SelfRemover(std::vector<std::string>* log, Control* control, Recorder* newcomer)
        : Recorder(log, "self"), control(control), newcomer(newcomer)
    {
    }
    // Logs the event, takes away its own registration for that event, and, when a newcomer was
    // given, registers the newcomer for the same event, all while the send that called it is still
    // running.
    void onEvent(Ref* sender, Event e)
    {
        Recorder::onEvent(sender, e);
        // Passing this exact action removes only this registration, not others the same target
        // holds for the event.
        control->removeTargetWithActionForControlEvents(this, control_selector(SelfRemover::onEvent), e);
        if (newcomer)
            control->addTargetWithActionForControlEvents(newcomer, control_selector(Recorder::onEvent), e);
    }
    Control* control;
    Recorder* newcomer;
};

TEST_F(ControlInvocationTest, AHandlerThatRemovesItsOwnTargetDoesNotDisturbTheOthers)
{
    Control* control = Control::create();
    auto* first = new Recorder(&log, "first");
    auto* newcomer = new Recorder(&log, "new");
    auto* self = new SelfRemover(&log, control, newcomer);
    auto* last = new Recorder(&log, "last");
    control->addTargetWithActionForControlEvents(first, control_selector(Recorder::onEvent), Event::VALUE_CHANGED);
    control->addTargetWithActionForControlEvents(self, control_selector(SelfRemover::onEvent), Event::VALUE_CHANGED);
    control->addTargetWithActionForControlEvents(last, control_selector(Recorder::onEvent), Event::VALUE_CHANGED);

    control->sendActionsForControlEvents(Event::VALUE_CHANGED);
    // The newcomer waits for the next send.
    EXPECT_EQ(log, (std::vector<std::string>{"first:changed", "self:changed", "last:changed"}));
    // On the second send the self-remover is gone; the others keep their order and the newcomer,
    // added last, is called last.
    log.clear();
    control->sendActionsForControlEvents(Event::VALUE_CHANGED);
    EXPECT_EQ(log, (std::vector<std::string>{"first:changed", "last:changed", "new:changed"}));
    // These were made with new and never autoreleased, so each must be released by hand.
    for (Ref* r : std::vector<Ref*>{first, newcomer, self, last})
        r->release();
}

// Removes another target when it hears an event.
class OtherRemover : public Recorder
{
public:
    OtherRemover(std::vector<std::string>* log, Control* control, Ref* victim)
        : Recorder(log, "remover"), control(control), victim(victim)
    {
    }
    void onEvent(Ref* sender, Event e)
    {
        Recorder::onEvent(sender, e);
        // A null action removes every registration the victim has for this event.
        control->removeTargetWithActionForControlEvents(victim, nullptr, e);
    }
    Control* control;
    Ref* victim;
};

TEST_F(ControlInvocationTest, ATargetRemovedDuringASendIsNotCalledLaterInIt)
{
    Control* control = Control::create();
    auto* victim = new Recorder(&log, "victim");
    auto* remover = new OtherRemover(&log, control, victim);
    control->addTargetWithActionForControlEvents(remover, control_selector(OtherRemover::onEvent), Event::TOUCH_DOWN);
    control->addTargetWithActionForControlEvents(victim, control_selector(Recorder::onEvent), Event::TOUCH_DOWN);
    // The remover is registered first, so it runs before the victim in this same send and drops it
    // from the list.
    control->sendActionsForControlEvents(Event::TOUCH_DOWN);
    // Only the remover's entry appears: the victim, removed mid-send, is skipped.
    EXPECT_EQ(log, (std::vector<std::string>{"remover:down"}));
    victim->release();
    remover->release();
}

TEST_F(ControlInvocationTest, ADestroyedTargetIsNeverCalledAndDropsOut)
{
    Control* control = Control::create();
    auto* doomed = new Recorder(&log, "doomed");
    auto* kept = new Recorder(&log, "kept");
    control->addTargetWithActionForControlEvents(doomed, control_selector(Recorder::onEvent),
                                                 Event::TOUCH_DOWN | Event::TOUCH_UP_INSIDE);
    control->addTargetWithActionForControlEvents(kept, control_selector(Recorder::onEvent), Event::TOUCH_DOWN);
    // Two registrations for TOUCH_DOWN, one from each target.
    EXPECT_EQ(control->getInvocationCount(Event::TOUCH_DOWN), 2u);
    // The doomed target's only reference goes with this release, so it is destroyed while still
    // registered for both events.
    doomed->release(); // destroyed while registered
    // One send covers both events; the destroyed target is skipped in each.
    control->sendActionsForControlEvents(Event::TOUCH_DOWN | Event::TOUCH_UP_INSIDE);
    EXPECT_EQ(log, (std::vector<std::string>{"kept:down"}));
    // The entries of the destroyed target have been dropped from both lists, so the counts fall to
    // 1 and 0.
    EXPECT_EQ(control->getInvocationCount(Event::TOUCH_DOWN), 1u);
    EXPECT_EQ(control->getInvocationCount(Event::TOUCH_UP_INSIDE), 0u);
    kept->release();
}

TEST_F(ControlInvocationTest, RemovalMatchesTargetActionOrClearsTheEvent)
{
    Control* control = Control::create();
    auto* a = new Recorder(&log, "a");
    auto* b = new SelfRemover(&log, control, nullptr);
    const Event both = Event::TOUCH_DOWN | Event::DRAG_INSIDE;
    control->addTargetWithActionForControlEvents(a, control_selector(Recorder::onEvent), both);
    control->addTargetWithActionForControlEvents(b, control_selector(Recorder::onEvent), both);
    // The same target is registered twice, with two different actions.
    control->addTargetWithActionForControlEvents(b, control_selector(SelfRemover::onEvent), both);

    // By action only: every target with that handler.
    control->removeTargetWithActionForControlEvents(nullptr, control_selector(Recorder::onEvent), Event::TOUCH_DOWN);
    // Both Recorder::onEvent entries, from a and from b, are gone; only b's SelfRemover::onEvent
    // entry is left.
    EXPECT_EQ(control->getInvocationCount(Event::TOUCH_DOWN), 1u);
    // By target only: all of its handlers.
    control->removeTargetWithActionForControlEvents(b, nullptr, Event::DRAG_INSIDE);
    // Both of b's entries are gone; only a's is left.
    EXPECT_EQ(control->getInvocationCount(Event::DRAG_INSIDE), 1u);
    // Neither: the event's list is emptied.
    control->removeTargetWithActionForControlEvents(nullptr, nullptr, both);
    // With neither a target nor an action, every entry for both events is removed.
    EXPECT_EQ(control->getInvocationCount(Event::TOUCH_DOWN), 0u);
    EXPECT_EQ(control->getInvocationCount(Event::DRAG_INSIDE), 0u);
    a->release();
    b->release();
}

TEST_F(ControlInvocationTest, AControlReleasedByItsOwnHandlerLivesUntilTheSendEnds)
{
    Control* control = Control::create();
    // The retain, then the pool clear, leaves this test holding the only reference, so that the
    // handler's release can bring it to zero.
    control->retain();
    PoolManager::getInstance()->getCurrentPool()->clear();
    struct Dropper : Ref
    {
        Control* control = nullptr;
        int calls = 0;
        // Called once for TOUCH_DOWN and once for TOUCH_UP_INSIDE within the one send.
        void onEvent(Ref* sender, Event)
        {
            ++calls;
            if (control) {
                // The pointer is cleared before the release, so the second call finds nothing and
                // does not release again.
                Control* c = control;
                control = nullptr;
                c->release();
            }
        }
    };
    auto* dropper = new Dropper();
    dropper->control = control;
    control->addTargetWithActionForControlEvents(dropper, control_selector(Dropper::onEvent),
                                                 Event::TOUCH_DOWN | Event::TOUCH_UP_INSIDE);
    control->sendActionsForControlEvents(Event::TOUCH_DOWN | Event::TOUCH_UP_INSIDE);
    // Both events reached the handler, so the control was still working after its last outside
    // reference was dropped during the first.
    EXPECT_EQ(dropper->calls, 2);
    dropper->release();
}

} // namespace
