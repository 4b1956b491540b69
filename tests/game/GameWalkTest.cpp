#include <gtest/gtest.h>

#include "engine/2d/Menu.h"
#include "engine/2d/MenuItem.h"
#include "game/screens/ChooseHeroScene.h"
#include "game/results/GameOverLayer.h"
#include "game/popups/MessageLayer.h"
#include "game/play/SurviveModeScene.h"
#include "game/play/GameScene.h"
#include "game/screens/TitleMenu.h"
#include "tests/game/TitleFixture.h"

namespace {

using engine::Point;

// A player's way through the game from the title, by taps alone: a mode, a difficulty, a hero,
// START, a round to its hit, the result, RETRY, another round, BACK to the title. The play scene
// is whatever Screens::play gives for the mode; only its result layer is looked for.
class GameWalk : public game_test::TitleFixture, public ::testing::WithParamInterface<int>
{
protected:
    engine::Node* tagged(engine::Node* root, int tag)
    {
        return find<engine::MenuItem>(root, [tag](engine::MenuItem* i) { return i->getTag() == tag; });
    }
    // Labels whose text is empty: a key the string list lacks.
    int emptyTexts(engine::Node* root)
    {
        int empty = 0;
        for (const std::string& t : texts(root))
            empty += t.empty() ? 1 : 0;
        return empty;
    }
    // Frames until the round's result is up; null when it never came.
    GameOverLayer* playToTheResult()
    {
        for (int i = 0; i < 60 * 120; ++i) {
            frames(1);
            if (GameOverLayer* result = find<GameOverLayer>())
                return result;
        }
        return nullptr;
    }
};

TEST_P(GameWalk, FromTheTitleThroughTwoRoundsAndBack)
{
    const int mainTag = GetParam();
    show(Screens::title());
    TitleMenu* title = running<TitleMenu>();
    ASSERT_NE(title, nullptr);
    tapNode(tagged(title->mainMenu(), mainTag));
    frames(30);
    ASSERT_NE(title->subMenu(), nullptr);
    tapNode(tagged(title->subMenu(), 18)); // NIGHTMARE: locked on a fresh store
    frames(2);
    ASSERT_NE(find<MessageLayer>(), nullptr) << "NIGHTMARE is locked on a fresh store";
    EXPECT_EQ(emptyTexts(find<MessageLayer>()), 0);
    tapNode(find<engine::MenuItemLabel>(find<MessageLayer>()));
    frames(1);
    tapNode(tagged(title->subMenu(), 17)); // NORMAL
    frames(2);

    ChooseHeroScene* choose = running<ChooseHeroScene>();
    ASSERT_NE(choose, nullptr);
    EXPECT_EQ(emptyTexts(choose), 0);
    const int rows = choose->getRowCount();
    tap({Point(VisibleRect::left().x + 80, choose->getRowY(rows - 2) + 20)}); // hero 2
    frames(1);
    EXPECT_EQ(engine::UserDefault::getInstance()->getIntegerForKey("KUserLikeHero", -1), 1);
    // The survive tutorial waits for taps of its own (tested on its own); this walk has seen it.
    if (mainTag == TitleMenu::SURVIVE)
        engine::UserDefault::getInstance()->setIntegerForKey("SURVIVE_MODE_HELP", 2);
    GameRandom::seed(4242);
    tapNode(tagged(choose, ChooseHeroScene::START));
    frames(2);
    EXPECT_EQ(running<ChooseHeroScene>(), nullptr);
    if (mainTag == TitleMenu::SURVIVE)
        EXPECT_NE(running<SurviveModeScene>(), nullptr);
    else
        EXPECT_NE(running<GameScene>(), nullptr);

    GameOverLayer* result = playToTheResult();
    ASSERT_NE(result, nullptr);
    frames(60);
    EXPECT_EQ(emptyTexts(result), 0);
    tapNode(tagged(result, GameOverLayer::RETRY));
    frames(2);
    EXPECT_EQ(find<GameOverLayer>(), nullptr) << "a new round";
    result = playToTheResult();
    ASSERT_NE(result, nullptr);
    frames(60);
    tapNode(tagged(result, GameOverLayer::BACK));
    frames(2);
    EXPECT_NE(running<TitleMenu>(), nullptr);
    pressBack();
    frames(15);
    EXPECT_EQ(emptyTexts(director->getRunningScene()), 0) << "the exit confirmation";
    EXPECT_EQ(complaints(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(ClassicAndSurvive, GameWalk, ::testing::Values(TitleMenu::CLASSIC, TitleMenu::SURVIVE));

} // namespace
