#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/2d/actions/ActionManager.h"
#include "engine/2d/particles/ParticleSystem.h"
#include "engine/base/UserDefault.h"
#include "engine/widgets/Scale9Sprite.h"
#include "game/play/GameRules.h"
#include "tests/game/PlayFixture.h"

// Every block the classic run can draw must be clearable by some tap, at every difficulty, for
// every hero and in both directions. Each block is tried against the real round: the tap goes
// through the touch listener, the jump is the hero's action stepped by the action manager, and the
// slide and the hit test are the round's own. Only the stream is left out: one block at a time
// comes in on the first line.
namespace {

using engine::Point;
using engine::Size;
using game_test::PlayFixture;

// A classic round that the sweep can set back between tries: every hero standing on its line,
// not over, and no block but the first line's last one, which the next try moves into place.
class ProbedRound : public GameScene
{
public:
    static ProbedRound* create() { return createRun<ProbedRound>(); }

    engine::Node* restart()
    {
        stopAllActions(); // the result that follows a hit
        engine::Node* kept = nullptr;
        for (int k = 0; k < lineCount; ++k) {
            for (engine::Node* block : lineBlocks[k]) {
                if (k == 0 && lineBlocks[0].size() == 1)
                    kept = block;
                else
                    block->removeFromParent();
            }
            if (!kept || k > 0)
                lineBlocks[k].clear();
        }
        const engine::Vector<engine::Node*> children = getChildren();
        for (engine::Node* child : children) {
            if (dynamic_cast<engine::ParticleSystem*>(child))
                child->removeFromParent();
        }
        for (int k = 0; k < lineCount; ++k) {
            engine::Sprite* hero = heroes.at(k);
            hero->stopActionByTag(kJumpActionTag);
            hero->setPositionY(lineY[k] + heroSizes[k].height / 2);
            hero->setTag(kStandingTag);
        }
        isOver = false;
        return kept;
    }
};

// Frames a block needs from where it is placed to its first touch of the hero's frame; taps are
// tried from the first frame to this one.
constexpr int kLeadFrames = 40;

struct Trial
{
    Size size;
    float phase; // how far short of a whole frame's slide the block starts, 0..8.3
};

class BlockClearance : public PlayFixture, public ::testing::WithParamInterface<int>
{
protected:
    ProbedRound* startProbe(int hero, bool reverse)
    {
        if (game) {
            director->replaceScene(engine::Scene::create());
            frames(2);
        }
        SingletonState::getInstance()->isSoundOn = false; // thousands of jumps, heard by no one
        SingletonState::getInstance()->mode = 1;
        SingletonState::getInstance()->difficulty = GetParam();
        engine::UserDefault::getInstance()->setIntegerForKey("KUserLikeHero", hero);
        engine::UserDefault::getInstance()->setBoolForKey("KUserLikeHeroMix", false);
        engine::UserDefault::getInstance()->setBoolForKey("IS_ReverseRun", reverse);
        ProbedRound* round = ProbedRound::create();
        engine::Scene* scene = engine::Scene::create();
        scene->addChild(round);
        director->replaceScene(scene);
        frames(2);
        round->unscheduleUpdate(); // the stream: blocks come only from the sweep
        round->restart();
        game = round;
        return round;
    }

    // One frame as the director runs it, without drawing: the actions first, then the round's
    // slide and hit test.
    void stepRound(ProbedRound* round)
    {
        director->getActionManager()->update(1.0f / 60);
        round->moveBlocks();
        round->checkHit();
    }

