/*
 * Tests the survive mode's first-round tutorial: the ring and its help text, the steps counting
 * down from 3 (jump) through 2 (move) and 1 (jump to a line) to 0 (challenge), the delay before
 * each step change, and that the round clock and blocks only start once the tutorial ends. The
 * fixture reads the ring by tag, sums blocks over all lines and reads the stored help counter,
 * which a tutorial round raises by one and which stops at 2. A parametrised suite checks, for 2 to
 * 6 lines and every starting line, that each step's text stays on screen and clear of the bars and
 * the ring's pictures.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/2d/text/Label.h"
#include "game/play/GameRandom.h"
#include "game/state/VisibleRect.h"
#include "tests/game/OnScreenChecks.h"
#include "tests/game/SurviveFixture.h"

namespace {

using engine::Point;

class SurviveTutorialTest : public game_test::SurviveFixture
{
protected:
    // Null when no tutorial is shown, so callers check it before use.
    engine::Node* ring() { return survive->getChildByTag(SurviveModeScene::kRingTag); }
    std::string helpText()
    {
        engine::Node* r = ring();
        auto* label = r ? dynamic_cast<engine::Label*>(r->getChildByTag(SurviveModeScene::kHelpTextTag)) : nullptr;
        return label ? label->getString() : std::string("<none>");
    }
    int blockCount()
    {
        int count = 0;
        // Zero blocks over every line means nothing has spawned yet.
        for (int k = 0; k < survive->getLineCount(); ++k)
            count += static_cast<int>(survive->getBlocks(k).size());
        return count;
    }
    // Reads 0 when the key has never been stored.
    int storedHelp() { return engine::UserDefault::getInstance()->getIntegerForKey("SURVIVE_MODE_HELP", 0); }
};

TEST_F(SurviveTutorialTest, StepsFromTheJumpToTheChallengeThenTheRoundIsTimedFromZero)
{
    // Counter 0 on entry: the tutorial opens at step 3 and the counter is stored as 1 at once.
    SurviveModeScene* g = startSurvive(4, 2, 0, 0);
    engine::Sprite* h = hero();
    const float height = h->getContentSize().height;
    EXPECT_EQ(storedHelp(), 1);
    EXPECT_EQ(g->getTutorialStep(), 3);
    ASSERT_NE(ring(), nullptr);
    EXPECT_EQ(helpText(), "Tap here to jump!");
    EXPECT_FLOAT_EQ(ring()->getPositionX(), 0.9f * 340);
    // The ring stands 1.2 hero heights above the hero's centre.
    EXPECT_FLOAT_EQ(ring()->getPositionY(), h->getPositionY() + 1.2f * height);
    // Two seconds of waiting spawn nothing and leave the clock at zero, since the tutorial waits
    // for input.
    frames(120);
    EXPECT_EQ(blockCount(), 0);
    EXPECT_DOUBLE_EQ(g->getElapsed(), 0);

    // Step 3 asks for a jump: a tap in another band is ignored.
    const int line = lineOf(h);
    const float y0 = h->getPositionY();
    tap({inBand(line == 0 ? 1 : 0)});
    EXPECT_EQ(lineOf(h), line);
    EXPECT_EQ(h->getTag(), SurviveModeScene::kStandingTag);
    frames(5);
    EXPECT_FLOAT_EQ(h->getPositionY(), y0);
    EXPECT_EQ(g->getTutorialStep(), 3);

    tap({inBand(line)});
    EXPECT_EQ(h->getTag(), SurviveModeScene::kMovingTag);
    EXPECT_EQ(helpText(), "Well done!");
    frames(58);
    EXPECT_EQ(g->getTutorialStep(), 3);
    // 58 then 5 more frames: at 60 fps a one-second delay that starts on the frame after the tap
    // ends inside this window.
    frames(5); // 1 s after the jump (the delay starts on the next frame)
    EXPECT_EQ(g->getTutorialStep(), 2);
    EXPECT_EQ(helpText(), "Tap here to move!");
    const int first = line > 4 / 2 - 1 ? 0 : 3;
    EXPECT_EQ(g->getTutorialLine(), first);
    EXPECT_FLOAT_EQ(ring()->getPositionY(), g->getLineY(first) + 1.5f * height);

    // Step 2: the move to the asked line.
    tap({inBand(first)});
    EXPECT_EQ(lineOf(h), first);
    EXPECT_EQ(helpText(), "Nicely done!");
    frames(88);
    EXPECT_EQ(g->getTutorialStep(), 2);
    frames(5); // 1.5 s
    EXPECT_EQ(g->getTutorialStep(), 1);
    EXPECT_EQ(helpText(), "Tap this line to jump to it!");
    // The second target is the opposite end from the first.
    const int second = first != 0 ? 0 : 3;
    EXPECT_EQ(g->getTutorialLine(), second);
    EXPECT_FLOAT_EQ(ring()->getPositionY(), g->getLineY(second) + ring()->getContentSize().height);

    // Step 1: the move to the other end.
    tap({inBand(second)});
    EXPECT_EQ(lineOf(h), second);
    EXPECT_EQ(helpText(), "Your speed is amazing!");
    // 90 frames for 1.5 s plus the delay starting on the next frame.
    frames(93); // 1.5 s
    EXPECT_EQ(g->getTutorialStep(), 0);
    EXPECT_EQ(helpText(), "The challenge begins!");
    frames(110);
    ASSERT_NE(ring(), nullptr);
    EXPECT_DOUBLE_EQ(g->getElapsed(), 0); // not yet
    EXPECT_EQ(blockCount(), 0);
    // The ring goes and the clock starts within these frames, so less than 5 frames' time has
    // elapsed.
    frames(5); // 1.9 s after "Challenge Begin"
    EXPECT_EQ(ring(), nullptr);
    EXPECT_GT(g->getElapsed(), 0);
    EXPECT_LT(g->getElapsed(), 5.0 / 60);
    frames(20);
    EXPECT_GT(blockCount(), 0);
    // Finishing the tutorial does not raise the counter again.
    EXPECT_EQ(storedHelp(), 1);
}

TEST_F(SurviveTutorialTest, ThePulsingWaveNeverCrossesItsText)
{
    startSurvive(4, 2, 0, 0);
    ASSERT_NE(ring(), nullptr);
    auto* text = dynamic_cast<engine::Label*>(ring()->getChildByTag(SurviveModeScene::kHelpTextTag));
    ASSERT_NE(text, nullptr);
    engine::Node* wave = nullptr;
    for (engine::Node* child : ring()->getChildren())
        if (child != text && !wave)
            wave = child; // the first picture on the ring is its wave
    ASSERT_NE(wave, nullptr);
    float highest = 0;
    // Sixty frames cover at least one whole pulse; the highest top edge of the wave is kept.
    for (int i = 0; i < 60; ++i) { // more than one whole pulse
        frames(1);
        highest = std::max(highest, wave->getBoundingBox().getMaxY());
    }
    // Above 1.2 content heights shows the wave scaled up; even at its peak it must stay below the
    // text's bottom.
    EXPECT_GT(highest, wave->getContentSize().height * 1.2f); // it did pulse
    EXPECT_LE(highest, text->getBoundingBox().getMinY());
}

TEST_F(SurviveTutorialTest, ASecondJumpQueuesNoSecondStepAndOtherMovesTeachNothing)
{
    // Counter 1 still teaches, and is stored as 2.
    SurviveModeScene* g = startSurvive(5, 2, 0, 1);
    EXPECT_EQ(storedHelp(), 2);
    engine::Sprite* h = hero();
    tap({inBand(lineOf(h))});
    frames(37);
    // A second jump while "Well done!" shows must not schedule another step change.
    tap({inBand(lineOf(h))}); // a second jump before the step changes
    frames(40);
    ASSERT_EQ(g->getTutorialStep(), 2);
    tap({inBand(g->getTutorialLine())});
    EXPECT_EQ(helpText(), "Nicely done!");
    // A change queued by the second jump would have come within these frames and replaced the
    // text.
    frames(35); // past the time a second change from the second jump would have come
    EXPECT_EQ(helpText(), "Nicely done!");
    frames(60);
    ASSERT_EQ(g->getTutorialStep(), 1);

    // Step 1: a move to a line it does not ask for moves the hero and nothing else.
    const int asked = g->getTutorialLine();
    // The lowest line that is neither asked for nor the hero's own; with 5 lines one always
    // exists.
    int elsewhere = 0;
    while (elsewhere == asked || elsewhere == lineOf(h))
        ++elsewhere;
    tap({inBand(elsewhere)});
    EXPECT_EQ(lineOf(h), elsewhere);
    EXPECT_EQ(helpText(), "Tap this line to jump to it!");
    frames(120);
    // A move to the wrong line leaves step 1 in place, so the clock stays at zero.
    EXPECT_EQ(g->getTutorialStep(), 1);
    EXPECT_DOUBLE_EQ(g->getElapsed(), 0);
}

TEST_F(SurviveTutorialTest, TheFirstTwoRoundsTeachAndLaterOnesStartAtOnce)
{
    // Reset so rounds 0 and 1 teach and rounds 2 and 3 start at once with step -1.
    engine::UserDefault::getInstance()->setIntegerForKey("SURVIVE_MODE_HELP", 0);
    SingletonState::getInstance()->mode = 2;
    SingletonState::getInstance()->difficulty = 3;
    const int expectedStep[] = {3, 3, -1, -1};
    for (int round = 0; round < 4; ++round) {
        SurviveModeScene* g = runSurvive();
        EXPECT_EQ(g->getTutorialStep(), expectedStep[round]) << round;
        EXPECT_EQ(ring() != nullptr, expectedStep[round] == 3) << round;
        // 1 after round 0, then 2 from round 1 on: the counter stops at 2.
        EXPECT_EQ(storedHelp(), round < 2 ? round + 1 : 2) << round;
        frames(6);
        // After 6 frames the clock runs only in the rounds without a tutorial.
        EXPECT_EQ(g->getElapsed() > 0, expectedStep[round] == -1) << round;
    }
}

TEST_F(SurviveTutorialTest, ACounterOfTwoStartsTheRoundAtOnce)
{
    // Counter 2: no ring, and 60 frames advance the clock by about one second.
    SurviveModeScene* g = startSurvive(2, 2, 0, 2);
    EXPECT_EQ(g->getTutorialStep(), -1);
    EXPECT_EQ(ring(), nullptr);
    frames(60);
    EXPECT_NEAR(g->getElapsed(), 1.0, 0.02);
    EXPECT_GT(blockCount(), 0);
    EXPECT_EQ(storedHelp(), 2);
}


// Every step's text stays whole on screen and clear of the wave at every number of lines, from
// every line the hero may start on: the ring marks lines near the top edge as well.
class SurviveTutorialPlacesTest : public SurviveTutorialTest, public ::testing::WithParamInterface<int>
{
protected:
    // The text's place checked where it now stands; a failure names the step.
    void expectTextPlaced(const std::string& step)
    {
        engine::Node* r = ring();
        ASSERT_NE(r, nullptr) << step;
        engine::Node* text = r->getChildByTag(SurviveModeScene::kHelpTextTag);
        ASSERT_NE(text, nullptr) << step;
        const engine::Rect box = game_test::worldBox(text);
        const engine::Rect screen = VisibleRect::getVisibleRect();
        EXPECT_GE(box.getMinX(), screen.getMinX()) << step;
        EXPECT_LE(box.getMaxX(), screen.getMaxX()) << step;
        EXPECT_GE(box.getMinY(), screen.getMinY()) << step;
        EXPECT_LE(box.getMaxY(), screen.getMaxY()) << step;
        // The wave is taken as reaching 1.6 ring heights around the ring's centre; the text must
        // lie wholly above or wholly below that band.
        const float waveHalf = 0.5f * r->getContentSize().height * 1.6f;
        const float centre = (game_test::worldBox(r).getMinY() + game_test::worldBox(r).getMaxY()) / 2;
        EXPECT_TRUE(box.getMinY() >= centre + waveHalf || box.getMaxY() <= centre - waveHalf)
            << step << ": the wave crosses the text";
        // Clear of every line's bar (the field's full-width black bars) and of the finger.
        int bars = 0;
        for (engine::Node* child : survive->getChildren()) {
            // Bars are the Scale9Sprite children at least the screen width less one; there must be
            // one more than the number of lines.
            auto* bar = dynamic_cast<engine::extension::Scale9Sprite*>(child);
            if (!bar || bar->getContentSize().width < screen.size.width - 1)
                continue;
            ++bars;
            EXPECT_FALSE(box.intersectsRect(game_test::worldBox(bar)))
                << step << ": the text lies on the line at " << bar->getPositionY();
        }
        EXPECT_EQ(bars, survive->getLineCount() + 1) << step;
        // Every other sprite on the ring, the wave and the finger, must not overlap the text.
        for (engine::Node* child : r->getChildren()) {
            if (child != text && dynamic_cast<engine::Sprite*>(child)) {
                EXPECT_FALSE(box.intersectsRect(game_test::worldBox(child))) << step << ": a picture of the ring";
            }
        }
    }
};

TEST_P(SurviveTutorialPlacesTest, EveryStepsTextIsOnScreenFromEveryStartingLine)
{
    const int n = GetParam();
    std::vector<bool> seen(n, false);
    // Seeds from 1 are tried until every starting line has been seen or 199 seeds are used; a seed
    // whose start line was already tried is skipped.
    for (unsigned seed = 1; seed < 200 && std::count(seen.begin(), seen.end(), false) > 0; ++seed) {
        GameRandom::seed(seed);
        SurviveModeScene* g = startSurvive(n, 2, 0, 0);
        const int start = lineOf(hero());
        if (seen[start])
            continue;
        seen[start] = true;
        const std::string at = "lines " + std::to_string(n) + ", start " + std::to_string(start) + ": ";
        expectTextPlaced(at + "tap to jump");
        tap({inBand(start)});
        expectTextPlaced(at + "well done");
        // 65 frames cover the one-second delay after the jump; 95 below cover the 1.5 s delays.
        frames(65);
        ASSERT_EQ(g->getTutorialStep(), 2) << at;
        expectTextPlaced(at + "move here");
        tap({inBand(g->getTutorialLine())});
        expectTextPlaced(at + "nicely done");
        frames(95);
        ASSERT_EQ(g->getTutorialStep(), 1) << at;
        expectTextPlaced(at + "jump to here");
        tap({inBand(g->getTutorialLine())});
        expectTextPlaced(at + "speed");
        frames(95);
        ASSERT_EQ(g->getTutorialStep(), 0) << at;
        expectTextPlaced(at + "challenge begins");
    }
    // Fails when no seed ever placed the hero on some line.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0) << "not every starting line was tried";
}

INSTANTIATE_TEST_SUITE_P(Lines, SurviveTutorialPlacesTest, ::testing::Values(2, 3, 4, 5, 6));

} // namespace
