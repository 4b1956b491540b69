#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/2d/Scene.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/director/Director.h"
#include "engine/platform/GLView.h"
#include "engine/platform/IMEDispatcher.h"
#include "engine/platform/PlatformView.h"
#include "engine/platform/SDLEventPump.h"
#include "engine/widgets/EditBox.h"
#include "engine/widgets/EditBoxImplLinux.h"
#include "engine/widgets/Scale9Sprite.h"
#include "tests/engine/fixtures/SpriteTestSupport.h"
#include "tests/engine/widgets/FakeLabel.h"

using namespace engine;
using engine::extension::EditBox;
using engine::extension::EditBoxDelegate;
using engine::extension::EditBoxImplLinux;
using engine::extension::Scale9Sprite;
using widget_test::FakeLabel;

namespace {

constexpr int kStage = 200;
constexpr float kKeyboard = 80;

// Every delegate call, in order, with the box's name.
class Journal : public EditBoxDelegate
{
public:
    void editBoxEditingDidBegin(EditBox* box) override { add("begin", box); }
    void editBoxEditingDidEnd(EditBox* box) override { add("end", box); }
    void editBoxTextChanged(EditBox* box, const std::string& text) override
    {
        add("changed " + text, box);
        texts.push_back(text);
    }
    void editBoxReturn(EditBox* box) override { add("return", box); }

    void add(const std::string& what, EditBox* box)
    {
        const std::string who = names.count(box) ? names[box] : "";
        calls.push_back(who.empty() ? what : who + " " + what);
    }

    std::vector<std::string> calls;
    std::vector<std::string> texts;
    std::map<EditBox*, std::string> names;
};

class EditBoxTest : public sprite_test::Stage
{
protected:
    EditBoxTest() : Stage(kStage, kStage) {}

    void SetUp() override
    {
        Stage::SetUp();
        view = glview->getPlatformView();
        view->setKeyboardHeight(kKeyboard);
        pump = std::make_unique<SDLEventPump>(view, nullptr);
    }

    void TearDown() override
    {
        pump.reset();
        Stage::TearDown();
    }

    // A 100 x 40 box (or as wide as asked) centred at (100, y).
    EditBox* makeBox(float y, const std::string& name = "", float width = 100)
    {
        EditBox* box = EditBox::create(Size(width, 40), Scale9Sprite::create());
        box->setPosition(Point(100, y));
        if (!name.empty())
            journal.names[box] = name;
        box->setDelegate(&journal);
        scene->addChild(box);
        return box;
    }

    static EditBoxImplLinux* impl(EditBox* box) { return static_cast<EditBoxImplLinux*>(box->getImpl()); }
    static std::string shown(Node* label) { return static_cast<FakeLabel*>(label)->getString(); }

    // A finger on the platform view, at a point in GL space.
    void tap(float x, float y)
    {
        intptr_t id = 7;
        float xs[1] = {x};
        float ys[1] = {kStage - y};
        view->touchesBegan(1, &id, xs, ys);
        view->touchesEnded(1, &id, xs, ys);
    }

    // One finger's halves, for changes made while it is down.
    void fingerDown(float x, float y)
    {
        intptr_t id = 8;
        float xs[1] = {x};
        float ys[1] = {kStage - y};
        view->touchesBegan(1, &id, xs, ys);
    }
    void fingerUp(float x, float y)
    {
        intptr_t id = 8;
        float xs[1] = {x};
        float ys[1] = {kStage - y};
        view->touchesEnded(1, &id, xs, ys);
    }

    // The box inside a node of its own on the scene, so that a parent can be hidden.
    EditBox* makeBoxInHolder(float y)
    {
        Node* holder = Node::create();
        scene->addChild(holder);
        EditBox* box = makeBox(y);
        box->retain();
        box->removeFromParent();
        holder->addChild(box);
        box->release();
        return box;
    }

    void type(const char* text)
    {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        SDL_strlcpy(e.text.text, text, sizeof(e.text.text));
        pump->handleEvent(e);
    }

    void compose(const char* text)
    {
        SDL_Event e{};
        e.type = SDL_TEXTEDITING;
        SDL_strlcpy(e.edit.text, text, sizeof(e.edit.text));
        pump->handleEvent(e);
    }

    void press(SDL_Keycode key)
    {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = key;
        pump->handleEvent(e);
    }

