#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/2d/Layer.h"
#include "engine/2d/Menu.h"
#include "engine/2d/MenuItem.h"
#include "engine/2d/Scene.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventListenerTouch.h"
#include "engine/2d/events/EventTouch.h"
#include "engine/2d/events/Touch.h"
#include "engine/director/Director.h"
#include "tests/engine/fixtures/SpriteTestSupport.h"

using namespace engine;
using sprite_test::RGBA;

namespace {

// Claims every touch that reaches it, so the test sees which touches a menu let through.
class CatchLayer : public Layer
{
public:
    static CatchLayer* create()
    {
        auto* layer = new CatchLayer();
        layer->init();
        layer->autorelease();
        layer->setTouchMode(Touch::DispatchMode::ONE_BY_ONE);
        layer->setTouchEnabled(true);
        return layer;
    }
    bool onTouchBegan(Touch*, Event*) override
    {
        ++began;
        return true;
    }
    int began = 0;
};

Node* box(float width, float height)
{
    Node* node = Node::create();
    node->setContentSize(Size(width, height));
    return node;
}

// A 64 x 64 window. The menu's origin is the window's centre (32, 32); item A is a 10 x 10 box
// centred at (16, 32) in the window, item B one centred at (48, 32).
class MenuTest : public sprite_test::Stage
{
protected:
    void SetUp() override
    {
        Stage::SetUp();
        build();
        step(); // the autorelease pool lets go: the tree holds the only references
    }

    // A fresh layer below and a fresh menu of two items on the scene.
    void build()
    {
        catcher = CatchLayer::create();
        scene->addChild(catcher);
        a = MenuItemSprite::create(box(10, 10), box(10, 10), [this](Ref* sender) { activated.push_back(name(sender)); });
        b = MenuItemSprite::create(box(10, 10), nullptr, [this](Ref* sender) { activated.push_back(name(sender)); });
        a->setPosition(-16, 0);
        b->setPosition(16, 0);
        menu = Menu::create(a, b, nullptr);
        scene->addChild(menu);
    }

    void TearDown() override
    {
        for (auto& entry : touches)
            entry.second->release();
        Stage::TearDown();
    }

    std::string name(Ref* sender) const { return sender == a ? "A" : sender == b ? "B" : "?"; }

    // Sends one phase of finger `id` at a point in GL space (origin bottom left).
    void send(EventTouch::EventCode code, int id, Point where)
    {
        Touch*& touch = touches[id];
        if (!touch)
            touch = new Touch();
        touch->setTouchInfo(id, where.x, 64.0f - where.y);
        EventTouch event;
        event.setEventCode(code);
        event.setTouches({touch});
        director->getEventDispatcher()->dispatchEvent(&event);
    }
    void began(int id, Point p) { send(EventTouch::EventCode::BEGAN, id, p); }
    void moved(int id, Point p) { send(EventTouch::EventCode::MOVED, id, p); }
    void ended(int id, Point p) { send(EventTouch::EventCode::ENDED, id, p); }
    void cancelled(int id, Point p) { send(EventTouch::EventCode::CANCELLED, id, p); }

public:
    // Open to the per-case set-ups of the sequence table.
    const Point onA{16, 32};
    const Point onB{48, 32};
    const Point nowhere{32, 60};
    Scene* stageScene() const { return scene; }

    CatchLayer* catcher = nullptr;
    MenuItemSprite* a = nullptr;
    MenuItemSprite* b = nullptr;
    Menu* menu = nullptr;
    std::vector<std::string> activated;
    std::map<int, Touch*> touches;
};

} // namespace

