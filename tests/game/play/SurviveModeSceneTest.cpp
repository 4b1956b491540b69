/*
 * Tests survive mode on two levels: the pure rules in GameRules (gaps, jump heights, block
 * limits), and SurviveModeScene itself (lines, the single hero, the block stream, walls, moves,
 * jumps, hit tests, the end of a round and routing). placeBlock adds a block through the scene,
 * then resizes and moves it to exact geometry. clearBlocks moves blocks far to the left instead of
 * removing them. Most tests unschedule the scene's update and call generateBlocks and moveBlocks
 * by hand, so hits and the stream happen only when a test asks for them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "engine/widgets/Scale9Sprite.h"
#include "game/play/GameRules.h"
#include "game/results/GameOverLayer.h"
#include "game/screens/Screens.h"
#include "tests/game/SurviveFixture.h"

namespace {

using engine::Point;
using engine::Size;
using engine::extension::Scale9Sprite;

class SurviveModeSceneTest : public game_test::SurviveFixture
{
protected:
    // A block of the given size whose centre is at the point, filed under a line.
    engine::Node* placeBlock(int line, const Point& centre, const Size& size)
    {
        // The block is created at the line's y, then resized and moved, so the test sets its exact
        // size and centre. The cast lets setPreferredSize change its content size.
        engine::Node* block = survive->addBlock(centre.x, survive->getLineY(line), line);
        EXPECT_NE(block, nullptr);
        static_cast<Scale9Sprite*>(block)->setPreferredSize(size);
        block->setPosition(centre);
        return block;
    }
    // The lines are evenly spaced (see the lines test), so this gives the height of every band.
    float band() { return survive->getLineY(1) - survive->getLineY(0); }
    // Every block far off to the left, out of every test and count.
    void clearBlocks()
    {
        // Moving blocks to x = -5000 keeps each line's block list the same length while putting
        // them far from the hero and from any spawn check.
        for (int k = 0; k < survive->getLineCount(); ++k)
            for (engine::Node* b : survive->getBlocks(k))
                b->setPosition(Point(-5000, b->getPositionY()));
    }
};

TEST(SurviveRules, GapsJumpsAndBlockLimits)
{
    const float W = 680;
    // The 2-line gap is W / 1.8 + 0.25 * W * r. At r = 0.999 that is 377.78 + 169.83 = 547.61.
    EXPECT_NEAR(GameRules::surviveGap(2, W, 0.0), W / 1.8, 1e-3);
    EXPECT_NEAR(GameRules::surviveGap(2, W, 0.999), W / 1.8 + 0.25 * W * 0.999, 1e-3);
    EXPECT_NEAR(GameRules::surviveGap(3, W, 0.0), W / 2, 1e-3);
    EXPECT_NEAR(GameRules::surviveGap(6, W, 0.5), 0.75 * W, 1e-3);

    struct Jump
    {
        int n, hero;
        float height;
    };
    // With a base of 100, 6 lines give 165 for hero 0. Hero 7 gets 0.85 of that, 140.25; likewise
    // 4 lines give 225 and 191.25.
    const Jump jumps[] = {{6, 0, 165}, {6, 7, 140.25f}, {5, 0, 195}, {4, 0, 225}, {4, 7, 191.25f}, {3, 0, 300},
                          {2, 7, 255}};
    for (const Jump& j : jumps)
        EXPECT_FLOAT_EQ(GameRules::surviveJumpHeight(j.n, j.hero, 100), j.height) << j.n << " " << j.hero;

    // The block limits scale with the hero's size. For 4 lines, 68 by 78 gives 2.2 * 68 = 149.6
    // wide and 1.9 * 78 = 148.2 high.
    const Size hero(68, 78);
    EXPECT_FLOAT_EQ(GameRules::surviveBlockLimit(4, hero).width, 2.2f * 68);
    EXPECT_FLOAT_EQ(GameRules::surviveBlockLimit(4, hero).height, 1.9f * 78);
    EXPECT_FLOAT_EQ(GameRules::surviveBlockLimit(5, hero).height, 1.5f * 78);
    EXPECT_FLOAT_EQ(GameRules::surviveBlockLimit(6, hero).width, 2.0f * 68);
    EXPECT_FLOAT_EQ(GameRules::surviveBlockLimit(3, hero).height, 2.2f * 78);
}

TEST_F(SurviveModeSceneTest, LinesBarsAndOneHeroByDifficulty)
{
    std::set<int> heroLines;
    for (int n = 2; n <= 6; ++n) {
        SurviveModeScene* g = startSurvive(n);
        ASSERT_EQ(g->getLineCount(), n);
        const float H = 1136;
        // For example, 4 lines give base 0.13 * 1136 = 147.68 and gap 829.28 / 4 = 207.32. 6 lines
        // give base 136.32 and gap 908.8 / 6 = 151.47.
        const float base = n < 6 ? 0.13f * H : 0.12f * H;
        const float gap = (n < 6 ? 0.73f * H : 0.8f * H) / n;
        for (int k = 0; k < n; ++k)
            EXPECT_NEAR(g->getLineY(k), base + k * gap, 1e-3) << n << " line " << k;
        // The line past the last one is the top of the 1136-high field.
        EXPECT_FLOAT_EQ(g->getLineY(n), H);
        int bars = 0;
        for (engine::Node* child : g->getChildren()) {
            auto* bar = dynamic_cast<Scale9Sprite*>(child);
            // Bars are told apart as Scale9Sprites exactly 680 wide. Each must sit on a whole line
            // index, and there are n + 1 of them, the top included.
            if (bar && bar->getContentSize().width == 680) {
                const float k = (bar->getPositionY() - base) / gap;
                EXPECT_NEAR(k, std::round(k), 1e-3);
                ++bars;
            }
        }
        EXPECT_EQ(bars, n + 1) << n;

        ASSERT_EQ(g->getHeroes().size(), 1u);
        engine::Sprite* h = hero();
        const int line = lineOf(h);
        ASSERT_GE(line, 0);
        ASSERT_LT(line, n);
        heroLines.insert(line);
        EXPECT_TRUE(SurviveModeScene::heroMode(h)->isMine);
        // The hero stands at x 85 with its feet on its line.
        EXPECT_FLOAT_EQ(h->getPositionX(), 85);
        EXPECT_NEAR(h->getPositionY() - h->getContentSize().height / 2, g->getLineY(line), 1e-3);
        EXPECT_EQ(h->getTag(), SurviveModeScene::kStandingTag);
        EXPECT_EQ(g->getTutorialStep(), -1);
    }
    EXPECT_GT(heroLines.size(), 1u); // the line is drawn, not fixed

    // A difficulty nobody should have stored still gives 2 to 6 lines.
    EXPECT_EQ(startSurvive(9)->getLineCount(), 6);
    EXPECT_EQ(startSurvive(0)->getLineCount(), 2);
}

TEST_F(SurviveModeSceneTest, RedrawnGapsStayInTheirRangeAndBlocksKeepThem)
{
    struct Case
    {
        int n;
        float low, high;
    };
    // The ranges are [377.78, 547.78) for 2 lines and [340, 680) for 4 lines.
    const Case cases[] = {{2, 680 / 1.8f, 680 / 1.8f + 0.25f * 680}, {4, 340, 680}};
    for (const Case& c : cases) {
        SurviveModeScene* g = startSurvive(c.n);
        g->unscheduleUpdate(); // the stream alone, no hits
        std::set<float> gaps;
        for (int frame = 0; frame < 700; ++frame) {
            std::vector<float> before, oldGap;
            std::vector<size_t> counts;
            for (int k = 0; k < c.n; ++k) {
                // NAN marks an empty line, so the spacing check below is skipped there.
                before.push_back(g->getBlocks(k).empty() ? NAN : g->getBlocks(k).back()->getPositionX());
                oldGap.push_back(g->getBlockGap(k));
                counts.push_back(g->getBlocks(k).size());
            }
            g->generateBlocks();
            for (int k = 0; k < c.n; ++k) {
                const float gap = g->getBlockGap(k);
                gaps.insert(gap);
                EXPECT_GE(gap, c.low - 1e-3) << c.n;
                EXPECT_LT(gap, c.high) << c.n;
                // A new block comes only once the newest one is more than the old gap away.
                const auto& blocks = g->getBlocks(k);
                // The spacing is checked only when this frame added a block to a line that already
                // had one.
                if (!std::isnan(before[k]) && blocks.size() > counts[k]) {
                    EXPECT_GT(blocks.back()->getPositionX() - before[k], oldGap[k]) << c.n;
                }
            }
            g->moveBlocks();
        }
        // Over 700 frames the gap must take at least 16 values and come within 20% of both ends of
        // its range.
        EXPECT_GT(gaps.size(), 15u) << c.n;
        EXPECT_LT(*gaps.begin(), c.low + 0.2f * (c.high - c.low)) << c.n;
        EXPECT_GT(*gaps.rbegin(), c.high - 0.2f * (c.high - c.low)) << c.n;
    }
}

TEST_F(SurviveModeSceneTest, NewBlocksBecomeWallsOnlyWhileAPassageStaysOpen)
{
    struct Case
    {
        int wallLines; // walls standing on lines 0.. before the new block on the top line
        float dx;      // their x distance from the new block
        bool wallsCome;
    };
    // n = 4: a fourth wall is refused within 0.3 W = 204 (the distance truncated first).
    const Case cases[] = {{3, 0, false}, {3, 203.9f, false}, {3, -203.9f, false},
                          {2, 0, true},  {3, 204.5f, true},  {3, -205, true}};
    SurviveModeScene* g = startSurvive(4);
    g->unscheduleUpdate();
    // A wall is 5 short of a band. With 4 lines that is 207.32 - 5 = 202.32.
    const float wall = band() - 5;
    for (const Case& c : cases) {
        clearBlocks();
        for (int k = 0; k < c.wallLines; ++k)
            placeBlock(k, Point(600 + c.dx, g->getLineY(k) + wall / 2), Size(40, wall));
        int walls = 0;
        for (int i = 0; i < 40; ++i) {
            // Forty draws at the top line at x 600 give the wall rate a sample large enough to
            // test.
            engine::Node* block = g->createBlockSprite(Point(600, g->getLineY(3)));
            ASSERT_NE(block, nullptr);
            if (block->getContentSize().height == wall)
                ++walls;
            else
                EXPECT_LE(block->getContentSize().height, 1.9f * 78 + 1e-3);
        }
        if (c.wallsCome) {
            // Seven in ten on average.
            EXPECT_GT(walls, 15) << c.wallLines << " " << c.dx;
            // Bounds of more than 15 and fewer than 40 leave room for chance either way.
            EXPECT_LT(walls, 40) << c.wallLines << " " << c.dx;
        } else {
            EXPECT_EQ(walls, 0) << c.wallLines << " " << c.dx;
        }
    }
}

TEST_F(SurviveModeSceneTest, TheStreamBringsWallsAsTallAsABand)
{
    SurviveModeScene* g = startSurvive(3);
    g->unscheduleUpdate();
    int walls = 0, blocks = 0;
    // 200 frames of stream on 3 lines must bring both walls and other blocks, each with its bottom
    // on its own line.
    for (int frame = 0; frame < 200; ++frame) {
        g->generateBlocks();
        g->moveBlocks();
    }
    for (int k = 0; k < 3; ++k) {
        for (engine::Node* b : g->getBlocks(k)) {
            ++blocks;
            walls += b->getContentSize().height == band() - 5;
            EXPECT_NEAR(b->getPositionY() - b->getContentSize().height / 2, g->getLineY(k), 1e-3);
        }
    }
    EXPECT_GT(walls, 0);
    EXPECT_LT(walls, blocks);
}

TEST_F(SurviveModeSceneTest, MovesUpAndDownTakeAQuarterSecond)
{
    struct Case
    {
        int n, lines;
    };
    // A quarter second is 15 frames. After 14 the hero is still moving and over 0.5 off the
    // target; after 16 it stands exactly on it.
    for (const Case& c : {Case{6, 3}, Case{2, 1}}) {
        SurviveModeScene* g = startSurvive(c.n);
        g->unscheduleUpdate();
        engine::Sprite* h = hero();
        const float half = h->getContentSize().height / 2;
        const int from = lineOf(h);
        // The hero moves up if the target line exists, otherwise down. For example, with n = 2 and
        // from = 1, 1 + 1 is not below 2, so to = 0.
        const int to = from + c.lines < c.n ? from + c.lines : from - c.lines;
        for (int target : {to, from}) { // there and back: one move up, one down
            tap({inBand(target)});
            EXPECT_EQ(h->getTag(), SurviveModeScene::kMovingTag);
            // The hero's line changes at the tap, before the move is drawn.
            EXPECT_EQ(lineOf(h), target); // at once
            frames(14);
            EXPECT_EQ(h->getTag(), SurviveModeScene::kMovingTag) << c.n;
            EXPECT_GT(std::fabs(h->getPositionY() - (g->getLineY(target) + half)), 0.5f) << c.n;
            frames(2);
            EXPECT_EQ(h->getTag(), SurviveModeScene::kStandingTag) << c.n;
            EXPECT_NEAR(h->getPositionY(), g->getLineY(target) + half, 1e-3) << c.n;
            EXPECT_FLOAT_EQ(h->getPositionX(), 85);
        }
    }
    EXPECT_EQ(state->receiver.count("sendJumpHeroToLine"), 0); // single player sends nothing
}

TEST_F(SurviveModeSceneTest, TapsWhileMovingDoNothingAndATapInTheOwnBandJumps)
{
    SurviveModeScene* g = startSurvive(6);
    g->unscheduleUpdate();
    engine::Sprite* h = hero();
    const float height = h->getContentSize().height;
    const int from = lineOf(h);
    const int to = from < 3 ? from + 3 : from - 3;
    tap({inBand(to)});
    frames(5);
    // The band the hero is passing through, and another one.
    int passing = -1;
    // Finds the band holding the hero's y partway through its move, so that one tap lands where it
    // is passing.
    for (int i = 0; i < 6; ++i) {
        if (h->getPositionY() >= g->getLineY(i) && h->getPositionY() <= g->getLineY(i + 1))
            passing = i;
    }
    ASSERT_GE(passing, 0);
    tap({inBand(passing)});
    tap({inBand(from)});
    EXPECT_EQ(lineOf(h), to);
    // 5 + 11 = 16 frames, past the quarter second, so the move has ended.
    frames(11);
    EXPECT_EQ(h->getTag(), SurviveModeScene::kStandingTag);
    const float y0 = g->getLineY(to) + height / 2;
    EXPECT_NEAR(h->getPositionY(), y0, 1e-3); // neither jumped nor turned back

    tap({inBand(to)});
    EXPECT_EQ(h->getTag(), SurviveModeScene::kMovingTag);
    EXPECT_EQ(lineOf(h), to);
    float peak = y0;
    for (int i = 0; i < 35; ++i) {
        frames(1);
        peak = std::max(peak, h->getPositionY());
    }
    // 3 * 0.55 matches surviveJumpHeight for 6 lines and hero 0, 1.65 times the base height.
    EXPECT_NEAR(peak - y0, 3 * 0.55f * height, 0.5f);
    // After 35 frames the jump is still running and after 37 it has ended: it lasts 36 frames.
    EXPECT_EQ(h->getTag(), SurviveModeScene::kMovingTag); // 0.6 s in all
    frames(2);
    EXPECT_EQ(h->getTag(), SurviveModeScene::kStandingTag);
    EXPECT_NEAR(h->getPositionY(), y0, 1e-3);
}

TEST_F(SurviveModeSceneTest, HeroEightJumpsLower)
{
    SurviveModeScene* g = startSurvive(6, 2, 7);
    g->unscheduleUpdate();
    engine::Sprite* h = hero();
    const float y0 = h->getPositionY();
    tap({inBand(lineOf(h))});
    float peak = y0;
    for (int i = 0; i < 40; ++i) {
        frames(1);
        peak = std::max(peak, h->getPositionY());
    }
    // Hero index 7 peaks at 0.85 of hero 0's height, matching the 140.25 rule above.
    EXPECT_NEAR(peak - y0, 3 * 0.55f * 0.85f * h->getContentSize().height, 0.5f);
}

TEST_F(SurviveModeSceneTest, TestPointsByHero)
{
    struct Corner
    {
        // For example, hero 0's first corner lies 0.35 widths left of and 0.4 heights below the
        // centre.
        float fx, fy; // the point, in hero widths and heights from its centre
        float sx, sy; // where the block lies from the point
    };
    struct Case
    {
        int hero;
        Corner p0, p1, p3, p4;
    };
    const Case cases[] = {
        {0, {-0.35f, -0.4f, -1, -1}, {0.4f, -0.4f, 1, -1}, {-0.4f, 0.4f, -1, 1}, {0.4f, 0.4f, 1, 1}},
        {1, {-0.2f, -0.4f, -1, -1}, {0.4f, -0.4f, 1, -1}, {-0.1f, 0.4f, -1, 1}, {0.4f, 0.4f, 1, 1}},
        {3, {-0.2f, -0.4f, -1, -1}, {0.4f, -0.4f, 1, -1}, {-0.2f, 0.4f, -1, 1}, {0.4f, 0.4f, 1, 1}},
        {5, {-0.2f, -0.4f, -1, -1}, {0.4f, -0.4f, 1, -1}, {-0.2f, 0.4f, -1, 1}, {0.4f, 0.4f, 1, 1}},
        {7, {-0.2f, -0.4f, -1, -1}, {0.3f, -0.4f, 1, -1}, {-0.1f, 0.3f, -1, 1}, {0.4f, 0.3f, 1, 1}},
    };
    for (const Case& c : cases) {
        SurviveModeScene* g = startSurvive(2, 2, c.hero);
        g->unscheduleUpdate();
        engine::Sprite* h = hero();
        const float x = h->getPositionX(), y = h->getPositionY();
        const float w = h->getContentSize().width, ht = h->getContentSize().height;
        // The middle point is the same for every hero; the corners follow the table.
        const Corner corners[] = {c.p0, c.p1, {0, -1.0f / 3, 1, -1}, c.p3, c.p4};
        for (const Corner& k : corners) {
            const Point p(x + k.fx * w, y + k.fy * ht);
            // Filed under the other line: blocks of every line count.
            const int line = 1 - lineOf(h);
            // A 4 x 4 block reaching 0.01 over the point, then 0.05 short of it.
            engine::Node* block = placeBlock(line, Point(p.x + 1.99f * k.sx, p.y + 1.99f * k.sy), Size(4, 4));
            EXPECT_TRUE(g->heroTouchesBlock(0)) << "hero " << c.hero << " at " << k.fx << "," << k.fy;
            block->setPosition(Point(p.x + 2.05f * k.sx, p.y + 2.05f * k.sy));
            EXPECT_FALSE(g->heroTouchesBlock(0)) << "hero " << c.hero << " at " << k.fx << "," << k.fy;
            // Clearing after each point makes only that point's block count for the next one.
            clearBlocks();
        }
    }
}

TEST_F(SurviveModeSceneTest, AHitEndsTheRoundIgnoresLaterTapsAndShowsTheStoredResult)
{
    SurviveModeScene* g = startSurvive(2);
    frames(30); // the first blocks are still far off
    ASSERT_FALSE(g->isRoundOver());
    engine::Sprite* h = hero();
    const int line = lineOf(h);
    // An 80 by 80 block centred on the hero hits it on the next frame.
    placeBlock(line, h->getPosition(), Size(80, 80));
    frames(1);
    ASSERT_TRUE(g->isRoundOver());
    const double seconds = g->getElapsed();
    // 30 frames are 0.5 s, so more than 0.4 s must have passed.
    EXPECT_GT(seconds, 0.4);
    const float y = h->getPositionY();
    tap({inBand(line)});
    tap({inBand(1 - line)});
    EXPECT_EQ(h->getTag(), SurviveModeScene::kStandingTag);
    EXPECT_EQ(lineOf(h), line);
    frames(10);
    EXPECT_FLOAT_EQ(h->getPositionY(), y);
    EXPECT_DOUBLE_EQ(g->getElapsed(), seconds); // the clock stopped too

    // Nothing is reported at the hit itself; the report and the result come only after the further
    // 40 frames.
    EXPECT_EQ(state->receiver.count("reportScore"), 0);
    frames(40); // 0.8 s after the hit
    auto* result = dynamic_cast<GameOverLayer*>(g->getChildByTag(SurviveModeScene::kResultTag));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->getLocalZOrder(), 2);
    // The score is sent in whole milliseconds, truncated; for example, 0.5166 s is sent as 516.
    EXPECT_EQ(state->receiver.calls().back(),
              "reportScore " + std::to_string(static_cast<long long>(seconds * 1000)) + " Survive_EasyScore");
    EXPECT_DOUBLE_EQ(engine::UserDefault::getInstance()->getDoubleForKey("Survive_EasyScore"), seconds);
    // Already on disk, not only in memory.
    std::ifstream store(engine::UserDefault::getInstance()->getStorePath());
    // Reads the whole store file into one string.
    const std::string saved((std::istreambuf_iterator<char>(store)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("Survive_EasyScore"), std::string::npos);
}

TEST_F(SurviveModeSceneTest, TheSameSeedGivesTheSameStream)
{
    std::vector<float> streams[2];
    for (std::vector<float>& stream : streams) {
        // Each pass seeds with 77 before the scene is built, so the hero's line and the stream
        // come from the same draws.
        GameRandom::seed(77);
        SurviveModeScene* g = startSurvive(5);
        g->unscheduleUpdate();
        stream.push_back(static_cast<float>(lineOf(hero())));
        for (int i = 0; i < 150; ++i) {
            g->generateBlocks();
            g->moveBlocks();
        }
        for (int k = 0; k < 5; ++k)
            for (engine::Node* b : g->getBlocks(k))
                stream.push_back(b->getPositionX() * 1000 + b->getContentSize().height);
    }
    EXPECT_GT(streams[0].size(), 5u);
    EXPECT_EQ(streams[0], streams[1]);
}

TEST_F(SurviveModeSceneTest, AStoredHeroOutsideTheEightIsClampedAndSurviveRoundsAreRouted)
{
    // A stored hero index of 42 must come out as hero eight, checked by whether any of its frames
    // role8_00 to role8_05 is on screen.
    startSurvive(3, 2, 42);
    frames(3);
    engine::SpriteFrameCache* cache = engine::SpriteFrameCache::getInstance();
    bool isHeroEight = false;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "role8_0" + std::to_string(i) + ".png";
        isHeroEight = isHeroEight || hero()->isFrameDisplayed(cache->getSpriteFrameByName(name));
    }
    EXPECT_TRUE(isHeroEight);

    // Each scene is run, so that it is cleaned up as the next one replaces it.
    for (int mode : {2, 1}) {
        engine::Scene* scene = Screens::play(mode);
        ASSERT_NE(scene, nullptr);
        // Mode 2 must give a SurviveModeScene as the first child; mode 1 must not.
        EXPECT_EQ(dynamic_cast<SurviveModeScene*>(scene->getChildren().at(0)) != nullptr, mode == 2);
        director->replaceScene(scene);
        frames(2);
    }
}

} // namespace