    widget_test::FakeLabelMaker maker;
    Journal journal;
    PlatformView* view = nullptr;
    std::unique_ptr<SDLEventPump> pump;
};

TEST_F(EditBoxTest, TypedTextOfEveryWidthArrivesWithItsChangeCalls)
{
    // Wide enough for the whole text (a narrower box scrolls it).
    EditBox* box = makeBox(100, "", 400);
    tap(100, 100);
    ASSERT_TRUE(impl(box)->isEditing());
    EXPECT_EQ(journal.calls, (std::vector<std::string>{"begin"}));
    EXPECT_TRUE(view->isKeyboardShown());
    EXPECT_TRUE(impl(box)->getField()->isVisible());
    EXPECT_FALSE(impl(box)->getPlaceholderLabel()->isVisible());

    for (const char* piece : {"h", "é", "llo", " ", "世界", " ", "🙂"})
        type(piece);
    EXPECT_EQ(box->getText(), "héllo 世界 🙂");
    EXPECT_EQ(journal.texts,
              (std::vector<std::string>{"h", "hé", "héllo", "héllo ", "héllo 世界", "héllo 世界 ", "héllo 世界 🙂"}));
    EXPECT_EQ(shown(impl(box)->getFieldLabel()), "héllo 世界 🙂");

    // Backspace takes one whole character, however many bytes it has.
    press(SDLK_BACKSPACE);
    EXPECT_EQ(box->getText(), "héllo 世界 ");
    press(SDLK_BACKSPACE);
    press(SDLK_BACKSPACE);
    EXPECT_EQ(box->getText(), "héllo 世");

    // A composition shows after the text until it is committed.
    compose("jie");
    step();
    EXPECT_EQ(shown(impl(box)->getFieldLabel()), "héllo 世jie");
    EXPECT_EQ(box->getText(), "héllo 世");
    type("界");
    step();
    EXPECT_EQ(shown(impl(box)->getFieldLabel()), "héllo 世界");
    EXPECT_EQ(box->getText(), "héllo 世界");
    // The caret sits after the text: 5 points in, then 10 points a byte for the fake label.
    EXPECT_FLOAT_EQ(impl(box)->getCaret()->getPositionX(), 16 + 10.0f * std::string("héllo 世界").size());
}

TEST_F(EditBoxTest, TypingPastTheBoxScrollsTheTextInsideIt)
{
    EditBox* box = makeBox(100);
    tap(100, 100);
    ASSERT_TRUE(impl(box)->isEditing());
    // 68 points of room (100 less 16 on each side) hold six bytes of the fake label.
    type("abcd");
    EXPECT_EQ(shown(impl(box)->getFieldLabel()), "abcd");
    type("efghij");
    EXPECT_EQ(box->getText(), "abcdefghij");
    EXPECT_EQ(shown(impl(box)->getFieldLabel()), "efghij");
    // Whole characters leave at the left: "世" is three bytes.
    type("世");
    EXPECT_EQ(shown(impl(box)->getFieldLabel()), "hij世");
    for (Node* part : {impl(box)->getFieldLabel(), impl(box)->getCaret()}) {
        const Rect inBox = RectApplyAffineTransform(Rect(0, 0, part->getContentSize().width, part->getContentSize().height),
                                                    part->getNodeToParentAffineTransform());
        EXPECT_GE(inBox.getMinX(), 16);
        EXPECT_LE(inBox.getMaxX(), 100 - 16 + 2); // the caret stands just after the last character
    }
    // Backspace brings the earlier characters back.
    press(SDLK_BACKSPACE);
    EXPECT_EQ(shown(impl(box)->getFieldLabel()), "efghij");
    press(SDLK_BACKSPACE);
    press(SDLK_BACKSPACE);
    press(SDLK_BACKSPACE);
    EXPECT_EQ(shown(impl(box)->getFieldLabel()), "bcdefg");
}

// "woman, ZWJ, woman, ZWJ, girl": one character of 18 bytes; a flag: one of 8.
const std::string kFamily = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
const std::string kFlag = "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3";

// The field scrolls by whole characters as a reader sees them: what it shows never starts
// inside a family or a flag, and it is the longest end of the text that fits.
TEST_F(EditBoxTest, TheFieldScrollsByWholeCharacters)
{
    // 300 wide: 268 points of room hold 26 bytes of the fake label.
    EditBox* box = makeBox(100, "", 300);
    tap(100, 100);
    ASSERT_TRUE(impl(box)->isEditing());
    type("ab");
    type(kFamily.c_str());
    type("cd");
    type(kFlag.c_str());
    // From the family on it would be 28 bytes; from its second person 24, but that is inside it.
    EXPECT_EQ(shown(impl(box)->getFieldLabel()), "cd" + kFlag);
    type("e\xCC\x81");
    EXPECT_EQ(shown(impl(box)->getFieldLabel()), "cd" + kFlag + "e\xCC\x81");
}

// A long text in a box not being edited is shortened by the rule every fitted text follows: its
// longest start of whole characters that fits with an ellipsis, on one line.
TEST_F(EditBoxTest, ALongTextOutsideEditingEndsWithAnEllipsisBetweenWholeCharacters)
{
    struct Row
    {
        std::string text;
        std::string shown;
    };
    const Row rows[] = {
        {"abcdefghijklmnopqrst", "abc\xE2\x80\xA6"},
        {"a" + kFamily + "bcdefgh", "a\xE2\x80\xA6"},
        {"ab " + kFlag, "ab\xE2\x80\xA6"},
        {"abcdef", "abcdef"},
    };
    for (const Row& row : rows) {
        EditBox* box = makeBox(100);
        box->setText(row.text.c_str());
        EXPECT_EQ(shown(impl(box)->getLabel()), row.shown) << row.text;
        box->removeFromParent();
    }
    // After editing, too.
    EditBox* box = makeBox(100);
    tap(100, 100);
    ASSERT_TRUE(impl(box)->isEditing());
    type("abcdefghij");
    press(SDLK_RETURN);
    ASSERT_FALSE(impl(box)->isEditing());
    EXPECT_EQ(shown(impl(box)->getLabel()), "abc\xE2\x80\xA6");
    EXPECT_TRUE(impl(box)->getLabel()->isVisible());
}

// Two keys typed within one frame at the box's limit: the first is taken, the second refused
// (they are two insertions, not one that would not fit).
TEST_F(EditBoxTest, TwoKeysOfOneFrameAtTheLimitKeepTheFirst)
{
    EditBox* box = makeBox(100);
    box->setMaxLength(10);
    tap(100, 100);
    type("012345678");
    std::vector<SDL_Event> frame;
    for (const char* key : {"9", "x"}) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        SDL_strlcpy(e.text.text, key, sizeof(e.text.text));
        frame.push_back(e);
    }
    pump->handleEvents(frame);
    EXPECT_EQ(box->getText(), "0123456789");
}

