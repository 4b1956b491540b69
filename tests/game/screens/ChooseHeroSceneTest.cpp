/*
 * Tests for the hero-choosing screen, run on a title fixture. Each test writes mode and difficulty
 * into the shared singleton state and user defaults, builds the scene, then taps screen points or
 * menu items and advances frames. It then checks the stored choice, which sprites carry the jump
 * action, what sits where and which scene runs. Rows stack from the bottom up. In mode 1, row 0 is
 * the mix row, and difficulty sets how many mix heroes are dealt.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/2d/MenuItem.h"
#include "engine/2d/actions/ActionManager.h"
#include "engine/base/NotificationCenter.h"
#include "engine/base/UserDefault.h"
#include "game/popups/ShowPopLayer.h"
#include "game/screens/ChooseHeroScene.h"
#include "game/screens/TitleMenu.h"
#include "tests/game/TitleFixture.h"

namespace {

using engine::Point;

class ChooseHeroTest : public game_test::TitleFixture
{
protected:
    // Mode and difficulty must be set before createScene so the new scene sees them. The scene is
    // cached in choose, which every other helper uses, so call this first in each test.
    ChooseHeroScene* open(int mode, int difficulty)
    {
        SingletonState::getInstance()->mode = mode;
        SingletonState::getInstance()->difficulty = difficulty;
        show(ChooseHeroScene::createScene());
        choose = running<ChooseHeroScene>();
        return choose;
    }
    engine::UserDefault* defaults() { return engine::UserDefault::getInstance(); }
    // Returns a copy, so later deals do not change a vector already taken.
    std::vector<int> mix() { return SingletonState::getInstance()->mixHeroes; }
    bool jumping(engine::Node* n) { return n && n->getActionByTag(ChooseHeroScene::kJumpActionTag); }
    // Tags 1 to 8 are the hero numbers, so this lists the heroes that are jumping right now, in
    // ascending order.
    std::vector<int> jumpingHeroes()
    {
        std::vector<int> out;
        for (int b = 1; b <= 8; ++b)
            if (jumping(choose->getChildByTag(b)))
                out.push_back(b);
        return out;
    }
    // A point inside row k's band, on the left or right half.
    Point inRow(int k, bool rightHalf)
    {
        // The x offsets of 80 are the hero columns that other tests assert. The y is 20 above
        // getRowY(k), where a resting sprite's bottom sits.
        const float x = rightHalf ? VisibleRect::right().x - 80 : VisibleRect::left().x + 80;
        return Point(x, choose->getRowY(k) + 20);
    }
    engine::Node* button(int tag)
    {
        return find<engine::MenuItemLabel>(choose, [tag](engine::MenuItemLabel* i) { return i->getTag() == tag; });
    }

    // The unlock offer shown over the running scene, if any.
    ShowPopLayer* openOffer()
    {
        // Only direct children of the running scene are searched, and the first ShowPopLayer found
        // wins.
        for (engine::Node* child : director->getRunningScene()->getChildren())
            if (auto* offer = dynamic_cast<ShowPopLayer*>(child))
                return offer;
        return nullptr;
    }

    // Null until open runs; each open replaces it.
    ChooseHeroScene* choose = nullptr;
};

// With nothing unlocked, the open heroes 1, 5, 2 and 6 are padded by repeating 1 and 5 up to the
// count. Each unlock adds its pair in full even past the count, so with both unlocks a request for
// 6 gives 8.
TEST_F(ChooseHeroTest, ThePoolHasTheOpenHeroesPaddedWithOneAndFive)
{
    EXPECT_EQ(ChooseHeroScene::mixPool(2), (std::vector<int>{1, 5, 2, 6}));
    EXPECT_EQ(ChooseHeroScene::mixPool(6), (std::vector<int>{1, 5, 2, 6, 1, 5}));
    defaults()->setBoolForKey("IS_FOLLOW_US", true);
    EXPECT_EQ(ChooseHeroScene::mixPool(6), (std::vector<int>{1, 5, 2, 6, 4, 8}));
    defaults()->setBoolForKey("IS_RATEAPP", true);
    EXPECT_EQ(ChooseHeroScene::mixPool(6), (std::vector<int>{1, 5, 2, 6, 3, 7, 4, 8}));
    for (int n : {0, 9, -1})
        EXPECT_FALSE(ChooseHeroScene::isHeroAvailable(n)) << n;
}

TEST_F(ChooseHeroTest, TwoLinesDealTwoDistinctOpenHeroesAcrossTheRow)
{
    // The deal is random, so several seeds are tried. The first mix sprite goes in the left column
    // and the second in the right.
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        GameRandom::seed(seed);
        open(1, 2);
        const std::vector<int> dealt = mix();
        ASSERT_EQ(dealt.size(), 2u);
        EXPECT_NE(dealt[0], dealt[1]);
        for (int h : dealt)
            EXPECT_TRUE(h == 1 || h == 5 || h == 2 || h == 6) << h;
        ASSERT_EQ(choose->getMixSprites().size(), 2u);
        EXPECT_FLOAT_EQ(choose->getMixSprites().at(0)->getPositionX(), VisibleRect::left().x + 80);
        EXPECT_FLOAT_EQ(choose->getMixSprites().at(1)->getPositionX(), VisibleRect::right().x - 80);
    }
}

TEST_F(ChooseHeroTest, SixLinesUseThePaddedPoolWhole)
{
    // With 6 lines, the pool 1, 5, 2, 6, 1, 5 is dealt whole, so only its order can vary.
    open(1, 6);
    std::vector<int> dealt = mix();
    std::sort(dealt.begin(), dealt.end());
    EXPECT_EQ(dealt, (std::vector<int>{1, 1, 2, 5, 5, 6}));
    EXPECT_EQ(choose->getMixSprites().size(), 6u);
}

TEST_F(ChooseHeroTest, RowsHoldTheHeroPairsFromTheBottomUp)
{
    struct Case
    {
        int mode;
        int rows;
    };
    // Mode 1 has 5 rows and mode 2 has 4, whatever the difficulty, and the top boundary
    // getRowY(rows) is the screen top.
    for (const Case& c : {Case{1, 5}, Case{2, 4}}) {
        open(c.mode, 3);
        ASSERT_EQ(choose->getRowCount(), c.rows);
        EXPECT_FLOAT_EQ(choose->getRowY(c.rows), VisibleRect::top().y);
        // Row 0 in mode 1 holds the mix sprites, not a hero pair.
        const int firstHeroRow = c.mode == 1 ? 1 : 0;
        for (int k = firstHeroRow; k < c.rows; ++k) {
            // For example, with 5 rows, row 1 holds heroes 4 and 8, and row 4 holds heroes 1 and
            // 5.
            const int leftNumber = c.rows - k;
            engine::Node* l = choose->getChildByTag(leftNumber);
            engine::Node* r = choose->getChildByTag(leftNumber + 4);
            ASSERT_NE(l, nullptr);
            ASSERT_NE(r, nullptr);
            EXPECT_FLOAT_EQ(l->getPositionX(), VisibleRect::left().x + 80);
            EXPECT_FLOAT_EQ(r->getPositionX(), VisibleRect::right().x - 80);
            // A jumping hero's y moves each frame, so only heroes at rest are checked.
            if (!jumping(l)) {
                EXPECT_FLOAT_EQ(l->getPositionY(), choose->getRowY(k) + l->getContentSize().height / 2);
            }
        }
        EXPECT_EQ(choose->getMixSprites().size(), c.mode == 1 ? 3u : 0u);
    }
}

TEST_F(ChooseHeroTest, TappingAnOpenHeroChoosesItAndStoresIt)
{
    open(1, 3);
    EXPECT_EQ(jumpingHeroes(), std::vector<int>{1}); // the stored index 0
    tap({inRow(3, true)});                            // row 3 of 5: heroes 2 and 6, right half
    frames(1);
    // The stored value is hero number minus one, so hero 6 is stored as 5.
    EXPECT_EQ(defaults()->getIntegerForKey("KUserLikeHero", -1), 5);
    EXPECT_EQ(jumpingHeroes(), std::vector<int>{6});
    auto* six = static_cast<engine::Sprite*>(choose->getChildByTag(6));
    EXPECT_FALSE(six->isFlippedX()); // shown unflipped while chosen
    // hero 1 is back on its row
    engine::Node* one = choose->getChildByTag(1);
    // Hero 1 was jumping as the stored choice. Once another hero is chosen, it rests on the top
    // row, row 4 of 5.
    EXPECT_FLOAT_EQ(one->getPositionY(), choose->getRowY(4) + one->getContentSize().height / 2);
}

TEST_F(ChooseHeroTest, TheTopRowsHeroJumpsUnderTheTitlesSeparator)
{
    for (int mode : {1, 2}) {
        open(mode, 3);
        ASSERT_NE(choose->getSeparator(), nullptr);
        // The jump's peak must stay at or below the separator's bottom edge.
        const float ceiling = choose->getSeparator()->getBoundingBox().getMinY();
        const int top = choose->getRowCount() - 1;
        for (bool right : {false, true}) {
            tap({inRow(top, right)});
            const int number = right ? 5 : 1;
            engine::Node* hero = choose->getChildByTag(number);
            ASSERT_TRUE(jumping(hero)) << mode << " " << number;
            float highest = 0;
            for (int i = 0; i < 40; ++i) { // more than one whole jump
                frames(1);
                highest = std::max(highest, hero->getBoundingBox().getMaxY());
            }
            // The jump must peak more than 10 above the hero's top edge at rest, so the ceiling
            // check is not passed by a hero that never moved.
            EXPECT_GT(highest, choose->getRowY(top) + hero->getContentSize().height + 10) << "it did jump";
            EXPECT_LE(highest, ceiling) << "mode " << mode << ", hero " << number;
        }
    }
}

TEST_F(ChooseHeroTest, ALockedHeroOpensTheOfferWithoutChangingTheChoice)
{
    // Index 1 is hero 2.
    defaults()->setIntegerForKey("KUserLikeHero", 1);
    open(2, 4);
    tap({inRow(0, true)}); // survive row 0: heroes 4 and 8, both locked
    frames(1);
    ShowPopLayer* offer = openOffer();
    ASSERT_NE(offer, nullptr);
    // Follow-us is not unlocked here, so heroes 4 and 8 offer FOLLOW.
    EXPECT_EQ(offer->popType, ShowPopLayer::FOLLOW);
    EXPECT_EQ(defaults()->getIntegerForKey("KUserLikeHero", -1), 1);
    // Hero 2 keeps jumping, so the earlier choice still stands.
    EXPECT_EQ(jumpingHeroes(), std::vector<int>{2});
    // The offer is removed so the next lookup can only find a newly opened one.
    offer->removeFromParent();
    // survive has no mix row: its bottom row is heroes 4 and 8
    tap({inRow(0, false)});
    frames(1);
    offer = openOffer();
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(offer->popType, ShowPopLayer::FOLLOW);
    EXPECT_EQ(defaults()->getIntegerForKey("KUserLikeHero", -1), 1);
}

TEST_F(ChooseHeroTest, TheMixRowDealsAgainAndMakesTheMixJump)
{
    // A fixed seed keeps the new deal repeatable.
    GameRandom::seed(99);
    open(1, 4);
    tap({inRow(0, false)});
    frames(1);
    EXPECT_TRUE(defaults()->getBoolForKey("KUserLikeHeroMix", false));
    // While the mix is chosen, no single hero jumps, and each of the difficulty's 4 mix sprites
    // does.
    EXPECT_TRUE(jumpingHeroes().empty());
    ASSERT_EQ(choose->getMixSprites().size(), 4u);
    for (engine::Sprite* s : choose->getMixSprites())
        EXPECT_TRUE(jumping(s));
    EXPECT_EQ(mix().size(), 4u);
    EXPECT_NE(choose->getChildByTag(ChooseHeroScene::kMixNoticeTag), nullptr);
    // 130 frames cover the whole fade-in, wait and fade-out of the notice.
    frames(130); // the notice fades in, waits, fades out and goes
    EXPECT_EQ(choose->getChildByTag(ChooseHeroScene::kMixNoticeTag), nullptr);

    // a hero chosen again stops the mix
    tap({inRow(4, false)});
    frames(1);
    EXPECT_FALSE(defaults()->getBoolForKey("KUserLikeHeroMix", true));
    EXPECT_EQ(jumpingHeroes(), std::vector<int>{1});
    for (engine::Sprite* s : choose->getMixSprites()) {
        EXPECT_FALSE(jumping(s));
        // Once stopped, each mix sprite rests on row 0.
        EXPECT_FLOAT_EQ(s->getPositionY(), choose->getRowY(0) + s->getContentSize().height / 2);
    }
}

TEST_F(ChooseHeroTest, ARewardRebuildsTheSceneOnlyWhenOneIsPending)
{
    open(1, 2);
    // With no reward pending, the notification leaves the same scene running.
    engine::__NotificationCenter::getInstance()->postNotification("GETHERO_CALLBACK_NOTIFICATION", nullptr);
    frames(40);
    EXPECT_EQ(running<ChooseHeroScene>(), choose);

    SingletonState::getInstance()->pendingReward = 3;
    defaults()->setBoolForKey("IS_RATEAPP", true);
    engine::__NotificationCenter::getInstance()->postNotification("GETHERO_CALLBACK_NOTIFICATION", nullptr);
    // The pending reward is used up at once, but the scene is only rebuilt after a delay.
    EXPECT_EQ(SingletonState::getInstance()->pendingReward, -1);
    frames(20);
    EXPECT_EQ(running<ChooseHeroScene>(), choose); // after half a second
    frames(20);
    ChooseHeroScene* rebuilt = running<ChooseHeroScene>();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_NE(rebuilt, choose);
}

TEST_F(ChooseHeroTest, StartBackAndTheBackKeyLeaveTheScene)
{
    open(1, 2);
    // START from mode 1 goes on to the game scene. BACK and the back key return to the title menu.
    tapNode(button(ChooseHeroScene::START));
    frames(2);
    EXPECT_NE(running<GameScene>(), nullptr);

    open(2, 2);
    tapNode(button(ChooseHeroScene::BACK));
    frames(2);
    EXPECT_NE(running<TitleMenu>(), nullptr);

    open(1, 2);
    pressBack();
    frames(2);
    EXPECT_NE(running<TitleMenu>(), nullptr);
}

TEST_F(ChooseHeroTest, AStoredHeroOutOfRangeChoosesNoneAndStartStillWorks)
{
    // 11 is outside the range of hero indexes, so no hero is shown as chosen.
    defaults()->setIntegerForKey("KUserLikeHero", 11);
    open(2, 3);
    EXPECT_TRUE(jumpingHeroes().empty());
    tapNode(button(ChooseHeroScene::START));
    frames(2);
    // START still leaves this scene even with no valid hero chosen.
    EXPECT_EQ(running<ChooseHeroScene>(), nullptr);
}

} // namespace