TEST_F(MenuTest, MenuCoversTheWindowWithItsOriginAtTheCentre)
{
    EXPECT_EQ(menu->getDescription(), "<Menu | Tag = -1>");
    EXPECT_EQ(a->getDescription(), "<MenuItem | tag = -1>");
    EXPECT_TRUE(menu->isEnabled());
    EXPECT_TRUE(menu->isIgnoreAnchorPointForPosition());
    EXPECT_TRUE(menu->getContentSize().equals(Size(64, 64)));
    EXPECT_TRUE(menu->getPosition().equals(Point(32, 32)));
    EXPECT_TRUE(menu->isCascadeColorEnabled());
    EXPECT_TRUE(menu->isCascadeOpacityEnabled());
    EXPECT_EQ(menu->getState(), Menu::State::WAITING);
    // Items keep their own tags and take their list position as z order.
    EXPECT_EQ(a->getLocalZOrder(), 0);
    EXPECT_EQ(b->getLocalZOrder(), 1);
    EXPECT_EQ(a->getTag(), -1);
    auto* listener = dynamic_cast<EventListenerTouchOneByOne*>(menu->getTouchListener());
    ASSERT_NE(listener, nullptr);
    EXPECT_TRUE(listener->isSwallowTouches());

    // The item's box in the menu's space.
    EXPECT_TRUE(a->rect().equals(Rect(-21, -5, 10, 10)));

    EXPECT_EQ(Menu::create()->getChildrenCount(), 0u);
    EXPECT_EQ(Menu::createWithItem(MenuItemSprite::create(box(1, 1), nullptr))->getChildrenCount(), 1u);
}