TEST_F(EditBoxTest, TheMaximumLengthCountsCharactersAndRefusesWholePastes)
{
    EditBox* box = makeBox(100);
    box->setMaxLength(10);
    EXPECT_EQ(box->getImpl()->getMaxLength(), 10);
    tap(100, 100);
    type("0123456789");
    type("x");
    EXPECT_EQ(box->getText(), "0123456789");
    press(SDLK_BACKSPACE);
    press(SDLK_BACKSPACE);
    type("abc"); // would make 11: refused whole
    EXPECT_EQ(box->getText(), "01234567");
    type("世🙂"); // two characters, seven bytes
    EXPECT_EQ(box->getText(), "01234567世🙂");
    EXPECT_EQ(journal.texts.back(), "01234567世🙂");
    const size_t changes = journal.texts.size();
    type("é");
    EXPECT_EQ(journal.texts.size(), changes); // a refused change is not reported
}

TEST_F(EditBoxTest, PasswordsShowOneBulletPerCharacter)
{
    // Wide enough for every bullet (a narrower box scrolls them).
    EditBox* box = makeBox(100, "", 400);
    box->setInputFlag(EditBox::InputFlag::PASSWORD);
    EXPECT_TRUE(impl(box)->isSecure());
    tap(100, 100);
    type("pé世🙂");
    const std::string four = std::string(EditBoxImplLinux::kBullet) + EditBoxImplLinux::kBullet +
                             EditBoxImplLinux::kBullet + EditBoxImplLinux::kBullet;
    EXPECT_EQ(shown(impl(box)->getFieldLabel()), four);
    EXPECT_EQ(box->getText(), "pé世🙂");
    press(SDLK_RETURN);
    EXPECT_TRUE(impl(box)->getLabel()->isVisible());
    EXPECT_EQ(shown(impl(box)->getLabel()), four);
}