    // Whether a tap on the first line `tapFrame` frames after the block is placed clears it.
    bool clears(ProbedRound* round, const Trial& trial, bool reverse, int tapFrame)
    {
        engine::Node* block = round->restart();
        engine::Sprite* hero = round->getHeroes().at(0);
        const float x = hero->getPositionX();
        const float halfHero = hero->getContentSize().width / 2;
        const float y0 = round->getLineY(0);
        // Where the block would be when the tap comes, had it been placed kLeadFrames before the
        // hero: the frames before the tap change nothing else, so they are left out.
        const float lead = (kLeadFrames - tapFrame) * PlayField::kStep + trial.phase + trial.size.width / 2 + halfHero;
        const float bx = reverse ? x - lead : x + lead;
        if (!block)
            block = round->addBlock(bx, y0, 0);
        static_cast<engine::extension::Scale9Sprite*>(block)->setPreferredSize(trial.size);
        block->setPosition(Point(bx, y0 + trial.size.height / 2));
        tap({Point(340, (y0 + round->getLineY(1)) / 2)});
        for (int frame = 0; frame < kLeadFrames + 80; ++frame) {
            stepRound(round);
            if (round->isRoundOver())
                return false;
            if (round->getBlocks(0).empty())
                return true;
            const engine::Rect box = block->getBoundingBox();
            if (reverse ? box.getMinX() > x + halfHero : box.getMaxX() < x - halfHero)
                return true; // wholly behind the hero
        }
        return false;
    }

    // Some tap clears the block. Taps are tried from the one that centres the jump on the block
    // outwards, so a clearable block is usually found at the first try.
    bool clearable(ProbedRound* round, const Trial& trial, bool reverse)
    {
        const float heroWidth = round->getHeroes().at(0)->getContentSize().width;
        const int passFrames = static_cast<int>((trial.size.width + heroWidth) / PlayField::kStep);
        const int centre = kLeadFrames + passFrames / 2 - 20;
        for (int d = 0; d <= kLeadFrames; ++d) {
            for (int t : {centre - d, centre + d}) {
                if (t >= 0 && t <= kLeadFrames && clears(round, trial, reverse, t))
                    return true;
                if (d == 0)
                    break;
            }
        }
        return false;
    }

    std::string unclearable(ProbedRound* round, const std::vector<Trial>& trials, bool reverse)
    {
        std::ostringstream failed;
        for (const Trial& trial : trials) {
            if (!clearable(round, trial, reverse))
                failed << trial.size.width << "x" << trial.size.height << "@" << trial.phase << " ";
        }
        return failed.str();
    }
};

// The largest and smallest blocks of the difficulty, each at a few starting phases, and 200
// blocks as the round draws them, in both directions, for every hero: each has a hit test and a
// jump of its own, and a hero that jumps lower or reaches further must still clear them all.
// Every hero's frame has the first hero's size, which the block limits are made from.
TEST_P(BlockClearance, EveryBlockTheRoundCanDrawIsClearedBySomeTap)
{
    const int n = GetParam();
    const Size hero0 = PlayField::firstHeroSize();
    for (int hero = 1; hero <= 8; ++hero) {
        engine::SpriteFrame* frame =
            engine::SpriteFrameCache::getInstance()->getSpriteFrameByName("role" + std::to_string(hero) + "_00.png");
        ASSERT_NE(frame, nullptr) << hero;
        EXPECT_TRUE(frame->getOriginalSize().equals(hero0)) << "hero " << hero;
    }
    const Size limit = GameRules::blockLimit(n, hero0);
    std::vector<Trial> extremes;
    for (const Size& size : {limit, Size(limit.width, hero0.height / 2), Size(hero0.width / 2, limit.height),
                             Size(hero0.width / 2, hero0.height / 2)}) {
        for (float phase : {0.0f, 2.0f, 4.15f, 6.3f, 8.2f})
            extremes.push_back({size, phase});
    }
    std::vector<Trial> seeded;
    ProbedRound* round = startProbe(0, false);
    std::mt19937 phases(static_cast<unsigned>(n));
    std::uniform_real_distribution<float> phase(0.0f, PlayField::kStep);
    for (int i = 0; i < 200; ++i) {
        engine::Node* drawn = round->createBlockSprite();
        seeded.push_back({drawn->getContentSize(), phase(phases)});
    }

    for (int hero = 0; hero < 8; ++hero) {
        for (bool reverse : {false, true}) {
            round = startProbe(hero, reverse);
            const std::string which = "hero " + std::to_string(hero + 1) + (reverse ? " reverse" : "");
            EXPECT_EQ(unclearable(round, extremes, reverse), "") << which;
            EXPECT_EQ(unclearable(round, seeded, reverse), "") << which << ", seeded";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, BlockClearance, ::testing::Values(2, 3, 4, 5, 6),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "Lines"; });

} // namespace
