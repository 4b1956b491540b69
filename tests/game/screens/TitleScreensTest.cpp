#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/2d/Menu.h"
#include "engine/2d/MenuItem.h"
#include "game/popups/AskLayer.h"
#include "game/popups/MessageLayer.h"
#include "game/screens/ChooseHeroScene.h"
#include "game/screens/TitleMenu.h"
#include "tests/game/TitleFixture.h"

namespace {

using engine::Point;

// The title, its open sub-menu, the hero choice and both popups, compared with committed
// screenshots; and the same screens shown in windows of other shapes.
class TitleScreens : public game_test::TitleFixture
{
protected:
    TitleMenu* openTitle()
    {
        show(Screens::title());
        return running<TitleMenu>();
    }
    ChooseHeroScene* openHeroChoice(int mode, int difficulty)
    {
        SingletonState::getInstance()->mode = mode;
        SingletonState::getInstance()->difficulty = difficulty;
        show(ChooseHeroScene::createScene());
        return running<ChooseHeroScene>();
    }
    // The rectangle a node covers in the scene.
    static engine::Rect boundsOf(engine::Node* node)
    {
        const engine::Size s = node->getContentSize();
        const Point a = node->convertToWorldSpace(Point(0, 0));
        const Point b = node->convertToWorldSpace(Point(s.width, s.height));
        return engine::Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
    }
    // Items of the menus under `root` that reach outside the visible rectangle.
    std::vector<int> itemsOutside(engine::Node* root)
    {
        const engine::Rect visible = VisibleRect::getVisibleRect();
        std::vector<int> outside;
        std::function<void(engine::Node*)> walk = [&](engine::Node* n) {
            if (dynamic_cast<engine::MenuItem*>(n)) {
                const engine::Rect r = boundsOf(n);
                if (r.getMinX() < visible.getMinX() - 0.5f || r.getMaxX() > visible.getMaxX() + 0.5f ||
                    r.getMinY() < visible.getMinY() - 0.5f || r.getMaxY() > visible.getMaxY() + 0.5f)
                    outside.push_back(n->getTag());
            }
            for (engine::Node* child : n->getChildren())
                walk(child);
        };
        walk(root);
        return outside;
    }
};

TEST_F(TitleScreens, Title)
{
    openTitle();
    frames(5);
    EXPECT_TRUE(frameMatches("title"));
}

class ChineseTitleScreens : public TitleScreens
{
protected:
    ChineseTitleScreens() { language = "zh"; }
};

// The Chinese logo's characters stand clear of the logo's bar and blocks.
TEST_F(ChineseTitleScreens, Title)
{
    openTitle();
    frames(5);
    EXPECT_TRUE(frameMatches("title_cn"));
}

TEST_F(TitleScreens, OpenClassicSubMenu)
{
    TitleMenu* title = openTitle();
    tapNode(title->mainMenu()->getChildByTag(TitleMenu::CLASSIC));
    frames(30);
    ASSERT_TRUE(title->isSubMenuShown());
    EXPECT_TRUE(frameMatches("title_classic_menu"));
}

TEST_F(TitleScreens, HeroChoice)
{
    GameRandom::seed(31);
    engine::UserDefault::getInstance()->setIntegerForKey("KUserLikeHero", 5);
    openHeroChoice(1, 4);
    frames(7); // hero 6 on its way up
    EXPECT_TRUE(frameMatches("choose_hero_classic"));
}

TEST_F(TitleScreens, MessageCard)
{
    TitleMenu* title = openTitle();
    tapNode(title->mainMenu()->getChildByTag(TitleMenu::CLASSIC));
    frames(30);
    GameRandom::seed(5);
    tapNode(title->subMenu()->getChildByTag(20)); // INFERNO, locked
    frames(2);
    ASSERT_NE(find<MessageLayer>(), nullptr);
    EXPECT_TRUE(frameMatches("message_card"));
}

TEST_F(TitleScreens, ExitConfirmation)
{
    openTitle();
    pressBack();
    frames(20);
    EXPECT_TRUE(frameMatches("exit_confirmation"));
}

// The same screens in a landscape and a squarer window: the whole design, scaled to fit and
// centred, with white bars beside or above it; the layout is the one of the design.
struct WindowCase
{
    int width;
    int height;
    const char* name;
};

class TitleScreensInWindows : public TitleScreens, public ::testing::WithParamInterface<WindowCase>
{
protected:
    void SetUp() override
    {
        windowWidth = GetParam().width;
        windowHeight = GetParam().height;
        TitleScreens::SetUp();
    }
};

TEST_P(TitleScreensInWindows, EveryItemLiesInsideTheVisibleRectangle)
{
    const WindowCase& c = GetParam();
    EXPECT_TRUE(VisibleRect::getVisibleRect().equals(engine::Rect(0, 0, 680, 1136)));
    const float scale = std::min(c.width / 680.0f, c.height / 1136.0f);
    const engine::Rect port = glview->getViewPortRect();
    EXPECT_NEAR(port.size.width, 680 * scale, 0.01f);
    EXPECT_NEAR(port.size.height, 1136 * scale, 0.01f);
    EXPECT_NEAR(port.origin.x, (c.width - port.size.width) / 2, 0.01f);
    EXPECT_NEAR(port.origin.y, (c.height - port.size.height) / 2, 0.01f);

    TitleMenu* title = openTitle();
    EXPECT_EQ(title->mainMenu()->getChildren().size(), 8u);
    EXPECT_EQ(itemsOutside(title), std::vector<int>{});
    EXPECT_TRUE(frameMatches(std::string("title_") + c.name));
    // the sub-menu opens by a tap, which must land where the item is drawn
    tapNode(title->mainMenu()->getChildByTag(TitleMenu::CLASSIC));
    frames(30);
    ASSERT_NE(title->subMenu(), nullptr);
    EXPECT_EQ(itemsOutside(title), std::vector<int>{});

    pressBack();
    frames(20);
    EXPECT_EQ(itemsOutside(title->getChildByTag(TitleMenu::kAskTag)), std::vector<int>{});
    EXPECT_TRUE(frameMatches(std::string("exit_confirmation_") + c.name));

    GameRandom::seed(31);
    ChooseHeroScene* choose = openHeroChoice(1, 3);
    EXPECT_EQ(itemsOutside(choose), std::vector<int>{});
    for (int b = 1; b <= 8; ++b) {
        if (engine::Node* hero = choose->getChildByTag(b)) {
            EXPECT_TRUE(VisibleRect::getVisibleRect().containsPoint(hero->getPosition())) << b;
        }
    }
    frames(7);
    EXPECT_TRUE(frameMatches(std::string("choose_hero_") + c.name));
}

INSTANTIATE_TEST_SUITE_P(Letterboxed, TitleScreensInWindows,
                         ::testing::Values(WindowCase{1280, 720, "1280x720"}, WindowCase{768, 1024, "768x1024"}),
                         [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

// A window resized or maximised to another shape shows the whole design centred on it, and a
// screen opened afterwards is laid out as designed (nothing kept from the old shape).
TEST_F(TitleScreens, AResizedWindowShowsTheWholeDesignCentredOnScreensOpenedAfter)
{
    struct Resize
    {
        int width;
        int height;
        const char* reference; // a screenshot of the title opened after it, or none
    };
    const Resize resizes[] = {
        {1000, 700, "title_resized_1000x700"},
        {400, 1200, "title_resized_400x1200"},
        {1400, 1381, nullptr}, // a maximised window
    };
    openTitle();
    for (const Resize& r : resizes) {
        SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height));
        view->setFrameSize(static_cast<float>(r.width), static_cast<float>(r.height));
        frames(1);
        EXPECT_TRUE(glview->getFrameSize().equals(engine::Size(r.width, r.height)));
        EXPECT_TRUE(VisibleRect::getVisibleRect().equals(engine::Rect(0, 0, 680, 1136)));
        EXPECT_TRUE(VisibleRect::right().equals(Point(680, 568)));
        const float scale = std::min(r.width / 680.0f, r.height / 1136.0f);
        const engine::Rect port = glview->getViewPortRect();
        EXPECT_NEAR(port.size.width, 680 * scale, 0.01f);
        EXPECT_NEAR(port.size.height, 1136 * scale, 0.01f);
        EXPECT_NEAR(port.origin.x, (r.width - port.size.width) / 2, 0.01f);
        EXPECT_NEAR(port.origin.y, (r.height - port.size.height) / 2, 0.01f);

        TitleMenu* title = openTitle();
        EXPECT_EQ(itemsOutside(title), std::vector<int>{});
        frames(5);
        if (r.reference) {
            EXPECT_TRUE(frameMatches(r.reference));
        }
    }
}

} // namespace
