/*
 * Tests for GameOverLayer, the single-player result shown over a round. Each test builds a new
 * round through the fixture's result helper, which stops the round and attaches a layer set up
 * with a finish time. The tests then check three things: the best times stored in UserDefault, the
 * calls the fixture's receiver records, and the labels and world boxes under the layer after
 * frames have run. Button presses skip the menu and touch handling entirely. The parameterised
 * DEVIL tests choose a language before any round exists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/2d/MenuItem.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/2d/text/Label.h"
#include "engine/base/FileUtils.h"
#include "engine/base/UserDefault.h"
#include "engine/base/UserDefaultStore.h"
#include "engine/widgets/Scale9Sprite.h"
#include "game/results/GameOverLayer.h"
#include "tests/game/OnScreenChecks.h"
#include "tests/game/LabelTexts.h"
#include "tests/game/PlayFixture.h"

namespace {

using engine::Point;
using game_test::hasText;
using game_test::labelTexts;

class GameOverLayerTest : public game_test::PlayFixture
{
protected:
    // Starts a round, stops its update, and adds a layer at z 2 under kResultTag. With the
    // defaults (mode 1, difficulty 2) the best time lives under "Korvanth.Easy", as the tests
    // below rely on.
    GameOverLayer* result(double seconds, int mode = 1, int difficulty = 2)
    {
        GameScene* g = startRound(difficulty, mode);
        // Stopping the update keeps the round from ticking or ending on its own while the result
        // is checked.
        g->unscheduleUpdate();
        GameOverLayer* layer = GameOverLayer::create();
        layer->initWithTime(seconds);
        g->addChild(layer, 2, GameScene::kResultTag);
        return layer;
    }
    engine::UserDefault* defaults() { return engine::UserDefault::getInstance(); }
    // The callback receives a fresh node whose tag names the button, so no menu item or tap is
    // needed.
    void press(GameOverLayer* layer, int tag)
    {
        engine::Node* sender = engine::Node::create();
        sender->setTag(tag);
        layer->menuCallback(sender);
    }
};

// An empty string is what a mode and difficulty pair with no leaderboard key or achievement id
// yields.
TEST_F(GameOverLayerTest, KeysAndModeIdsByModeAndDifficulty)
{
    EXPECT_EQ(GameOverLayer::bestTimeKey(1, 5), "Korvanth.INFERNO");
    EXPECT_EQ(GameOverLayer::bestTimeKey(2, 5), "Survive_HardHardScore");
    EXPECT_EQ(GameOverLayer::bestTimeKey(2, 6), "Survive_DevilModeScore");
    EXPECT_EQ(GameOverLayer::bestTimeKey(0, 4), "");
    EXPECT_EQ(GameOverLayer::achievementModeId(1, 2), "C_1");
    EXPECT_EQ(GameOverLayer::achievementModeId(2, 6), "S_5");
    EXPECT_EQ(GameOverLayer::achievementModeId(100, 6), "");
}

// A time equal to the stored best leaves the best alone and shows no new-best label. The score is
// still reported, in milliseconds: 12.5 s becomes 12500.
TEST_F(GameOverLayerTest, AnEqualTimeIsNotANewBest)
{
    defaults()->setDoubleForKey("Korvanth.Easy", 12.5);
    GameOverLayer* layer = result(12.5);
    EXPECT_DOUBLE_EQ(defaults()->getDoubleForKey("Korvanth.Easy"), 12.5);
    EXPECT_FALSE(hasText(layer, "NEW HIGH SCORE!"));
    EXPECT_TRUE(hasText(layer, "BEST: 12.500"));
    EXPECT_EQ(state->receiver.calls().back(), "reportScore 12500 Korvanth.Easy");
}

TEST_F(GameOverLayerTest, ANewBestIsStoredFlushedShownAndReportedInWholeMilliseconds)
{
    // 12.3456 s is shown rounded to three places as "12.346s" but reported cut to whole
    // milliseconds as 12345.
    GameOverLayer* layer = result(12.3456);
    EXPECT_DOUBLE_EQ(defaults()->getDoubleForKey("Korvanth.Easy"), 12.3456);
    EXPECT_TRUE(hasText(layer, "NEW HIGH SCORE!"));
    EXPECT_TRUE(hasText(layer, "BEST: 0.000")); // the best from before the round
    EXPECT_TRUE(hasText(layer, "12.346s"));
    EXPECT_EQ(state->receiver.calls().back(), "reportScore 12345 Korvanth.Easy");
    // flushed: the file on disk already holds it, before any save at exit
    const engine::UserDefaultStore onDisk(defaults()->getStorePath());
    EXPECT_EQ(onDisk.getDouble("Korvanth.Easy"), std::optional<double>(12.3456));
}

TEST_F(GameOverLayerTest, TheUnlockNoticeAppearsOnlyWhenTheThresholdIsFirstReached)
{
    // A stored 19.5 and a round of 20.0 cross the unlock point. In the second half the stored 21.0
    // is already past it, so 25.0 is a new best with no notice.
    defaults()->setDoubleForKey("Korvanth.Easy", 19.5);
    GameOverLayer* first = result(20.0);
    EXPECT_TRUE(hasText(first, "NIGHTMARE is now open!"));
    // Midway between RETRY's frame above and the frames of BACK and SHARE below.
    engine::Label* notice = nullptr;
    for (engine::Node* child : first->getChildren())
        if (auto* label = dynamic_cast<engine::Label*>(child))
            if (label->getString() == "NIGHTMARE is now open!")
                notice = label;
    ASSERT_NE(notice, nullptr);
    // One frame lays the nodes out, so the world boxes measured below are final.
    frames(1);
    const engine::Rect text = game_test::worldBox(notice);
    float above = 1e9f, below = 1e9f;
    for (engine::Node* child : first->getChildren()) {
        auto* frame = dynamic_cast<engine::extension::Scale9Sprite*>(child);
        if (!frame || frame->getContentSize().width > 400) // the buttons' frames only
            continue;
        const engine::Rect box = game_test::worldBox(frame);
        // Each button frame must lie wholly above or wholly below the notice. For each side, the
        // nearest gap is kept.
        if (box.getMinY() >= text.getMaxY())
            above = std::min(above, box.getMinY() - text.getMaxY());
        else if (box.getMaxY() <= text.getMinY())
            below = std::min(below, text.getMinY() - box.getMaxY());
        else
            ADD_FAILURE() << "the notice crosses a frame";
    }
    EXPECT_GE(above, 20);
    EXPECT_GE(below, 20);
    // Both gaps must be at least 20 and within 2 of each other, which puts the notice midway.
    EXPECT_NEAR(above, below, 2);

    defaults()->setDoubleForKey("Korvanth.Easy", 21.0);
    GameOverLayer* second = result(25.0);
    EXPECT_FALSE(hasText(second, "NIGHTMARE is now open!"));
    EXPECT_TRUE(hasText(second, "NEW HIGH SCORE!"));
}

// Each round gets a fresh layer. The receiver is cleared so that only the calls made by BACK are
// counted.
TEST_F(GameOverLayerTest, BackShowsAnInterstitialOnTheFourthPressThenEveryThird)
{
    // Which interstitial each press shows: the main one twice, then the backup one.
    std::vector<std::string> shown;
    for (int press_ = 1; press_ <= 13; ++press_) {
        GameOverLayer* layer = result(1.0);
        state->receiver.clear();
        press(layer, GameOverLayer::BACK);
        std::string what = "-";
        if (state->receiver.count("showMainFullAd"))
            what = "main";
        if (state->receiver.count("showBackupFullAd"))
            what = "backup";
        shown.push_back(what);
        // The counter runs 1, 2, 3 on presses without an interstitial and drops to 1 on a press
        // that shows one. For example, press 5 expects (5-1)%3+1 = 2, and press 7, which shows an
        // interstitial, expects 1.
        EXPECT_EQ(SingletonState::getInstance()->backPressCount, what == "-" ? (press_ - 1) % 3 + 1 : 1) << press_;
        // Two frames let the scene change started by BACK finish before the next round is built.
        frames(2);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"-", "-", "-", "main", "-", "-", "main", "-", "-", "backup", "-",
                                               "-", "main"}));
    // After the four interstitials (main, main, backup, main) the turn counter stands at 1.
    EXPECT_EQ(SingletonState::getInstance()->interstitialTurn, 1);
}

TEST_F(GameOverLayerTest, ShareComposesOncePressTwiceSharesTheSamePicture)
{
    GameOverLayer* layer = result(3.25);
    press(layer, GameOverLayer::SHARE);
    // 120 frames give the screenshot time to be composed and written before the share call.
    frames(120);
    ASSERT_EQ(state->receiver.count("share"), 1);
    const std::string picture = engine::FileUtils::getInstance()->getWritablePath() + "screenshoot.jpg";
    EXPECT_TRUE(engine::FileUtils::getInstance()->isFileExist(picture));
    EXPECT_NE(state->receiver.calls().back().find(picture), std::string::npos);
    // The ready flag lets the second press share the existing picture without composing it again.
    EXPECT_TRUE(layer->isShareImageReady);

    press(layer, GameOverLayer::SHARE);
    frames(2); // no new screenshots: shared at once
    EXPECT_EQ(state->receiver.count("share"), 2);
}

TEST_F(GameOverLayerTest, AtDevilTheAmazingBadgeStandsClearOfRetryAndOfTheTexts)
{
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        // Difficulty 6 is the DEVIL result in both modes.
        GameOverLayer* layer = result(5.0, mode, 6);
        engine::Sprite* badge = nullptr;
        engine::Rect retryFrame;
        std::vector<engine::Rect> texts;
        engine::SpriteFrame* amazing = engine::SpriteFrameCache::getInstance()->getSpriteFrameByName("AmzaingMode.png");
        ASSERT_NE(amazing, nullptr);
        engine::Node* retry = nullptr;
        // The walk stops at menu items, so the labels on buttons are not counted among the texts
        // the badge must avoid. It only records which item is RETRY.
        std::function<void(engine::Node*)> walk = [&](engine::Node* n) {
            if (auto* item = dynamic_cast<engine::MenuItemLabel*>(n)) {
                if (item->getTag() == GameOverLayer::RETRY)
                    retry = item;
                return;
            }
            if (auto* sprite = dynamic_cast<engine::Sprite*>(n); sprite && sprite->isFrameDisplayed(amazing))
                badge = sprite;
            if (auto* label = dynamic_cast<engine::Label*>(n))
                texts.push_back(game_test::worldBox(label));
            for (engine::Node* child : n->getChildren())
                walk(child);
        };
        walk(layer);
        ASSERT_NE(badge, nullptr);
        ASSERT_NE(retry, nullptr);
        // RETRY's frame is the Scale9Sprite placed at the same position as the RETRY item.
        for (engine::Node* child : layer->getChildren())
            if (auto* frame = dynamic_cast<engine::extension::Scale9Sprite*>(child))
                if (frame->getPosition().equals(retry->getPosition()))
                    retryFrame = game_test::worldBox(frame);
        ASSERT_GT(retryFrame.size.width, 0);
        const engine::Rect box = game_test::worldBox(badge);
        EXPECT_GE(box.getMinY() - retryFrame.getMaxY(), 20) << "right above RETRY it reads as a second button";
        for (const engine::Rect& text : texts)
            EXPECT_FALSE(box.intersectsRect(text));
    }
}

TEST_F(GameOverLayerTest, TheResultSwallowsTapsMeantForTheHeroesBelow)
{
    result(1.0, 1, 3);
    frames(2);
    tap({Point(300, game->getLineY(1) + 20)});
    EXPECT_EQ(game->getHeroes().at(1)->getTag(), GameScene::kStandingTag);
}

} // namespace

namespace {

// The DEVIL result's badge carries its word in the picture: the player's language's, and the
// title names the difficulty as the menus and the leaderboard do.
struct DevilCase
{
    // The fixture's language for the case, as set before the round starts.
    const char* language;
    const char* badge;
    // The other language's badge frame, which no child of the layer may display.
    const char* notShown;
    // A piece of text that modeLabel must contain.
    const char* devilName;
};

class GameOverLayerDevilTest : public GameOverLayerTest, public ::testing::WithParamInterface<DevilCase>
{
protected:
    // The language is set in the constructor, which gtest runs before SetUp.
    GameOverLayerDevilTest() { language = GetParam().language; }
};

TEST_P(GameOverLayerDevilTest, TheBadgeAndTheNameAreThoseOfThePlayersLanguage)
{
    engine::SpriteFrameCache* cache = engine::SpriteFrameCache::getInstance();
    engine::SpriteFrame* wanted = cache->getSpriteFrameByName(GetParam().badge);
    engine::SpriteFrame* other = cache->getSpriteFrameByName(GetParam().notShown);
    ASSERT_NE(wanted, nullptr);
    ASSERT_NE(other, nullptr);
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        GameOverLayer* layer = result(5.0, mode, 6);
        int shown = 0, wrong = 0;
        for (engine::Node* child : layer->getChildren())
            if (auto* sprite = dynamic_cast<engine::Sprite*>(child)) {
                // isFrameDisplayed returns a bool, so each child adds 0 or 1 to the count.
                shown += sprite->isFrameDisplayed(wanted);
                wrong += sprite->isFrameDisplayed(other);
            }
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(wrong, 0);
        EXPECT_NE(layer->modeLabel.find(GetParam().devilName), std::string::npos) << layer->modeLabel;
    }
}

// Each instance is named after its language code, giving names such as
// Languages/GameOverLayerDevilTest.TheBadgeAndTheNameAreThoseOfThePlayersLanguage/en.
INSTANTIATE_TEST_SUITE_P(Languages, GameOverLayerDevilTest,
                         ::testing::Values(DevilCase{"en", "AmzaingMode.png", "AmzaingMode_cn.png", "DEVIL"},
                                           DevilCase{"zh", "AmzaingMode_cn.png", "AmzaingMode.png", "魔狱"}),
                         [](const auto& info) { return std::string(info.param.language); });

} // namespace
