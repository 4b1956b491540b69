/*
 * Plays whole GameScene rounds built by the fixture's startRound, drives them with frames and tap,
 * and reads them back through the scene's getters. The tests cover the layout of lines and heroes
 * by line count, block sizes and block removal, and a stream that stays the same across window
 * shapes and between runs with the same seed. They also cover jumps from taps, the boundary of the
 * hit test, what happens between a hit and the result, the reverse run and the clamping of a
 * stored hero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/widgets/Scale9Sprite.h"
#include "game/play/GameRules.h"
#include "tests/game/PlayFixture.h"

namespace {

using engine::Point;
using game_test::PlayFixture;

class GameSceneTest : public PlayFixture
{
};

TEST_F(GameSceneTest, LinesAndHeroesByDifficulty)
{
    for (int n = 2; n <= 6; ++n) {
        GameScene* g = startRound(n);
        ASSERT_EQ(g->getLineCount(), n);
        const float H = 1136, bottom = 0;
        const float base = n < 6 ? 0.15f * H : 0.12f * H;
        const float gap = n < 6 ? 0.8f * H / n : 0.85f * H / n;
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(g->getLineY(k), bottom + base + k * gap, 1e-3) << n << " line " << k;
            engine::Sprite* hero = g->getHeroes().at(k);
            EXPECT_FLOAT_EQ(hero->getPositionX(), 80);
            EXPECT_NEAR(hero->getPositionY() - hero->getContentSize().height / 2, g->getLineY(k), 1e-3);
            EXPECT_EQ(hero->getTag(), GameScene::kStandingTag);
        }
        // One past the last line, getLineY gives the top of the field.
        EXPECT_FLOAT_EQ(g->getLineY(n), H);
    }
}

TEST_F(GameSceneTest, BlocksStandOnTheirLinesWithinTheSizeLimitsAndLeaveTheScene)
{
    GameScene* g = startRound(4);
    const engine::Size hero0 = PlayField::firstHeroSize();
    const engine::Size limit = GameRules::blockLimit(4, hero0);
    int seen = 0;
    // Runs up to 900 frames and checks every block still on a line after each one.
    for (int frame = 0; frame < 900 && !g->isRoundOver(); ++frame) {
        frames(1);
        for (int k = 0; k < 4; ++k) {
            for (engine::Node* block : g->getBlocks(k)) {
                const engine::Size s = block->getContentSize();
                EXPECT_GE(s.width, hero0.width / 2 - 1e-3);
                EXPECT_LE(s.width, limit.width + 1e-3);
                EXPECT_GE(s.height, hero0.height / 2 - 1e-3);
                EXPECT_LE(s.height, limit.height + 1e-3);
                // A block's bottom edge sits exactly on its line's y.
                EXPECT_NEAR(block->getPositionY() - s.height / 2, g->getLineY(k), 1e-3);
                // Gone as soon as it has passed the left edge.
                EXPECT_GE(block->getPositionX(), -s.width / 2 - 8.3f - 1e-3);
                ++seen;
            }
        }
    }
    // Guards against a run that drew no block, which would pass every check above with nothing
    // checked.
    EXPECT_GT(seen, 0);
}

// A window's shape changes nothing of the round: the same seed with no input lasts as many
// frames, and the first blocks come at the same places, on a tall, a wide and a square window.
TEST_F(GameSceneTest, TheRoundIsTheSameOnEveryWindowShape)
{
    struct Outcome
    {
        int frames = 0;
        std::vector<float> firstBlocks;
    };
    // Each run clears the previous round, resizes the window, seeds 7 and plays two lines with no
    // input. It samples the blocks' x at frame 30.
    auto playOut = [this](int width, int height) {
        if (game) {
            director->replaceScene(engine::Scene::create());
            frames(2);
        }
        view->setFrameSize(static_cast<float>(width), static_cast<float>(height));
        GameRandom::seed(7);
        GameScene* g = startRound(2);
        Outcome out;
        // The count stops when the round ends or at the cap of 1800 frames.
        for (; out.frames < 1800 && !g->isRoundOver(); ++out.frames) {
            frames(1);
            if (out.frames == 30) {
                for (int k = 0; k < 2; ++k)
                    for (engine::Node* b : g->getBlocks(k))
                        out.firstBlocks.push_back(b->getPositionX());
            }
        }
        return out;
    };
    const Outcome designed = playOut(680, 1136);
    // The reference run must end inside the cap; otherwise equal counts would only mean that both
    // runs hit it.
    ASSERT_TRUE(game->isRoundOver());
    ASSERT_FALSE(designed.firstBlocks.empty());
    const struct
    {
        int width;
        int height;
    } windows[] = {{1280, 720}, {768, 1024}, {400, 1200}};
    for (const auto& w : windows) {
        SCOPED_TRACE(std::to_string(w.width) + "x" + std::to_string(w.height));
        const Outcome other = playOut(w.width, w.height);
        EXPECT_EQ(other.frames, designed.frames);
        EXPECT_EQ(other.firstBlocks, designed.firstBlocks);
    }
}

TEST_F(GameSceneTest, TheSameSeedGivesTheSameStream)
{
    auto run = [this] {
        if (game) {
            // The old round and its effects (which draw from the same generator) go first.
            director->replaceScene(engine::Scene::create());
            frames(2);
        }
        GameRandom::seed(99);
        GameScene* g = startRound(3);
        frames(240);
        std::vector<float> xs;
        for (int k = 0; k < 3; ++k)
            for (engine::Node* b : g->getBlocks(k))
                xs.push_back(b->getPositionX() * 1000 + b->getContentSize().width);
        return xs;
    };
    const auto first = run();
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, run());
}

TEST_F(GameSceneTest, ATapInABandJumpsThatHeroOnceUpAndBack)
{
    GameScene* g = startRound(6);
    engine::Sprite* hero = g->getHeroes().at(2);
    const float y0 = hero->getPositionY();
    const float h = hero->getContentSize().height;
    tap({Point(300, g->getLineY(2) + 5)});
    EXPECT_EQ(hero->getTag(), GameScene::kJumpingTag);
    float peak = y0;
    for (int i = 0; i < 50; ++i) {
        frames(1);
        peak = std::max(peak, hero->getPositionY());
    }
    // 1.95 times the hero height matches GameRules::jumpHeight for six lines and the first hero.
    // The 50 frames cover both the rise and the fall.
    EXPECT_NEAR(peak - y0, 1.95f * h, 0.5f);
    EXPECT_EQ(hero->getTag(), GameScene::kStandingTag);
    EXPECT_NEAR(hero->getPositionY(), y0, 1e-3);
    // only that hero moved
    for (int k = 0; k < 6; ++k) {
        if (k != 2) {
            EXPECT_NEAR(g->getHeroes().at(k)->getPositionY() - h / 2, g->getLineY(k), 1e-3);
        }
    }
}

TEST_F(GameSceneTest, OneFingerJumpsOneHeroAndTwoFingersTwo)
{
    GameScene* g = startRound(3);
    // Hero 1 jumps here and has landed again after the 60 frames below, which is why it reads as
    // standing after the next tap.
    tap({Point(300, g->getLineY(1) + 20)});
    int jumping = 0;
    for (engine::Sprite* hero : g->getHeroes())
        jumping += hero->getTag() == GameScene::kJumpingTag;
    EXPECT_EQ(jumping, 1);
    frames(60);
    tap({Point(300, g->getLineY(0) + 20), Point(300, g->getLineY(2) + 20)});
    EXPECT_EQ(g->getHeroes().at(0)->getTag(), GameScene::kJumpingTag);
    EXPECT_EQ(g->getHeroes().at(1)->getTag(), GameScene::kStandingTag);
    EXPECT_EQ(g->getHeroes().at(2)->getTag(), GameScene::kJumpingTag);
    EXPECT_EQ(state->receiver.count("sendMoveHero"), 0); // single player sends nothing
}

TEST_F(GameSceneTest, AHeroInMidAirIgnoresTaps)
{
    GameScene* g = startRound(2);
    engine::Sprite* hero = g->getHeroes().at(0);
    tap({Point(300, g->getLineY(0) + 20)});
    frames(10);
    const float y = hero->getPositionY();
    // A jumping hero refuses the tap, so its height is unchanged.
    EXPECT_FALSE(g->touchInHeroIndex(0));
    EXPECT_FLOAT_EQ(hero->getPositionY(), y);
}

TEST_F(GameSceneTest, ABlockEdgeExactlyOnATestPointEndsTheRound)
{
    GameScene* g = startRound(2);
    g->unscheduleUpdate(); // no stream: only our block
    engine::Sprite* hero = g->getHeroes().at(0);
    const float w = hero->getContentSize().width, h = hero->getContentSize().height;
    // p1 is the hero's bottom-right corner, where the block's left edge is placed.
    const Point p1(hero->getPositionX() + 0.5f * w, hero->getPositionY() - 0.5f * h);

    engine::Node* block = g->addBlock(0, g->getLineY(0), 0);
    ASSERT_NE(block, nullptr);
    // The block is 40 by 40, so a centre at p1 plus 20 puts its left edge and bottom exactly on p1
    // in the second placement.
    static_cast<engine::extension::Scale9Sprite*>(block)->setPreferredSize(engine::Size(40, 40));
    // left edge 0.01 past the point: no hit
    block->setPosition(Point(p1.x + 20.01f, p1.y + 20));
    g->checkHit();
    EXPECT_FALSE(g->isRoundOver());
    // left edge exactly on it: a hit
    block->setPosition(Point(p1.x + 20, p1.y + 20));
    g->checkHit();
    EXPECT_TRUE(g->isRoundOver());
}

TEST_F(GameSceneTest, AfterAHitOtherHeroesStillJumpUntilTheResultComes)
{
    GameScene* g = startRound(3);
    g->unscheduleUpdate();
    engine::Node* block = g->addBlock(80, g->getLineY(0), 0); // right on hero 0
    ASSERT_NE(block, nullptr);
    g->checkHit();
    ASSERT_TRUE(g->isRoundOver());
    tap({Point(300, g->getLineY(2) + 20)});
    EXPECT_EQ(g->getHeroes().at(2)->getTag(), GameScene::kJumpingTag);
    // No score is reported at the moment of the hit; the report comes with the result layer.
    EXPECT_EQ(state->receiver.count("reportScore"), 0);
    frames(50); // 0.8 s: the result layer
    EXPECT_NE(g->getChildByTag(GameScene::kResultTag), nullptr);
    EXPECT_EQ(state->receiver.count("reportScore"), 1);
}

TEST_F(GameSceneTest, ReverseRunStandsHeroesOnTheRightAndMovesBlocksRight)
{
    engine::UserDefault::getInstance()->setBoolForKey("IS_ReverseRun", true);
    GameScene* g = startRound(3);
    for (engine::Sprite* hero : g->getHeroes()) {
        // In a reverse run, heroes stand at x 600 and are flipped to face the other way.
        EXPECT_FLOAT_EQ(hero->getPositionX(), 600);
        EXPECT_TRUE(hero->isFlippedX());
    }
    bool movedRight = false;
    for (int i = 0; i < 300 && !movedRight && !g->isRoundOver(); ++i) {
        std::vector<float> before;
        for (engine::Node* b : g->getBlocks(0))
            before.push_back(b->getPositionX());
        frames(1);
        if (!before.empty() && !g->getBlocks(0).empty() && g->getBlocks(0).at(0)->getPositionX() > before[0])
            movedRight = true;
    }
    EXPECT_TRUE(movedRight);
}

TEST_F(GameSceneTest, AStoredHeroOutsideTheEightIsClampedToTheLastHero)
{
    GameScene* g = startRound(2, 1, 42);
    frames(3);
    engine::SpriteFrameCache* cache = engine::SpriteFrameCache::getInstance();
    bool isHeroEight = false;
    // The six frames role8_00 to role8_05 belong to the eighth hero; any one of them shown after
    // three frames counts as that hero.
    for (int i = 0; i < 6; ++i) {
        const std::string name = "role8_0" + std::to_string(i) + ".png";
        isHeroEight = isHeroEight || g->getHeroes().at(0)->isFrameDisplayed(cache->getSpriteFrameByName(name));
    }
    EXPECT_TRUE(isHeroEight);
}

} // namespace
