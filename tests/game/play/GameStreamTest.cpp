#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventListenerTouch.h"
#include "engine/base/AutoreleaseCreate.h"
#include "engine/widgets/Scale9Sprite.h"
#include "game/play/GameRules.h"
#include "tests/game/PlayFixture.h"

namespace {

using engine::Point;
using game_test::PlayFixture;

// The block stream of seeded rounds, with the heroes lifted out of reach so that a round runs
// as long as the test needs.
class GameStream : public PlayFixture
{
protected:
    void liftHeroes(GameScene* g)
    {
        for (engine::Sprite* hero : g->getHeroes())
            hero->setPositionY(5000);
    }
    // The blocks of every kind that are children of the round (the bars are nine-slice too).
    int blocksInScene(GameScene* g)
    {
        int count = 0;
        for (engine::Node* child : g->getChildren())
            count += dynamic_cast<engine::extension::Scale9Sprite*>(child) != nullptr;
        return count - g->getLineCount();
    }
};

TEST_F(GameStream, SpawnPointsGapsAndDeparturesAtEveryDifficulty)
{
    struct Case
    {
        int n;
        bool reverse;
        float spawnX;             // where a line's next block appears (before its first step)
        double gapMin, gapMax;    // the drawn gap range
        int frames;
    };
    const double third = 640.0 / 3;
    const Case cases[] = {
        {2, false, 680 + 50, 2 * third, 2 * third + 160, 2100},
        {3, false, 680 + 300, 640, 640 + third, 1500},
        {4, false, 680 + 400, 640, 640 + third, 500},
        {5, false, 680 + 500, 640, 640 + third, 500},
        {6, false, 680 + 600, 640, 640 + third, 500},
        {2, true, -50, 2 * third, 2 * third + 160, 2100},
        {5, true, -500, 640, 640 + third, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n = " << c.n << (c.reverse ? " reverse" : ""));
        engine::UserDefault::getInstance()->setBoolForKey("IS_ReverseRun", c.reverse);
        if (game) {
            director->replaceScene(engine::Scene::create());
            frames(2);
        }
        GameRandom::seed(static_cast<uint32_t>(500 + c.n));
        GameScene* g = startRound(c.n);
        liftHeroes(g);
        const float step = c.reverse ? 8.3f : -8.3f;
        // From a line's newest block to the next: after a line's first block the gap was drawn
        // as 640 + 960u, after any other by the rule of the line count.
        std::vector<double> distances, afterFirst;
        engine::Vector<engine::Node*> firstOnLine;
        for (int k = 0; k < c.n; ++k)
            for (engine::Node* b : g->getBlocks(k))
                firstOnLine.pushBack(b); // the round's first frames spawned these
        int departed = 0;
        for (int frame = 0; frame < c.frames; ++frame) {
            std::vector<engine::Node*> newest(c.n, nullptr);
            engine::Vector<engine::Node*> before; // held, so that departed blocks can be looked at
            for (int k = 0; k < c.n; ++k) {
                for (engine::Node* b : g->getBlocks(k))
                    before.pushBack(b);
                if (!g->getBlocks(k).empty())
                    newest[k] = g->getBlocks(k).back();
            }
            frames(1);
            ASSERT_FALSE(g->isRoundOver());
            size_t after = 0;
            // Where this frame spawns: a line that was empty draws a new spawn point, which
            // the lines after it use too.
            float spawnX = c.spawnX;
            for (int k = 0; k < c.n; ++k) {
                const auto& blocks = g->getBlocks(k);
                after += blocks.size();
                if (blocks.empty() || before.contains(blocks.back()))
                    continue;
                engine::Node* b = blocks.back();
                if (!newest[k]) {
                    spawnX = b->getPositionX() - step;
                    firstOnLine.pushBack(b);
                    continue;
                }
                EXPECT_NEAR(b->getPositionX(), spawnX + step, 1e-3);
                if (spawnX != c.spawnX)
                    continue; // measured from a spawn point drawn this frame
                const double d = std::fabs(b->getPositionX() - newest[k]->getPositionX());
                (firstOnLine.contains(newest[k]) ? afterFirst : distances).push_back(d);
            }
            // Whatever left a line was past the far edge and has left the scene too.
            for (engine::Node* b : before) {
                bool still = false;
                for (int k = 0; k < c.n && !still; ++k)
                    still = g->getBlocks(k).getIndex(b) >= 0;
                if (!still) {
                    ++departed;
                    EXPECT_EQ(b->getParent(), nullptr);
                }
            }
            EXPECT_EQ(blocksInScene(g), static_cast<int>(after));
        }
        SCOPED_TRACE(testing::Message() << distances.size() << " gaps by the rule, " << afterFirst.size()
                                        << " after a first block, " << departed << " departed");
        EXPECT_GT(departed, 10);
        for (double d : afterFirst) {
            EXPECT_GT(d, 640);
            EXPECT_LE(d, 1600 + 8.3 + 1e-3);
        }
        ASSERT_GE(distances.size(), 10u);
        const auto [lo, hi] = std::minmax_element(distances.begin(), distances.end());
        // A block comes on the first frame its predecessor is more than the gap away.
        EXPECT_GT(*lo, c.gapMin);
        EXPECT_LE(*hi, c.gapMax + 8.3 + 1e-3);
        // The draws cover the range.
        const double range = c.gapMax - c.gapMin;
        EXPECT_LT(*lo, c.gapMin + 0.35 * range);
        EXPECT_GT(*hi, c.gapMax - 0.35 * range);
    }
}

TEST_F(GameStream, BlocksLeaveAtTheFarEdgePastHalfTheirWidth)
{
    for (bool reverse : {false, true}) {
        engine::UserDefault::getInstance()->setBoolForKey("IS_ReverseRun", reverse);
        if (game) {
            director->replaceScene(engine::Scene::create());
            frames(2);
        }
        GameScene* g = startRound(3);
        g->unscheduleUpdate();
        liftHeroes(g);
        engine::Node* block = g->addBlock(0, g->getLineY(1), 1);
        ASSERT_NE(block, nullptr);
        static_cast<engine::extension::Scale9Sprite*>(block)->setPreferredSize(engine::Size(60, 40));
        // Exactly half its width past the edge: it stays (and steps on); a hair further: gone.
        const float edge = reverse ? 680 + 30 : -30;
        block->setPositionX(edge);
        g->moveBlocks();
        ASSERT_EQ(g->getBlocks(1).size(), 1u) << reverse;
        EXPECT_FLOAT_EQ(block->getPositionX(), edge + (reverse ? 8.3f : -8.3f));
        g->moveBlocks();
        EXPECT_TRUE(g->getBlocks(1).empty()) << reverse;
        EXPECT_EQ(block->getParent(), nullptr);
    }
}

// Each test point of the hit test, with a small block whose corner or edge lies exactly on it.
TEST_F(GameStream, ABlockTouchingATestPointExactlyEndsTheRoundAndAHairAwayDoesNot)
{
    enum Where
    {
        Back,   // P0, bottom back corner
        Front,  // P1, bottom front corner
        Middle, // P2, a third of the height below the middle
    };
    struct Case
    {
        int hero;
        bool reverse;
        Where where;
        float backShare; // how far back P0 is, in hero widths
    };
    const Case cases[] = {
        {0, false, Back, 0.4f},  {0, false, Front, 0.5f}, {0, false, Middle, 0.4f},
        {1, false, Back, 0.2f},  {3, false, Back, 0.2f},  {7, false, Back, 0.2f},
        {2, false, Back, 0.4f},  {1, true, Back, 0.4f},   {5, true, Front, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hero " << c.hero << (c.reverse ? " reverse" : "") << " point " << c.where);
        engine::UserDefault::getInstance()->setBoolForKey("IS_ReverseRun", c.reverse);
        for (float away : {0.02f, 0.0f}) {
            if (game) {
                director->replaceScene(engine::Scene::create());
                frames(2);
            }
            GameScene* g = startRound(2, 1, c.hero);
            g->unscheduleUpdate();
            engine::Sprite* hero = g->getHeroes().at(0);
            const float x = hero->getPositionX(), y = hero->getPositionY();
            const float w = hero->getContentSize().width, h = hero->getContentSize().height;
            engine::Node* block = g->addBlock(0, g->getLineY(0), 0);
            ASSERT_NE(block, nullptr);
            static_cast<engine::extension::Scale9Sprite*>(block)->setPreferredSize(engine::Size(4, 4));
            // The block's centre, for a box reaching the point from outside the hero's body.
            Point centre;
            switch (c.where) {
            case Back: // below and behind: its top-right corner on P0
                centre = Point(x - c.backShare * w - 2 - away, y - 0.5f * h - 2 - away);
                break;
            case Front: // below and ahead: its top-left corner on P1
                centre = Point(x + 0.5f * w + 2 + away, y - 0.5f * h - 2 - away);
                break;
            case Middle: // above: its bottom edge on P2
                centre = Point(x, y - h / 3 + 2 + away);
                break;
            }
            block->setPosition(centre);
            g->checkHit();
            EXPECT_EQ(g->isRoundOver(), away == 0.0f) << "away " << away;
        }
    }
}

// A round whose line heights the test can nudge.
class BorderRound : public GameScene
{
public:
    static BorderRound* create()
    {
        auto* round = new BorderRound();
        return engine::autoreleaseIfInitialised(round, round->init());
    }
    void setLineY(int k, float y) { lineY[k] = y; }
};

TEST_F(GameStream, OneTouchOnTheBorderOfTwoBandsJumpsOnlyTheLowerHero)
{
    SingletonState::getInstance()->mode = 1;
    SingletonState::getInstance()->difficulty = 4;
    BorderRound* g = BorderRound::create();
    engine::Scene* roundScene = engine::Scene::create();
    roundScene->addChild(g);
    director->replaceScene(roundScene);
    frames(2);
    g->unscheduleUpdate();
    // Where a tap at this window height lands, as the round sees it.
    const float windowY = 1136 - g->getLineY(3);
    float landed = -1;
    auto* probe = engine::EventListenerTouchAllAtOnce::create();
    probe->onTouchesBegan = [&landed](const std::vector<engine::Touch*>& touches, engine::Event*) {
        landed = touches[0]->getLocation().y;
    };
    director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(probe, g);
    begin({1}, {300}, {windowY});
    end({1}, {300}, {windowY});
    director->getEventDispatcher()->removeEventListener(probe);
    ASSERT_NEAR(landed, g->getLineY(3), 1.0f);
    frames(60); // the hero that jumped is back
    ASSERT_EQ(g->getHeroes().at(2)->getTag(), GameScene::kStandingTag);
    // Line 3 moved by a hair onto that point, which is then on the border of bands 2 and 3
    // (band edges count as inside).
    g->setLineY(3, landed);
    auto tapBorder = [&] {
        begin({1}, {300}, {windowY});
        end({1}, {300}, {windowY});
    };
    tapBorder();
    std::vector<int> tags;
    for (engine::Sprite* hero : g->getHeroes())
        tags.push_back(hero->getTag());
    EXPECT_EQ(tags, (std::vector<int>{99, 99, 101, 99}));
    // The same point again, with hero 2 in the air: it belongs to band 3 as well.
    tapBorder();
    EXPECT_EQ(g->getHeroes().at(3)->getTag(), GameScene::kJumpingTag);
}

TEST_F(GameStream, JumpHeightsByLineCountAndHero)
{
    struct Case
    {
        int n, hero;
        float factor; // of the hero's height
    };
    const Case cases[] = {{2, 0, 3.0f}, {4, 7, 2.7f}, {5, 0, 2.25f}, {5, 7, 2.025f}, {6, 0, 1.95f}, {6, 7, 1.755f}};
    for (const Case& c : cases) {
        if (game) {
            director->replaceScene(engine::Scene::create());
            frames(2);
        }
        GameScene* g = startRound(c.n, 1, c.hero);
        g->unscheduleUpdate();
        engine::Sprite* hero = g->getHeroes().at(0);
        const float y0 = hero->getPositionY();
        tap({Point(300, g->getLineY(0) + 5)});
        float peak = y0;
        for (int i = 0; i < 45; ++i) {
            frames(1);
            peak = std::max(peak, hero->getPositionY());
        }
        EXPECT_NEAR(peak - y0, c.factor * hero->getContentSize().height, 0.5f) << c.n << " hero " << c.hero;
        EXPECT_FLOAT_EQ(hero->getPositionY(), y0);
    }
}

} // namespace