TEST_F(MenuTest, TouchSequences)
{
    enum Phase
    {
        BEGAN,
        MOVED,
        ENDED,
        CANCELLED
    };
    struct Step
    {
        Phase phase;
        int finger;
        Point where;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> activated;
        int passedThrough; // touches that began and reached the layer below the menu
        std::function<void(MenuTest&)> setup;
    };
    const Point A = onA;
    const Point B = onB;
    const Point off = nowhere;
    const Point edgeOfA{21, 37}; // the box's corner: edges count
    const std::vector<Case> cases = {
        {"press and release on an item", {{BEGAN, 0, A}, {ENDED, 0, A}}, {"A"}, 0, nullptr},
        {"press on the box's corner", {{BEGAN, 0, edgeOfA}, {ENDED, 0, edgeOfA}}, {"A"}, 0, nullptr},
        {"press, move out, release", {{BEGAN, 0, A}, {MOVED, 0, off}, {ENDED, 0, off}}, {}, 0, nullptr},
        {"slide off and back on", {{BEGAN, 0, A}, {MOVED, 0, off}, {MOVED, 0, A}, {ENDED, 0, A}}, {"A"}, 0, nullptr},
        {"slide from one item onto another", {{BEGAN, 0, A}, {MOVED, 0, B}, {ENDED, 0, B}}, {"B"}, 0, nullptr},
        {"cancelled", {{BEGAN, 0, A}, {CANCELLED, 0, A}}, {}, 0, nullptr},
        {"press outside every item", {{BEGAN, 0, off}, {ENDED, 0, off}}, {}, 1, nullptr},
        {"press on a disabled item", {{BEGAN, 0, A}, {ENDED, 0, A}}, {}, 1,
         [](MenuTest& t) { t.a->setEnabled(false); }},
        {"press on a hidden item", {{BEGAN, 0, A}, {ENDED, 0, A}}, {}, 1, [](MenuTest& t) { t.a->setVisible(false); }},
        {"disabled menu", {{BEGAN, 0, A}, {ENDED, 0, A}}, {}, 1, [](MenuTest& t) { t.menu->setEnabled(false); }},
        {"hidden ancestor", {{BEGAN, 0, A}, {ENDED, 0, A}}, {}, 1,
         [](MenuTest& t) {
             // The menu under a hidden node that is itself on stage.
             Node* holder = Node::create();
             t.stageScene()->addChild(holder);
             t.menu->retain();
             t.menu->removeFromParentAndCleanup(false);
             holder->addChild(t.menu);
             t.menu->release();
             holder->setVisible(false);
         }},
        {"a second finger while one is held",
         {{BEGAN, 0, A}, {BEGAN, 1, B}, {ENDED, 1, B}, {ENDED, 0, A}}, {"A"}, 1, nullptr},
        {"a disabled item under a moving finger is passed over",
         {{BEGAN, 0, A}, {MOVED, 0, B}, {ENDED, 0, B}}, {}, 0, [](MenuTest& t) { t.b->setEnabled(false); }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene->removeAllChildren();
        activated.clear();
        build();
        step();
        if (c.setup)
            c.setup(*this);
        for (const Step& s : c.steps) {
            switch (s.phase) {
            case BEGAN: began(s.finger, s.where); break;
            case MOVED: moved(s.finger, s.where); break;
            case ENDED: ended(s.finger, s.where); break;
            case CANCELLED: cancelled(s.finger, s.where); break;
            }
        }
        EXPECT_EQ(activated, c.activated);
        EXPECT_EQ(catcher->began, c.passedThrough);
        EXPECT_EQ(menu->getState(), Menu::State::WAITING);
        EXPECT_FALSE(a->isSelected());
        EXPECT_FALSE(b->isSelected());
    }
}

TEST_F(MenuTest, ItemUnderTheFingerIsSelectedUntilItLeaves)
{
    began(0, onA);
    EXPECT_EQ(menu->getState(), Menu::State::TRACKING_TOUCH);
    EXPECT_TRUE(a->isSelected());
    EXPECT_EQ(menu->getSelectedItem(), a);
    moved(0, nowhere);
    EXPECT_FALSE(a->isSelected());
    EXPECT_EQ(menu->getSelectedItem(), nullptr);
    moved(0, onB);
    EXPECT_TRUE(b->isSelected());
    ended(0, onB);
    EXPECT_FALSE(b->isSelected());
    EXPECT_EQ(activated, (std::vector<std::string>{"B"}));
}

TEST_F(MenuTest, LaterItemWinsWhereItemsOverlap)
{
    MenuItemSprite* over = MenuItemSprite::create(box(10, 10), nullptr, [this](Ref*) { activated.push_back("over"); });
    over->setPosition(-14, 0); // overlaps A's right part
    menu->addChild(over);
    began(0, Point(20, 32));
    ended(0, Point(20, 32));
    began(0, Point(12, 32)); // only A there
    ended(0, Point(12, 32));
    EXPECT_EQ(activated, (std::vector<std::string>{"over", "A"}));
}

// What goes out of sight or out of service while the finger is down is not pressed when it
// lifts: the item goes back to normal and its callback does not run.
TEST_F(MenuTest, AMenuHiddenOrDisabledWhilePressedActivatesNothing)
{
    const struct
    {
        const char* name;
        std::function<void(MenuTest&)> change;
    } cases[] = {
        {"menu hidden", [](MenuTest& t) { t.menu->setVisible(false); }},
        {"menu disabled", [](MenuTest& t) { t.menu->setEnabled(false); }},
        {"item hidden", [](MenuTest& t) { t.a->setVisible(false); }},
        {"scene hidden", [](MenuTest& t) { t.stageScene()->setVisible(false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scene->removeAllChildren();
        scene->setVisible(true);
        activated.clear();
        build();
        step();
        began(0, onA);
        ASSERT_TRUE(a->isSelected());
        c.change(*this);
        ended(0, onA);
        EXPECT_TRUE(activated.empty());
        EXPECT_FALSE(a->isSelected());
        EXPECT_EQ(menu->getState(), Menu::State::WAITING);
    }
    // Shown again, it works as before.
    scene->setVisible(true);
    began(0, onA);
    ended(0, onA);
    EXPECT_EQ(activated, (std::vector<std::string>{"A"}));
}

TEST_F(MenuTest, MenuRemovedFromItsOwnCallbackIsSafe)
{
    // The scene holds the only reference: without the menu's own hold it would be freed while
    // its callback runs (AddressSanitizer reports the use).
    a->setCallback([this](Ref*) {
        activated.push_back("A");
        menu->removeFromParent();
    });
    const Menu* gone = menu;
    began(0, onA);
    ended(0, onA);
    EXPECT_EQ(activated, (std::vector<std::string>{"A"}));
    for (Node* child : scene->getChildren())
        EXPECT_NE(child, gone);
    // The next touch reaches the layer below.
    began(1, onA);
    EXPECT_EQ(catcher->began, 1);
}

TEST_F(MenuTest, ItemRemovedFromItsOwnCallbackIsSafe)
{
    a->setCallback([this](Ref*) {
        activated.push_back("A");
        a->removeFromParent();
    });
    began(0, onA);
    ended(0, onA);
    EXPECT_EQ(activated, (std::vector<std::string>{"A"}));
    EXPECT_EQ(menu->getChildrenCount(), 1u);
    EXPECT_EQ(menu->getSelectedItem(), nullptr);
    a = nullptr;
    began(0, onB);
    ended(0, onB);
    EXPECT_EQ(activated, (std::vector<std::string>{"A", "B"}));
}

TEST_F(MenuTest, LeavingTheStageOrLosingTheItemEndsTracking)
{
    began(0, onA);
    menu->retain();
    menu->removeFromParent();
    EXPECT_EQ(menu->getState(), Menu::State::WAITING);
    EXPECT_FALSE(a->isSelected());
    scene->addChild(menu);
    menu->release();

    // The held item goes: the menu forgets it, and the finger's end activates nothing.
    began(0, onA);
    menu->removeChild(a);
    EXPECT_EQ(menu->getSelectedItem(), nullptr);
    moved(0, onB);
    ended(0, onB);
    EXPECT_EQ(activated, (std::vector<std::string>{"B"}));

    // Every item goes while a finger is held on one.
    began(0, onB);
    menu->removeAllChildren();
    moved(0, nowhere);
    ended(0, nowhere);
    EXPECT_EQ(activated, (std::vector<std::string>{"B"}));
}

TEST_F(MenuTest, SpriteItemShowsTheImageOfItsState)
{
    Node* normal = box(20, 30);
    Node* selected = box(5, 5);
    Node* disabled = box(5, 5);
    MenuItemSprite* item = MenuItemSprite::create(normal, selected, disabled, nullptr);
    EXPECT_TRUE(item->getContentSize().equals(Size(20, 30)));
    EXPECT_EQ(item->getChildByTag(1), normal);
    EXPECT_EQ(item->getChildByTag(2), selected);
    EXPECT_EQ(item->getChildByTag(3), disabled);
    EXPECT_TRUE(normal->getAnchorPoint().equals(Point(0, 0)));
    EXPECT_TRUE(item->getAnchorPoint().equals(Point(0.5f, 0.5f)));

    auto shown = [&] {
        return std::string(normal->isVisible() ? "N" : "") + (selected->isVisible() ? "S" : "") +
               (disabled->isVisible() ? "D" : "");
    };
    EXPECT_EQ(shown(), "N");
    item->selected();
    EXPECT_EQ(shown(), "S");
    item->unselected();
    EXPECT_EQ(shown(), "N");
    item->setEnabled(false);
    EXPECT_EQ(shown(), "D");
    item->setEnabled(true);
    EXPECT_EQ(shown(), "N");

    // Without a selected image the normal one stays while pressed.
    Node* only = box(4, 4);
    MenuItemSprite* plain = MenuItemSprite::create(only, nullptr);
    plain->selected();
    EXPECT_TRUE(only->isVisible());
    // Without a disabled image a disabled item keeps its normal look.
    plain->setEnabled(false);
    EXPECT_TRUE(only->isVisible());

    // A node already in one slot is refused for another instead of becoming a child twice.
    item->setSelectedImage(normal);
    item->setDisabledImage(selected);
    EXPECT_EQ(item->getSelectedImage(), selected);
    EXPECT_EQ(item->getDisabledImage(), disabled);
    EXPECT_EQ(item->getChildrenCount(), 3u);

    // Replacing an image removes the old one.
    Node* bigger = box(40, 10);
    item->setNormalImage(bigger);
    EXPECT_EQ(normal->getParent(), nullptr);
    EXPECT_TRUE(item->getContentSize().equals(Size(40, 10)));
    EXPECT_EQ(item->getChildrenCount(), 3u);
}

TEST_F(MenuTest, DisabledItemDoesNotActivate)
{
    int calls = 0;
    MenuItemSprite* item = MenuItemSprite::create(box(1, 1), nullptr, [&](Ref* sender) {
        EXPECT_EQ(sender, item);
        ++calls;
    });
    item->activate();
    item->setEnabled(false);
    item->activate();
    EXPECT_EQ(calls, 1);
}

namespace {

class MenuItemLabelTest : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        white = sprite_test::makeTexture("white10", 10, 10, sprite_test::solid(10, 10, {255, 255, 255, 255}));
        label = Sprite::createWithTexture(white);
        item = MenuItemLabel::create(label, [this](Ref*) {
            scaleSeen = item->getScale();
            activated.push_back("label");
        });
        item->setPosition(0, -20); // centred at (32, 12) in the window
        menu->addChild(item);
    }

    Texture2D* white = nullptr;
    Sprite* label = nullptr;
    MenuItemLabel* item = nullptr;
    float scaleSeen = -1.0f;
    const Point onLabel{32, 12};
};

} // namespace

TEST_F(MenuItemLabelTest, LabelTakesTheItemsSizeAndCorner)
{
    EXPECT_EQ(item->getLabel(), label);
    EXPECT_EQ(label->getParent(), item);
    EXPECT_TRUE(label->getAnchorPoint().equals(Point(0, 0)));
    EXPECT_TRUE(item->getContentSize().equals(Size(10, 10)));
    EXPECT_TRUE(item->isCascadeColorEnabled());

    // A new label replaces the old one; the same label again changes nothing.
    Node* other = box(30, 8);
    item->setLabel(other);
    EXPECT_EQ(label->getParent(), nullptr);
    EXPECT_TRUE(item->getContentSize().equals(Size(30, 8)));
    item->setLabel(other);
    EXPECT_EQ(item->getChildrenCount(), 1u);
}

TEST_F(MenuItemLabelTest, DisabledLabelIsGreyAndRegainsItsColour)
{
    item->setColor(Color3B(255, 0, 0));
    item->setEnabled(false);
    EXPECT_EQ(item->getColor(), Color3B(126, 126, 126));
    EXPECT_EQ(label->getDisplayedColor(), Color3B(126, 126, 126));
    step();
    EXPECT_RGBA_NEAR(pixel(32, 12), (RGBA{126, 126, 126, 255}), 4); // RGB565 quantises

    // Disabling twice keeps the colour from before the first.
    item->setEnabled(false);
    item->setEnabled(true);
    EXPECT_EQ(item->getColor(), Color3B(255, 0, 0));
    step();
    EXPECT_RGBA_NEAR(pixel(32, 12), (RGBA{255, 0, 0, 255}), 4);

    // A disabled label item neither zooms nor calls back.
    item->setEnabled(false);
    began(0, onLabel);
    EXPECT_EQ(catcher->began, 1);
    EXPECT_EQ(item->getActionByTag(MenuItemLabel::ZOOM_ACTION_TAG), nullptr);
}

TEST_F(MenuItemLabelTest, PressZoomsInAndReleaseCallsBackAtTheOldScale)
{
    item->setScale(0.5f);
    began(0, onLabel);
    EXPECT_NE(item->getActionByTag(MenuItemLabel::ZOOM_ACTION_TAG), nullptr);
    step(10); // more than 0.1 s
    EXPECT_FLOAT_EQ(item->getScale(), 0.6f);
    ended(0, Point(32, 12));
    EXPECT_FLOAT_EQ(scaleSeen, 0.5f);
    EXPECT_FLOAT_EQ(item->getScale(), 0.5f);
    EXPECT_EQ(item->getActionByTag(MenuItemLabel::ZOOM_ACTION_TAG), nullptr);
}

TEST_F(MenuItemLabelTest, SlidingOffZoomsBackWithoutCallingBack)
{
    began(0, onLabel);
    step(3); // part way up
    const float midway = item->getScale();
    EXPECT_GT(midway, 1.0f);
    EXPECT_LT(midway, 1.2f);
    moved(0, nowhere);
    step(10);
    EXPECT_FLOAT_EQ(item->getScale(), 1.0f);
    // Pressing again during a zoom keeps the scale from before the first press.
    moved(0, onLabel);
    step(2);
    moved(0, nowhere);
    moved(0, onLabel);
    step(10);
    EXPECT_FLOAT_EQ(item->getScale(), 1.2f);
    moved(0, nowhere);
    ended(0, nowhere);
    EXPECT_TRUE(activated.empty());
    step(10);
    EXPECT_FLOAT_EQ(item->getScale(), 1.0f);
}