TEST_F(EditBoxTest, EveryWayOfEndingSendsDidEndThenReturn)
{
    enum Ending
    {
        RETURN_KEY,
        ESCAPE_KEY,
        TOUCH_OUTSIDE,
        LEAVING_THE_SCENE,
    };
    for (Ending ending : {RETURN_KEY, ESCAPE_KEY, TOUCH_OUTSIDE, LEAVING_THE_SCENE}) {
        SCOPED_TRACE(ending);
        journal.calls.clear();
        EditBox* box = makeBox(100);
        box->retain();
        tap(100, 100);
        type("hi");
        switch (ending) {
        case RETURN_KEY:
            press(SDLK_RETURN);
            break;
        case ESCAPE_KEY:
            press(SDLK_ESCAPE);
            break;
        case TOUCH_OUTSIDE:
            tap(20, 180);
            break;
        case LEAVING_THE_SCENE:
            box->removeFromParent();
            break;
        }
        EXPECT_EQ(journal.calls, (std::vector<std::string>{"begin", "changed hi", "end", "return"}));
        EXPECT_FALSE(impl(box)->isEditing());
        EXPECT_FALSE(view->isKeyboardShown());
        EXPECT_EQ(view->activeTextField(), nullptr);
        EXPECT_FALSE(impl(box)->getField()->isVisible());
        EXPECT_EQ(box->getText(), "hi");
        // Typing now reaches nobody.
        type("!");
        EXPECT_EQ(box->getText(), "hi");
        box->removeFromParent();
        box->release();
    }
}

TEST_F(EditBoxTest, ATapOnTheBoxBeingEditedKeepsEditing)
{
    EditBox* box = makeBox(100);
    tap(100, 100);
    type("a");
    tap(140, 110); // still on the box
    EXPECT_TRUE(impl(box)->isEditing());
    type("b");
    EXPECT_EQ(box->getText(), "ab");
    EXPECT_EQ(journal.calls, (std::vector<std::string>{"begin", "changed a", "changed ab"}));
    tap(160, 100); // just past its right edge
    EXPECT_FALSE(impl(box)->isEditing());
}

TEST_F(EditBoxTest, TappingAnotherBoxEndsTheFirstBeforeTheSecondBegins)
{
    EditBox* first = makeBox(150, "A");
    EditBox* second = makeBox(100, "B");
    tap(100, 150);
    type("x");
    // While the keyboard is up a touch only ends the editing; the next one opens the box.
    tap(100, 100);
    EXPECT_FALSE(impl(second)->isEditing());
    tap(100, 100);
    EXPECT_TRUE(impl(second)->isEditing());
    EXPECT_EQ(journal.calls,
              (std::vector<std::string>{"A begin", "A changed x", "A end", "A return", "B begin"}));

    // Opened from code, the other box still ends first.
    journal.calls.clear();
    first->getImpl()->openKeyboard();
    EXPECT_EQ(journal.calls, (std::vector<std::string>{"B end", "B return", "A begin"}));
    type("y");
    EXPECT_EQ(first->getText(), "xy");
    EXPECT_EQ(second->getText(), "");
}

// A box that goes out of sight or out of service while the finger is down does not open for
// typing when the finger lifts on it.
TEST_F(EditBoxTest, ABoxHiddenOrDisabledWhilePressedDoesNotOpen)
{
    const struct
    {
        const char* name;
        std::function<void(EditBox*)> change;
    } cases[] = {
        {"hidden", [](EditBox* box) { box->setVisible(false); }},
        {"disabled", [](EditBox* box) { box->setEnabled(false); }},
        {"parent hidden", [](EditBox* box) { box->getParent()->setVisible(false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        journal.calls.clear();
        EditBox* box = makeBoxInHolder(100);
        fingerDown(100, 100);
        c.change(box);
        fingerUp(100, 100);
        EXPECT_FALSE(impl(box)->isEditing());
        EXPECT_FALSE(view->isKeyboardShown());
        EXPECT_EQ(view->activeTextField(), nullptr);
        type("x");
        EXPECT_EQ(box->getText(), "");
        EXPECT_TRUE(journal.calls.empty());
        box->getParent()->removeFromParent();
    }
}

// Hidden while editing, a box lets the keyboard go and takes no more text.
TEST_F(EditBoxTest, ABoxHiddenWhileEditingClosesItsKeyboard)
{
    const struct
    {
        const char* name;
        bool parent; // the box's parent is hidden rather than the box
    } cases[] = {{"the box hidden", false}, {"its parent hidden", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        journal.calls.clear();
        EditBox* box = makeBoxInHolder(100);
        tap(100, 100);
        ASSERT_TRUE(impl(box)->isEditing());
        type("hi");
        if (c.parent) {
            box->getParent()->setVisible(false);
            step(8); // the box looks at where it is every tenth of a second
        } else {
            box->setVisible(false);
        }
        EXPECT_FALSE(impl(box)->isEditing());
        EXPECT_FALSE(view->isKeyboardShown());
        EXPECT_EQ(view->activeTextField(), nullptr);
        EXPECT_EQ(journal.calls, (std::vector<std::string>{"begin", "changed hi", "end", "return"}));
        type("!");
        EXPECT_EQ(box->getText(), "hi");
        box->getParent()->removeFromParent();
    }
}

TEST_F(EditBoxTest, TheViewMovesUpForAKeyboardOverTheBoxAndBackWhenItHides)
{
    // The keyboard covers y 0 to 80; this box's lower edge is at 30, taken as 26.
    EditBox* low = makeBox(50);
    tap(100, 50);
    EXPECT_FLOAT_EQ(low->getAdjustHeight(), kKeyboard - 26);
    EXPECT_FLOAT_EQ(view->getFrame().origin.y, -(kKeyboard - 26));
    press(SDLK_RETURN);
    EXPECT_FLOAT_EQ(view->getFrame().origin.y, 0);

    // A box above the keyboard leaves the view where it is.
    low->removeFromParent();
    EditBox* high = makeBox(150);
    tap(100, 150);
    EXPECT_TRUE(impl(high)->isEditing());
    EXPECT_FLOAT_EQ(view->getFrame().origin.y, 0);
    press(SDLK_ESCAPE);
    EXPECT_FLOAT_EQ(view->getFrame().origin.y, 0);
}

TEST_F(EditBoxTest, InjectedKeyboardRectanglesDriveTheMove)
{
    EditBox* box = makeBox(100); // lower edge at 80, taken as 76
    tap(100, 100);
    // A taller keyboard from another source: 150 points of the 200-point view.
    const Rect down(0, kStage, kStage, 150);
    const Rect up(0, kStage - 150, kStage, 150);
    view->onKeyboardNotification(PlatformView::KeyboardNotice::WILL_SHOW, down, up, 0.25f);
    EXPECT_FLOAT_EQ(box->getAdjustHeight(), 150 - 76);
    EXPECT_FLOAT_EQ(view->getFrame().origin.y, -(150 - 76));
    view->onKeyboardNotification(PlatformView::KeyboardNotice::WILL_HIDE, up, down, 0.25f);
    EXPECT_FLOAT_EQ(view->getFrame().origin.y, 0);
}

TEST_F(EditBoxTest, PlaceholderWhenEmptyAndLongTextCutAtTheBoxWidth)
{
    EditBox* box = makeBox(100);
    box->setPlaceHolder("Say hi");
    box->setPlaceHolder(nullptr); // ignored
    EXPECT_EQ(shown(impl(box)->getPlaceholderLabel()), "Say hi");
    EXPECT_EQ(impl(box)->getPlaceholderLabel()->getColor(), Color3B::GRAY);
    EXPECT_TRUE(impl(box)->getPlaceholderLabel()->isVisible());
    EXPECT_FALSE(impl(box)->getLabel()->isVisible());
    // Both labels sit 16 points in (clear of a frame drawn round the box), halfway up, at the front.
    EXPECT_FLOAT_EQ(impl(box)->getLabel()->getPositionX(), 16);
    EXPECT_FLOAT_EQ(impl(box)->getLabel()->getPositionY(), 20);
    EXPECT_EQ(impl(box)->getLabel()->getLocalZOrder(), 9999);

    box->setText("short");
    box->setText(nullptr); // ignored
    EXPECT_EQ(box->getText(), "short");
    EXPECT_TRUE(impl(box)->getLabel()->isVisible());
    EXPECT_FALSE(impl(box)->getPlaceholderLabel()->isVisible());
    EXPECT_EQ(static_cast<FakeLabel*>(impl(box)->getLabel())->dimensions.width, 0);

    // Twenty bytes are 200 points in the fake label: shortened to 100 less the inset on both
    // sides, on one line, with an ellipsis ("abc…" is 60 points, "abcd…" would be 70).
    box->setText("abcdefghijklmnopqrst");
    EXPECT_EQ(shown(impl(box)->getLabel()), "abc\xE2\x80\xA6");
    EXPECT_EQ(static_cast<FakeLabel*>(impl(box)->getLabel())->dimensions.width, 0);

    box->setText("");
    EXPECT_TRUE(impl(box)->getPlaceholderLabel()->isVisible());
    EXPECT_FALSE(impl(box)->getLabel()->isVisible());
}

TEST_F(EditBoxTest, FontNameWaitsForASizeAndColoursReachTheLabels)
{
    EditBox* box = makeBox(100);
    auto* label = static_cast<FakeLabel*>(impl(box)->getLabel());
    const std::string before = label->fontName;
    box->setFontName("Marker Felt");
    EXPECT_EQ(label->fontName, before);
    box->setFontSize(18);
    EXPECT_EQ(label->fontName, "Marker Felt");
    EXPECT_FLOAT_EQ(label->fontSize, 18);
    EXPECT_FLOAT_EQ(impl(box)->getFieldFontSize(), 18);

    box->setFontColor(Color3B::RED);
    EXPECT_EQ(label->getColor(), Color3B::RED);
    EXPECT_EQ(impl(box)->getFieldLabel()->getColor(), Color3B::RED);
    box->setPlaceholderFontColor(Color3B::BLUE);
    EXPECT_EQ(impl(box)->getPlaceholderLabel()->getColor(), Color3B::BLUE);
}

TEST_F(EditBoxTest, KeyboardKindsFollowTheTables)
{
    EditBox* box = makeBox(100);
    struct Mode
    {
        EditBox::InputMode mode;
        int keyboard;
    };
    for (Mode m : {Mode{EditBox::InputMode::EMAIL_ADDRESS, 7}, Mode{EditBox::InputMode::NUMERIC, 8},
                   Mode{EditBox::InputMode::DECIMAL, 8}, Mode{EditBox::InputMode::PHONE_NUMBER, 5},
                   Mode{EditBox::InputMode::URL, 3}, Mode{EditBox::InputMode::SINGLE_LINE, 0}}) {
        box->setInputMode(m.mode);
        EXPECT_EQ(impl(box)->getKeyboardType(), m.keyboard);
    }
    struct Return
    {
        EditBox::KeyboardReturnType type;
        int key;
    };
    for (Return r : {Return{EditBox::KeyboardReturnType::DONE, 9}, Return{EditBox::KeyboardReturnType::SEND, 7},
                     Return{EditBox::KeyboardReturnType::SEARCH, 6}, Return{EditBox::KeyboardReturnType::GO, 1},
                     Return{EditBox::KeyboardReturnType::DEFAULT, 0}}) {
        box->setReturnType(r.type);
        EXPECT_EQ(impl(box)->getReturnKeyType(), r.key);
    }
}

TEST_F(EditBoxTest, BadTextIsIgnoredAndABoxDestroyedWhileEditingLeavesNoField)
{
    EditBox* box = makeBox(100);
    box->retain();
    tap(100, 100);
    type("ok");
    const char bad[] = {'\xC3', '\0'};
    type(bad); // a truncated sequence
    IMEDispatcher::sharedDispatcher()->dispatchInsertText("\xED\xA0\x80", 3); // a surrogate
    type("\xF4\x90\x80\x80");                                                // past U+10FFFF
    EXPECT_EQ(box->getText(), "ok");

    box->setDelegate(nullptr);
    box->removeFromParent(); // ends the editing
    tap(100, 100);
    type("more");
    EXPECT_EQ(box->getText(), "ok");
    box->getImpl()->openKeyboard(); // editing again, off stage
    EXPECT_EQ(view->activeTextField(), static_cast<PlatformTextField*>(impl(box)));
    box->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(view->activeTextField(), nullptr);
    EXPECT_FALSE(view->isKeyboardShown());
    press(SDLK_ESCAPE);
    type("x");
}

} // namespace
