#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/2d/MenuItem.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/2d/text/Label.h"
#include "engine/base/StringUtils.h"
#include "engine/platform/IMEDispatcher.h"
#include "engine/widgets/EditBoxImplLinux.h"
#include "game/online/OnlineChooseHeroScene.h"
#include "game/play/GameScene.h"
#include "game/play/RoundEnd.h"
#include "game/popups/LoadingOverlay.h"
#include "game/results/MatchOverLayer.h"
#include "services/net/MatchRecords.h"
#include "tests/game/LabelTexts.h"
#include "tests/game/OnScreenChecks.h"
#include "tests/game/SurviveFixture.h"

namespace {

using engine::Point;
using game_test::hasText;
using game_test::labelTexts;

// The middle of a node's box in its parent.
float midX(engine::Node* node)
{
    const engine::Rect box = node->getBoundingBox();
    return box.origin.x + box.size.width / 2;
}

// Whether a label under `root` reads `start` and then more, or nothing more.
bool hasTextStarting(engine::Node* root, const std::string& start)
{
    for (const std::string& t : labelTexts(root))
        if (t.rfind(start, 0) == 0)
            return true;
    return false;
}

class MatchOverLayerTest : public game_test::SurviveFixture
{
protected:
    // An online round of `mode` ended after `seconds`, on the host or the guest, with the result
    // shown the way the play scenes show it.
    MatchOverLayer* result(double seconds, bool host = true, bool hostWon = true, int mode = 0, int difficulty = 4)
    {
        SingletonState* s = SingletonState::getInstance();
        s->isPlayer1 = host;
        s->player1Won = hostWon;
        s->opponentHero = opponentHero;
        engine::UserDefault* defaults = engine::UserDefault::getInstance();
        defaults->setStringForKey("OurPlayNameStr", "Me");
        defaults->setStringForKey("OtherPlayNameStr", "You");
        engine::Node* round = nullptr;
        if (mode == 100)
            round = startSurvive(difficulty, mode, ownHero);
        else
            round = startRound(difficulty, mode, ownHero);
        round->unscheduleUpdate();
        // The countdown that opens the round is not part of the result.
        dropCountdown(round);
        state->receiver.clear();
        RoundEnd::showMatchResult(round, seconds);
        roundScene = round;
        roundParent = round->getParent();
        return dynamic_cast<MatchOverLayer*>(round->getChildByTag(998));
    }
    void press(MatchOverLayer* layer, int tag)
    {
        engine::Node* sender = engine::Node::create();
        sender->setTag(tag);
        layer->menuCallback(sender);
    }
    static void message(int kind, const std::string& text = "")
    {
        if (kind == 4)
            post("MATCH_GAME_MESSAGE", {{"MessageType", "4"}, {"PlayerMessage", text}});
        else
            post("MATCH_GAME_MESSAGE", {{"MessageType", std::to_string(kind)}});
    }
    // The peer's request as the match protocol delivers it.
    static void peerAsks(bool wants)
    {
        SingletonState::getInstance()->peerWantsAgain = wants;
        message(wants ? 5 : 6);
    }
    bool shows(engine::Sprite* sprite, const std::string& frame)
    {
        return sprite->isFrameDisplayed(engine::SpriteFrameCache::getInstance()->getSpriteFrameByName(frame));
    }
    // Whether the round under the result is still the running scene's.
    // (Compares pointers only: the round may be gone.)
    bool roundStillRuns() { return director->getRunningScene() == roundParent; }
    engine::UserDefault* defaults() { return engine::UserDefault::getInstance(); }

    int ownHero = 0;
    int opponentHero = 1;
    engine::Node* roundScene = nullptr;
    engine::Node* roundParent = nullptr;
};

TEST_F(MatchOverLayerTest, BestTimeKeysAndTitlesByModeAndDifficulty)
{
    struct Case
    {
        int mode, difficulty;
        const char* key;
        const char* title;
    };
    const Case cases[] = {
        {0, 4, "Korvanth.HellOnline", "C-NORMAL"},      {0, 6, "Korvanth.DevilOnline", "C-DEVIL"},
        {100, 2, "Survive_EasyScore", "S-NORMAL"},       {100, 3, "Survive_NormalScore", "S-NIGHTMARE"},
        {100, 4, "Survive_HardScore", "S-HELL"},         {100, 5, "Survive_HardHardScore", "S-INFERNO"},
        {100, 6, "Survive_DevilModeScore", "S-DEVIL"},   {0, 2, "", ""},
        {0, 5, "", ""},                                  {1, 4, "", ""},
        {2, 6, "", ""},                                  {100, 7, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.difficulty));
        EXPECT_EQ(MatchOverLayer::bestTimeKey(c.mode, c.difficulty), c.key);
        EXPECT_EQ(MatchOverLayer::titleKey(c.mode, c.difficulty), c.title);
    }
}

TEST_F(MatchOverLayerTest, ANewBestIsStoredAndReportedAndOnlyThen)
{
    struct Case
    {
        int mode, difficulty;
        double stored, seconds;
        bool newBest;
    };
    const Case cases[] = {
        {0, 4, 0, 12.3456, true},   {0, 6, 20, 25.5, true},    {100, 3, 10, 10, false},
        {100, 5, 30, 12.5, false},  {100, 2, 3, 3.25, true},
    };
    for (const Case& c : cases) {
        const std::string key = MatchOverLayer::bestTimeKey(c.mode, c.difficulty);
        SCOPED_TRACE(key);
        defaults()->setDoubleForKey(key.c_str(), c.stored);
        MatchOverLayer* layer = result(c.seconds, true, true, c.mode, c.difficulty);
        ASSERT_NE(layer, nullptr);
        const std::string report =
            "reportScore " + std::to_string(static_cast<long long>(c.seconds * 1000)) + " " + key;
        EXPECT_EQ(state->receiver.count("reportScore"), c.newBest ? 1 : 0);
        if (c.newBest) {
            EXPECT_EQ(state->receiver.calls().front(), report);
        }
        EXPECT_DOUBLE_EQ(defaults()->getDoubleForKey(key.c_str()), c.newBest ? c.seconds : c.stored);
        EXPECT_EQ(hasText(layer, "NEW HIGH SCORE!"), c.newBest);
        EXPECT_TRUE(hasText(layer, engine::StringUtils::format("%.3fs", c.seconds)));
        EXPECT_EQ(layer->modeLabel, LocalizedStrings::getInstance()->getString(
                                        MatchOverLayer::titleKey(c.mode, c.difficulty).c_str()));
    }
    // Online survive shares its best with single-player survive.
    EXPECT_DOUBLE_EQ(defaults()->getDoubleForKey("Survive_EasyScore"), 3.25);
}

TEST_F(MatchOverLayerTest, TheWinnersPictureIsOnTheLeftOnBothDevices)
{
    struct Case
    {
        bool host, hostWon;
    };
    ownHero = 2;
    opponentHero = 6;
    int wins = 0, losses = 0;
    for (const Case& c : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
        SCOPED_TRACE(std::string(c.host ? "host" : "guest") + (c.hostWon ? ", host won" : ", guest won"));
        MatchOverLayer* layer = result(5, c.host, c.hostWon);
        const bool won = c.host == c.hostWon;
        engine::Sprite* own = layer->getOwnHero();
        engine::Sprite* other = layer->getOpponentHero();
        EXPECT_TRUE(shows(own, won ? "role3_win_00.png" : "role3_lose_00.png"));
        EXPECT_TRUE(shows(other, won ? "role7_lose_00.png" : "role7_win_00.png"));
        engine::Sprite* winner = won ? own : other;
        engine::Sprite* loser = won ? other : own;
        const float W = VisibleRect::getVisibleRect().size.width;
        const float x = VisibleRect::center().x;
        EXPECT_NEAR(midX(winner), x - 0.28f * W, 0.5f);
        EXPECT_NEAR(midX(loser), x + 0.28f * W, 0.5f);
        // Names above their heroes, and the counters, one more of the right kind each round.
        (won ? wins : losses) += 1;
        EXPECT_TRUE(hasText(own, "Me"));
        EXPECT_TRUE(hasText(other, "You"));
        EXPECT_EQ(defaults()->getIntegerForKey("MATCH_WIN_COUNT"), wins);
        EXPECT_EQ(defaults()->getIntegerForKey("MATCH_LOSE_COUNT"), losses);
        EXPECT_EQ(state->receiver.count("sendScoreToPlayer"), 1);
        EXPECT_NE(std::find(state->receiver.calls().begin(), state->receiver.calls().end(),
                            "sendScoreToPlayer " + std::to_string(wins) + " " + std::to_string(losses)),
                  state->receiver.calls().end());
        EXPECT_TRUE(hasText(layer, engine::StringUtils::format("WIN: %d   LOSE: %d", wins, losses)));
    }
}

TEST_F(MatchOverLayerTest, HeroSixStandsFourLowerAndReceivedHeroesOutOfRangeAreClamped)
{
    const float y = VisibleRect::bottom().y + 0.6f * VisibleRect::getVisibleRect().size.height;
    ownHero = 5;
    opponentHero = 99; // from a peer: the last hero
    MatchOverLayer* layer = result(5, true, true);
    EXPECT_FLOAT_EQ(layer->getOwnHero()->getPositionY(), y - 4);
    EXPECT_TRUE(shows(layer->getOpponentHero(), "role8_lose_00.png"));
    EXPECT_FLOAT_EQ(layer->getOpponentHero()->getPositionY(), y - 1); // the loser's own shift

    ownHero = -3;
    opponentHero = 5;
    layer = result(5, true, true);
    EXPECT_TRUE(shows(layer->getOwnHero(), "role1_win_00.png"));
    EXPECT_FLOAT_EQ(layer->getOwnHero()->getPositionY(), y);
    EXPECT_FLOAT_EQ(layer->getOpponentHero()->getPositionY(), y - 4 - 1);
}

TEST_F(MatchOverLayerTest, FireworksComeOnceForEighteenSecondsOrANewBest)
{
    struct Case
    {
        double best, seconds;
        int bursts;
    };
    const Case cases[] = {{30, 17.9, 0}, {30, 18.0, 3}, {5, 10, 3}, {5, 18.0, 3}, {40, 35, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        defaults()->setDoubleForKey("Korvanth.HellOnline", c.best);
        MatchOverLayer* layer = result(c.seconds);
        frames(120);
        EXPECT_EQ(layer->fireworksCount, c.bursts);
    }
}

TEST_F(MatchOverLayerTest, RetryByBothNearlyAtOnceStartsOneRoundFromTheHost)
{
    MatchOverLayer* layer = result(5, true);
    press(layer, MatchOverLayer::RETRY);
    EXPECT_TRUE(SingletonState::getInstance()->selfWantsAgain);
    EXPECT_EQ(state->receiver.count("sendAgain"), 1);
    LoadingOverlay* panel = layer->getWaitPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isWaitingAgain);
    EXPECT_EQ(panel->statusLabel->getString(), "Waiting for You...");
    EXPECT_EQ(state->receiver.count("sendAgainAllReady"), 0); // the peer has not asked yet
    peerAsks(true);
    EXPECT_FALSE(hasText(layer, "Play again?")); // it already asked itself
    EXPECT_EQ(state->receiver.count("sendAgainAllReady"), 1);
    EXPECT_FALSE(panel->cancelItem->isVisible());
    // The round begins 1.2 s on: the count says 2, then 1.
    EXPECT_EQ(panel->statusLabel->getString(), "You is ready!\nStarting in 2");
    frames(62);
    EXPECT_EQ(panel->statusLabel->getString(), "You is ready!\nStarting in 1");
    frames(8); // not yet 1.2 s
    EXPECT_EQ(state->receiver.count("sendGameBegin"), 0);
    EXPECT_TRUE(roundStillRuns());
    frames(4);
    EXPECT_EQ(state->receiver.count("sendGameBegin"), 1);
    frames(2);
    EXPECT_FALSE(roundStillRuns());
    EXPECT_NE(dynamic_cast<GameScene*>(director->getRunningScene()->getChildren().at(0)), nullptr);
}

TEST_F(MatchOverLayerTest, TheGuestFollowsOnItsReadyNotificationAndNeverReadiesItself)
{
    MatchOverLayer* layer = result(5, false);
    press(layer, MatchOverLayer::RETRY);
    peerAsks(true);
    EXPECT_EQ(state->receiver.count("sendAgainAllReady"), 0);
    message(8); // the host's all-ready
    LoadingOverlay* panel = layer->getWaitPanel();
    EXPECT_FALSE(panel->cancelItem->isVisible());
    EXPECT_EQ(panel->statusLabel->getString(), "You is ready!\nStarting in 2");
    frames(120);
    EXPECT_EQ(state->receiver.count("sendGameBegin"), 0);
    EXPECT_TRUE(roundStillRuns());
    post("MATCH_READY__NOTIFICATION", {});
    frames(2);
    EXPECT_FALSE(roundStillRuns());

    // In online survive the new round is a survive round.
    layer = result(5, false, true, 100, 3);
    press(layer, MatchOverLayer::RETRY);
    post("MATCH_READY__NOTIFICATION", {});
    frames(2);
    EXPECT_NE(dynamic_cast<SurviveModeScene*>(director->getRunningScene()->getChildren().at(0)), nullptr);
}

TEST_F(MatchOverLayerTest, TheGuestFirstShowsTheHostABubbleAndTheHostsRetryStarts)
{
    MatchOverLayer* layer = result(5, true);
    peerAsks(true);
    EXPECT_TRUE(hasText(layer, "Play again?"));
    EXPECT_EQ(state->receiver.count("sendAgainAllReady"), 0);
    press(layer, MatchOverLayer::RETRY);
    EXPECT_EQ(state->receiver.count("sendAgainAllReady"), 1);
    frames(80);
    EXPECT_EQ(state->receiver.count("sendGameBegin"), 1);
}

TEST_F(MatchOverLayerTest, AWithdrawalAfterAllReadyStartsNothingAndALaterRequestStarts)
{
    MatchOverLayer* layer = result(5, true);
    press(layer, MatchOverLayer::RETRY);
    peerAsks(true);
    ASSERT_EQ(state->receiver.count("sendAgainAllReady"), 1);
    peerAsks(false);
    EXPECT_TRUE(layer->getWaitPanel()->cancelItem->isVisible());
    frames(120);
    EXPECT_EQ(state->receiver.count("sendGameBegin"), 0);
    EXPECT_TRUE(roundStillRuns());

    peerAsks(true);
    EXPECT_EQ(state->receiver.count("sendAgainAllReady"), 2);
    frames(80);
    EXPECT_EQ(state->receiver.count("sendGameBegin"), 1);
    EXPECT_FALSE(roundStillRuns());
}

TEST_F(MatchOverLayerTest, ARequestRepeatedWhileTheStartIsPendingStartsOneRound)
{
    MatchOverLayer* layer = result(5, true);
    press(layer, MatchOverLayer::RETRY);
    peerAsks(true);
    frames(30);
    peerAsks(false);
    peerAsks(true); // withdrawn and asked again within the 1.2 s
    EXPECT_EQ(state->receiver.count("sendAgainAllReady"), 1);
    EXPECT_TRUE(layer->isStartPending());
    layer->retain(); // kept to look at it after the scene is replaced
    frames(60);
    EXPECT_EQ(state->receiver.count("sendGameBegin"), 1);
    EXPECT_TRUE(layer->isRoundStarted());
    engine::Scene* started = director->getRunningScene();
    EXPECT_FALSE(roundStillRuns());
    // A ready notification after the host's own start replaces nothing more.
    layer->onMatchReady(nullptr);
    frames(120);
    EXPECT_EQ(director->getRunningScene(), started);
    EXPECT_EQ(state->receiver.count("sendGameBegin"), 1);
    layer->release();
}

TEST_F(MatchOverLayerTest, CancellingTheOwnWaitWithdrawsAndPutsTheChatBoxBack)
{
    MatchOverLayer* layer = result(5, true);
    const Point home = layer->chatBox->getPosition();
    press(layer, MatchOverLayer::RETRY);
    frames(40);
    EXPECT_LT(layer->chatBox->getPositionY(), VisibleRect::center().y);
    EXPECT_GT(layer->chatBox->getPositionY(), home.y);
    layer->getWaitPanel()->cancelCallback(nullptr);
    EXPECT_EQ(layer->getWaitPanel(), nullptr);
    EXPECT_FALSE(SingletonState::getInstance()->selfWantsAgain);
    EXPECT_EQ(state->receiver.count("sendCancelAgain"), 1);
    frames(40);
    EXPECT_NEAR(layer->chatBox->getPositionX(), home.x, 0.01f);
    EXPECT_NEAR(layer->chatBox->getPositionY(), home.y, 0.01f);
    // The peer's request now shows the bubble and readies nothing.
    peerAsks(true);
    EXPECT_TRUE(hasText(layer, "Play again?"));
    EXPECT_EQ(state->receiver.count("sendAgainAllReady"), 0);
    // Rows that need the wait panel do nothing without it.
    message(6);
    message(8);
}

TEST_F(MatchOverLayerTest, TheFirstBackWithACounterAboveOneShowsTheInterstitialBeforeLeaving)
{
    auto interstitials = [this] {
        return state->receiver.count("showMainFullAd") + state->receiver.count("showBackupFullAd") +
               state->receiver.count("showCnFullAd");
    };
    SingletonState* s = SingletonState::getInstance();
    s->backPressCount = 2;
    MatchOverLayer* layer = result(5);
    press(layer, MatchOverLayer::BACK);
    EXPECT_EQ(interstitials(), 1);
    EXPECT_EQ(s->backPressCount, 1);
    const std::vector<std::string>& calls = state->receiver.calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "cancelMatchRequest");
    EXPECT_EQ(calls.back(), "matchEnded");
    // The match ending after BACK shows no bubble: this layer no longer listens.
    message(10);
    EXPECT_FALSE(hasText(layer, "Your opponent left the match."));

    // From 0: the 3rd, 5th, 7th press.
    s->backPressCount = 0;
    std::vector<int> shown;
    for (int i = 1; i <= 7; ++i) {
        layer = result(5);
        press(layer, MatchOverLayer::BACK);
        if (interstitials())
            shown.push_back(i);
    }
    EXPECT_EQ(shown, (std::vector<int>{3, 5, 7}));
}

TEST_F(MatchOverLayerTest, BackLeadsToALobbyWithNobodyFound)
{
    opponentHero = 6;
    MatchOverLayer* layer = result(5);
    press(layer, MatchOverLayer::BACK);
    frames(2);
    auto* lobby = dynamic_cast<OnlineChooseHeroScene*>(director->getRunningScene()->getChildren().at(0));
    ASSERT_NE(lobby, nullptr);
    engine::Node* other = lobby->getChildByTag(OnlineChooseHeroScene::kOpponentHeroTag);
    ASSERT_NE(other, nullptr);
    // The last opponent's name and hero are gone: hero 2 named "???", as before any match.
    EXPECT_TRUE(hasText(other, "???"));
    EXPECT_FALSE(hasText(other, "You"));
    EXPECT_TRUE(shows(dynamic_cast<engine::Sprite*>(other), "role2_00.png"));
}

TEST_F(MatchOverLayerTest, ChatIsSentOnReturnAndAnEmptyLineSendsNothing)
{
    MatchOverLayer* layer = result(5);
    engine::extension::EditBox* box = layer->chatBox;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getMaxLength(), 100);
    EXPECT_EQ(box->getPlaceHolder(), "Type a message");
    // A grey hint, not a black word that reads as a button.
    auto* field = dynamic_cast<engine::extension::EditBoxImplLinux*>(box->getImpl());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->getPlaceholderLabel()->getColor(), engine::Color3B::GRAY);

    // Typed through the box as a player does: tap, type, Return.
    frames(1);
    const Point at = box->getParent()->convertToWorldSpace(box->getPosition());
    tap({at});
    EXPECT_TRUE(box->getImpl()->isEditing());
    EXPECT_TRUE(layer->isEditing);
    const char* text = "gg 你好";
    engine::IMEDispatcher::sharedDispatcher()->dispatchInsertText(text, std::strlen(text));
    static_cast<engine::extension::EditBoxImplLinux*>(box->getImpl())->resignFirstResponder();
    EXPECT_FALSE(layer->isEditing);
    EXPECT_EQ(state->receiver.count("sendMessageToPlayer"), 1);
    EXPECT_EQ(state->receiver.calls().back(), "sendMessageToPlayer gg 你好");
    EXPECT_EQ(box->getText(), "");

    // An empty line sends nothing.
    layer->editBoxEditingDidBegin(box);
    layer->editBoxReturn(box);
    EXPECT_EQ(state->receiver.count("sendMessageToPlayer"), 1);

    // The platform side confirms the send: "Done!" over the box, gone after its fade.
    message(2);
    auto* done = dynamic_cast<engine::Label*>(box->getChildByTag(4));
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->getString(), "Done!");
    // Inside the box and clear of the placeholder that is back in it.
    frames(1);
    ASSERT_TRUE(field->getPlaceholderLabel()->isVisible());
    const engine::Rect doneBox = game_test::worldBox(done);
    const engine::Rect chatBox = game_test::worldBox(box);
    EXPECT_FALSE(doneBox.intersectsRect(game_test::worldBox(field->getPlaceholderLabel())));
    EXPECT_GE(doneBox.getMinX(), chatBox.getMinX());
    EXPECT_LE(doneBox.getMaxX(), chatBox.getMaxX());
    EXPECT_GE(doneBox.getMinY(), chatBox.getMinY());
    EXPECT_LE(doneBox.getMaxY(), chatBox.getMaxY());
    frames(60);
    EXPECT_GT(done->getOpacity(), 200);
    frames(80);
    EXPECT_EQ(box->getChildByTag(4), nullptr);
}

TEST_F(MatchOverLayerTest, ReceivedChatShowsABubbleAndBadTextsAreDropped)
{
    MatchOverLayer* layer = result(5);
    message(4, "nice one");
    EXPECT_TRUE(hasText(layer, "You: nice one"));
    message(4, "\xff\xfe broken");
    message(4, std::string(600, 'a'));
    message(4, "");
    post("MATCH_GAME_MESSAGE", {{"MessageType", "4"}}); // no text at all
    int bubbles = 0;
    for (const std::string& t : labelTexts(layer))
        bubbles += t.rfind("You: ", 0) == 0;
    EXPECT_EQ(bubbles, 1);
    // A text at the receiver's limit is still shown (a frame later: one bubble is laid out a
    // frame), as much of it as its bubble holds.
    message(4, std::string(512, 'b'));
    frames(2);
    EXPECT_TRUE(hasTextStarting(layer, "You: bbbbbbbbbb"));
}

// A storm of the longest chats, all in one frame, as a flooding opponent sends them: one bubble
// is laid out in that frame and one in each of the next, and the newest is what stays.
TEST_F(MatchOverLayerTest, AStormOfChatsLaysOutOneBubbleAFrameAndEndsOnTheNewest)
{
    MatchOverLayer* layer = result(5);
    auto bubbles = [&] {
        int n = 0;
        for (engine::Node* child : layer->getChildren())
            n += child->getTag() == SingletonState::kMessageBubbleTag;
        return n;
    };
    for (int i = 0; i < 3000; ++i)
        message(4, std::to_string(i) + std::string(500, 'x'));
    EXPECT_EQ(bubbles(), 1);
    for (int frame = 0; frame < 5; ++frame) {
        const int before = bubbles();
        frames(1);
        EXPECT_LE(bubbles(), before + 1) << "more than one bubble laid out in a frame";
    }
    EXPECT_EQ(bubbles(), 3);
    EXPECT_TRUE(hasTextStarting(layer, "You: 2999xxxxx"));
    EXPECT_FALSE(hasTextStarting(layer, "You: 2995xxxxx"));
}

TEST_F(MatchOverLayerTest, TheBubblesTextKeepsClearOfTheScreensEdges)
{
    MatchOverLayer* layer = result(5);
    message(4, "a line long enough to run from one edge of the screen to the other edge of it");
    engine::Label* text = nullptr;
    for (engine::Node* child : layer->getChildren())
        for (engine::Node* inner : child->getChildren())
            if (auto* label = dynamic_cast<engine::Label*>(inner))
                if (label->getString().rfind("You: ", 0) == 0)
                    text = label;
    ASSERT_NE(text, nullptr);
    frames(40); // the bubble has slid in
    const engine::Rect box = text->getBoundingBox();
    const engine::Rect bubble = text->getParent()->getBoundingBox();
    const engine::Point left = text->getParent()->convertToWorldSpace(Point(box.getMinX(), 0));
    const engine::Point right = text->getParent()->convertToWorldSpace(Point(box.getMaxX(), 0));
    EXPECT_GE(left.x - VisibleRect::left().x, 20);
    EXPECT_GE(VisibleRect::right().x - right.x, 20);
    EXPECT_GT(bubble.size.width, 0);
}

// The bubble with the opponent's words, once it rests.
engine::Label* restingBubbleText(MatchOverLayer* layer, engine::Node*& bubble)
{
    bubble = layer->getChildByTag(SingletonState::kMessageBubbleTag);
    if (!bubble)
        return nullptr;
    for (engine::Node* inner : bubble->getChildren())
        if (auto* label = dynamic_cast<engine::Label*>(inner))
            return label;
    return nullptr;
}

class MatchOverChatTest : public MatchOverLayerTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(MatchOverChatTest, AReceivedMessageShowsWholeInItsBubbleClearOfEverythingElse)
{
    MatchOverLayer* layer = result(5);
    message(4, GetParam());
    frames(40); // the bubble has slid in
    engine::Node* bubble = nullptr;
    engine::Label* text = restingBubbleText(layer, bubble);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->getString(), std::string("You: ") + GetParam());
    // The text laid out at its size and width, unbounded, needs no more height than it shows.
    engine::Label* whole = engine::Label::createWithSystemFont(text->getString(), text->getSystemFontName(),
                                                               text->getSystemFontSize(),
                                                               engine::Size(text->getDimensions().width, 0));
    ASSERT_NE(whole, nullptr);
    const engine::Rect shown = game_test::worldBox(text);
    const engine::Rect around = game_test::worldBox(bubble);
    EXPECT_LE(whole->getContentSize().height, shown.size.height + 0.5f);
    EXPECT_GE(shown.getMinY(), around.getMinY());
    EXPECT_LE(shown.getMaxY(), around.getMaxY());
    EXPECT_TRUE(game_test::everythingOnScreen(bubble));
    // Nothing of the result is hidden under it: the title, the time, the names, the buttons,
    // the chat box.
    std::function<void(engine::Node*)> walk = [&](engine::Node* n) {
        if (n == bubble || !n->isVisible())
            return;
        if (dynamic_cast<engine::Label*>(n) || n == layer->chatBox) {
            EXPECT_FALSE(game_test::worldBox(n).intersectsRect(around))
                << "under the bubble: " << (dynamic_cast<engine::Label*>(n) ? dynamic_cast<engine::Label*>(n)->getString() : "the chat box");
            return;
        }
        for (engine::Node* child : n->getChildren())
            walk(child);
    };
    walk(layer);
}

// 100 characters, the most the chat box takes, in both scripts.
INSTANTIATE_TEST_SUITE_P(
    Messages, MatchOverChatTest,
    ::testing::Values("nice one",
                      "that was a close one, I almost had you on the last wall! one more round? I'll take the top line",
                      "这一局太险了，我差点就在最后一堵墙那里赢了你！再来一局吧？这次我要选最上面那条线，看看你还能不能跟上我的速度。"
                      "真的很好玩，我们明天再继续比赛好不好？我先去吃饭，回来再说吧。谢谢你陪我玩了这么久。加油！"));

TEST_F(MatchOverLayerTest, TheOpponentsCountsReplaceZeroWhenTheyArriveAndBadOnesAreIgnored)
{
    MatchOverLayer* layer = result(5, true, true);
    auto* counts = dynamic_cast<engine::Label*>(layer->getChildByTag(MatchOverLayer::OPPONENT_COUNTS));
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(counts->getString(), "WIN: 0   LOSE: 0");
    SingletonState* s = SingletonState::getInstance();
    s->opponentWins = 7;
    s->opponentLosses = 3;
    message(9);
    EXPECT_EQ(counts->getString(), "WIN: 7   LOSE: 3");
    s->opponentWins = -1;
    message(9);
    EXPECT_EQ(counts->getString(), "WIN: 7   LOSE: 3");
    // The opponent's counts stand under the opponent, on the right for the loser.
    EXPECT_NEAR(counts->getPositionX(), midX(layer->getOpponentHero()), 0.5f);
}

TEST_F(MatchOverLayerTest, ADisconnectShowsItsBubbleAndChangesNothingElse)
{
    MatchOverLayer* layer = result(5);
    state->receiver.clear();
    message(10);
    EXPECT_TRUE(hasText(layer, "Your opponent left the match."));
    // A notice of the game, not words of the opponent: no speaker before it.
    for (const std::string& t : labelTexts(layer))
        EXPECT_EQ(t.rfind("You: ", 0), std::string::npos) << t;
    EXPECT_TRUE(state->receiver.calls().empty());
    EXPECT_TRUE(roundStillRuns());
    press(layer, MatchOverLayer::BACK); // BACK still leads out
    EXPECT_EQ(state->receiver.calls().back(), "matchEnded");
}

// The connection goes while the result is up: the round stays decided as both games decided it,
// and the notice says only that the connection went.
TEST_F(MatchOverLayerTest, AConnectionLostAfterTheResultKeepsTheResult)
{
    MatchOverLayer* layer = result(5, true, true);
    message(11);
    frames(2);
    EXPECT_TRUE(layer->hasResult());
    EXPECT_TRUE(hasText(layer, "Connection lost."));
    EXPECT_FALSE(hasText(layer, "Connection lost. No result for this round."));
    EXPECT_TRUE(hasText(layer, "WIN: 1   LOSE: 0"));
}

// The player asked to play again (the chat box rose over the wait), then the opponent went or
// the connection did: the box is lowered at once, and a chat or RETRY says why it cannot go.
struct GoneAfterRetry
{
    const char* name;
    int kind;
    const char* told;
    const char* chatRefused;
    const char* retryRefused;
};

class MatchOverGoneAfterRetryTest : public MatchOverLayerTest, public ::testing::WithParamInterface<GoneAfterRetry>
{
};

TEST_P(MatchOverGoneAfterRetryTest, TheChatBoxIsLoweredAndAChatOrRetrySaysWhyNothingGoes)
{
    const GoneAfterRetry& row = GetParam();
    MatchOverLayer* layer = result(5, true);
    const Point home = layer->chatBox->getPosition();
    press(layer, MatchOverLayer::RETRY);
    frames(40);
    ASSERT_GT(layer->chatBox->getPositionY(), home.y + 1) << "raised over the wait";
    message(row.kind);
    EXPECT_EQ(layer->getWaitPanel(), nullptr);
    EXPECT_NEAR(layer->chatBox->getPositionY(), home.y, 0.01f) << "lowered at once";
    frames(60);
    EXPECT_NEAR(layer->chatBox->getPositionY(), home.y, 0.01f);
    EXPECT_TRUE(hasText(layer, row.told));

    state->receiver.clear();
    layer->chatBox->setText("are you there?");
    layer->editBoxReturn(layer->chatBox);
    frames(2);
    EXPECT_EQ(state->receiver.count("sendMessageToPlayer"), 0);
    EXPECT_TRUE(hasText(layer, row.chatRefused));
    EXPECT_EQ(layer->chatBox->getText(), "are you there?") << "kept: nothing went";

    press(layer, MatchOverLayer::RETRY);
    frames(2);
    EXPECT_EQ(state->receiver.count("sendAgain"), 0);
    EXPECT_EQ(layer->getWaitPanel(), nullptr);
    EXPECT_TRUE(hasText(layer, row.retryRefused));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, MatchOverGoneAfterRetryTest,
    ::testing::Values(GoneAfterRetry{"OpponentLeft", 10, "Your opponent left the match.",
                                     "Your opponent left: the message was not sent.",
                                     "Your opponent left: no new round."},
                      GoneAfterRetry{"ConnectionLost", 11, "Connection lost.",
                                     "Connection lost: the message was not sent.", "Connection lost: no new round."}),
    [](const ::testing::TestParamInfo<GoneAfterRetry>& info) { return std::string(info.param.name); });

// A notice comes in the strip under the chat box, clear of the result's title and time.
TEST_F(MatchOverLayerTest, ANoticeKeepsClearOfTheResultsTitle)
{
    MatchOverLayer* layer = result(5);
    message(10);
    frames(60);
    engine::Node* bubble = layer->getChildByTag(SingletonState::kMessageBubbleTag);
    ASSERT_NE(bubble, nullptr);
    ASSERT_TRUE(hasText(bubble, "Your opponent left the match."));
    int checked = 0;
    for (engine::Node* child : layer->getChildren()) {
        auto* label = dynamic_cast<engine::Label*>(child);
        if (!label || (label->getString() != "NORMAL" && label->getString().find("5.000") == std::string::npos))
            continue;
        ++checked;
        EXPECT_FALSE(game_test::worldBox(bubble).intersectsRect(game_test::worldBox(label))) << label->getString();
    }
    EXPECT_EQ(checked, 2) << "the title and the time";
}

TEST_F(MatchOverLayerTest, ARoundShowsOneResultHoweverItEnds)
{
    MatchOverLayer* layer = result(5, true, true);
    RoundEnd::showMatchResult(roundScene, 6);
    int results = 0;
    for (engine::Node* child : roundScene->getChildren())
        results += dynamic_cast<MatchOverLayer*>(child) != nullptr;
    EXPECT_EQ(results, 1);
    EXPECT_EQ(roundScene->getChildByTag(998), layer);
    EXPECT_EQ(defaults()->getIntegerForKey("MATCH_WIN_COUNT"), 1);
    EXPECT_EQ(state->receiver.count("sendScoreToPlayer"), 1);

    // The peer's game over, then this player's own hit and leaving the app: one result.
    game_test::MatchHarness& match = meetPeer(true, 0, 4);
    GameScene* g = startRound(4, 0);
    match.start();
    frames(5);
    match.peerGameOver(false, 0.050);
    post("TO_BACKGROUND_CALLBACK_NOTIFICATION", {});
    frames(60);
    results = 0;
    for (engine::Node* child : g->getChildren())
        results += dynamic_cast<MatchOverLayer*>(child) != nullptr;
    EXPECT_EQ(results, 1);
    // The peer's game over says the peer was hit: the host won its second round.
    EXPECT_EQ(defaults()->getIntegerForKey("MATCH_WIN_COUNT"), 2);
    EXPECT_EQ(defaults()->getIntegerForKey("MATCH_LOSE_COUNT"), 0);
}

TEST_F(MatchOverLayerTest, ShareComposesOnceAndSharesTheSamePictureAgain)
{
    MatchOverLayer* layer = result(21.5);
    press(layer, MatchOverLayer::SHARE);
    frames(120);
    ASSERT_EQ(state->receiver.count("share"), 1);
    EXPECT_TRUE(layer->isShareImageReady);
    EXPECT_NE(state->receiver.calls().back().find("screenshoot.jpg"), std::string::npos);
    press(layer, MatchOverLayer::SHARE);
    frames(2);
    EXPECT_EQ(state->receiver.count("share"), 2);
}

TEST_F(MatchOverLayerTest, TheResultAsWinnerAndAsLoserLooksRight)
{
    defaults()->setDoubleForKey("Korvanth.HellOnline", 60);
    ownHero = 1;
    opponentHero = 4;
    result(12.345, true, true);
    frames(2);
    EXPECT_TRUE(frameMatches("match_result_winner"));
    result(12.345, false, true);
    SingletonState::getInstance()->opponentWins = 4;
    SingletonState::getInstance()->opponentLosses = 2;
    message(9);
    frames(2);
    EXPECT_TRUE(frameMatches("match_result_loser"));
}

} // namespace

namespace {

// A chat typed with emoji shows them in their colours in the chat box: a family as one picture,
// a skin-toned hand, a flag, beside the black letters.
TEST_F(MatchOverLayerTest, AChatTypedWithEmojiShowsThemInColour)
{
    defaults()->setDoubleForKey("Korvanth.HellOnline", 60); // no new best: no fireworks in the picture
    MatchOverLayer* layer = result(12.345);
    engine::extension::EditBox* box = layer->chatBox;
    ASSERT_NE(box, nullptr);
    frames(1);
    tap({box->getParent()->convertToWorldSpace(box->getPosition())});
    ASSERT_TRUE(layer->isEditing);
    const char* text = "gg \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3 "
                       "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 \xE2\x9D\xA4\xEF\xB8\x8F";
    engine::IMEDispatcher::sharedDispatcher()->dispatchInsertText(text, std::strlen(text));
    frames(30); // the keyboard has come up
    EXPECT_EQ(box->getText(), text);
    EXPECT_TRUE(frameMatches("match_result_typing_emoji"));
}

// While the player types in the chat box, the opponent's words come where they come otherwise,
// in the strip under the box, and no line of the result is cut by them: nothing on this screen
// moves up for a keyboard.
TEST_F(MatchOverLayerTest, TypingInTheChatLeavesEveryLineWholeAndTheBubbleInItsPlace)
{
    defaults()->setDoubleForKey("Korvanth.HellOnline", 60); // no new best: no fireworks in the picture
    MatchOverLayer* layer = result(12.345);
    engine::extension::EditBox* box = layer->chatBox;
    ASSERT_NE(box, nullptr);
    frames(1);
    message(4, "nice one");
    frames(40); // at rest
    engine::Node* bubble = nullptr;
    ASSERT_NE(restingBubbleText(layer, bubble), nullptr);
    const engine::Rect idle = game_test::worldBox(bubble);
    bubble->removeFromParent();

    tap({box->getParent()->convertToWorldSpace(box->getPosition())});
    ASSERT_TRUE(layer->isEditing);
    const char* text = "good game, that was a close one! one more round? I will take the top line";
    engine::IMEDispatcher::sharedDispatcher()->dispatchInsertText(text, std::strlen(text));
    frames(30); // the keyboard has come up
    message(4, "nice one");
    frames(40);
    ASSERT_NE(restingBubbleText(layer, bubble), nullptr);
    const engine::Rect typing = game_test::worldBox(bubble);
    EXPECT_FLOAT_EQ(typing.getMinY(), idle.getMinY());
    EXPECT_FLOAT_EQ(typing.getMaxY(), idle.getMaxY());
    std::function<void(engine::Node*)> walk = [&](engine::Node* n) {
        if (n == bubble || !n->isVisible())
            return;
        if (dynamic_cast<engine::Label*>(n) || n == layer->chatBox) {
            EXPECT_FALSE(game_test::worldBox(n).intersectsRect(typing))
                << "cut by the bubble: "
                << (dynamic_cast<engine::Label*>(n) ? dynamic_cast<engine::Label*>(n)->getString() : "the chat box");
            return;
        }
        for (engine::Node* child : n->getChildren())
            walk(child);
    };
    walk(layer);
    EXPECT_TRUE(frameMatches("match_result_typing"));

    // A notice while typing comes where it does otherwise: in the strip under the chat box, as
    // the chat does, clear of the title at the top.
    message(10);
    frames(40);
    engine::Node* notice = nullptr;
    for (engine::Node* child : layer->getChildren())
        if (child->getTag() == SingletonState::kMessageBubbleTag && child != bubble)
            notice = child;
    ASSERT_NE(notice, nullptr);
    EXPECT_LE(game_test::worldBox(notice).getMaxY(), game_test::worldBox(layer->chatBox).getMinY());
}

} // namespace

namespace {

// A chat of any length, whatever the window and whether the player types, comes in the strip
// under the chat box: its bubble lies inside that strip, over none of the buttons and not under
// the chat box, and what does not fit ends with "…" (the sender's name always shows).
struct LongChatCase
{
    const char* language;
    bool chinese;
    bool longest; // the most the receiver's chat holds, near enough: 500 bytes, 498 in Chinese
    bool typing;
    int width;
    int height;
};

void PrintTo(const LongChatCase& c, std::ostream* os)
{
    *os << c.language << (c.longest ? " longest" : " short") << (c.typing ? " typing " : " ") << c.width << "x"
        << c.height;
}

std::string chatOf(bool chinese, bool longest)
{
    if (!longest)
        return chinese ? "再来一局吧" : "nice one";
    const std::string piece = chinese ? "这一局太险了我差点就赢了你再来一局吧" : "that was a close one, one more round? ";
    std::string text;
    while (text.size() + piece.size() <= (chinese ? 498u : 500u))
        text += piece;
    // Up to the byte count, a whole character at a time.
    for (size_t i = 0; text.size() < (chinese ? 498u : 500u); i += chinese ? 3 : 1)
        text += piece.substr(i, chinese ? 3 : 1);
    return text;
}

class MatchOverLongChatTest : public MatchOverLayerTest, public ::testing::WithParamInterface<LongChatCase>
{
protected:
    MatchOverLongChatTest()
    {
        language = GetParam().language;
        windowWidth = GetParam().width;
        windowHeight = GetParam().height;
    }
};

TEST_P(MatchOverLongChatTest, TheBubbleStaysInItsStripClearOfTheButtonsAndTheChatBox)
{
    const LongChatCase& c = GetParam();
    defaults()->setDoubleForKey("Korvanth.HellOnline", 60); // no new best: no fireworks
    MatchOverLayer* layer = result(12.345);
    ASSERT_NE(layer->chatBox, nullptr);
    frames(1);
    if (c.typing) {
        engine::extension::EditBox* box = layer->chatBox;
        tap({box->getParent()->convertToWorldSpace(box->getPosition())});
        ASSERT_TRUE(layer->isEditing);
        const char* typed = "good game";
        engine::IMEDispatcher::sharedDispatcher()->dispatchInsertText(typed, std::strlen(typed));
        frames(30); // the keyboard has come up
    }
    const std::string text = chatOf(c.chinese, c.longest);
    message(4, text);
    frames(40); // at rest
    engine::Node* bubble = nullptr;
    engine::Label* label = restingBubbleText(layer, bubble);
    ASSERT_NE(label, nullptr);
    const engine::Rect around = game_test::worldBox(bubble);
    const engine::Rect words = game_test::worldBox(label);
    const engine::Rect chat = game_test::worldBox(layer->chatBox);

    // In the strip between the bottom edge and the chat box.
    EXPECT_GE(around.getMinY(), VisibleRect::bottom().y - 0.5f);
    EXPECT_LE(around.getMaxY(), chat.getMinY()) << "the bubble runs under the chat box";
    EXPECT_TRUE(game_test::everythingOnScreen(bubble));
    // Its words inside it, every line.
    EXPECT_GE(words.getMinY(), around.getMinY() - 0.5f);
    EXPECT_LE(words.getMaxY(), around.getMaxY() + 0.5f);
    // Over no button.
    std::function<void(engine::Node*)> walk = [&](engine::Node* n) {
        if (n == bubble || !n->isVisible())
            return;
        if (dynamic_cast<engine::MenuItem*>(n)) {
            EXPECT_FALSE(game_test::worldBox(n).intersectsRect(around)) << "a button under the bubble";
            return;
        }
        for (engine::Node* child : n->getChildren())
            walk(child);
    };
    walk(layer);

    const std::string shown = label->getString();
    const std::string ellipsis = "\u2026";
    if (!c.longest) {
        EXPECT_EQ(shown, "You: " + text);
        return;
    }
    ASSERT_GT(shown.size(), 5 + ellipsis.size());
    EXPECT_EQ(shown.compare(shown.size() - ellipsis.size(), ellipsis.size(), ellipsis), 0) << shown;
    const std::string kept = shown.substr(0, shown.size() - ellipsis.size());
    EXPECT_EQ(("You: " + text).rfind(kept, 0), 0u) << "not the start of the chat: " << shown;
    EXPECT_GT(kept.size(), 40u) << "hardly anything of the chat shows";
    // What is shown needs no more room than its bubble gives it.
    engine::Label* whole = engine::Label::createWithSystemFont(shown, label->getSystemFontName(),
                                                               label->getSystemFontSize(),
                                                               engine::Size(label->getDimensions().width, 0));
    ASSERT_NE(whole, nullptr);
    EXPECT_LE(whole->getContentSize().height, around.size.height);
}

std::vector<LongChatCase> longChatCases()
{
    std::vector<LongChatCase> cases;
    const std::pair<int, int> windows[] = {{680, 1136}, {500, 1200}, {1600, 900}};
    for (bool chinese : {false, true})
        for (bool longest : {false, true})
            for (bool typing : {false, true})
                for (const auto& window : windows)
                    cases.push_back({chinese ? "zh" : "en", chinese, longest, typing, window.first, window.second});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Chats, MatchOverLongChatTest, ::testing::ValuesIn(longChatCases()),
                         [](const ::testing::TestParamInfo<LongChatCase>& info) {
                             const LongChatCase& c = info.param;
                             return std::string(c.chinese ? "Chinese" : "English") + (c.longest ? "Longest" : "Short") +
                                    (c.typing ? "Typing" : "Idle") + std::to_string(c.width) + "x" +
                                    std::to_string(c.height);
                         });

// The longest chats as the player sees them, in both languages, on a phone's shape, a narrow
// tall window and a wide one.
struct ChatScreen
{
    const char* language;
    int width;
    int height;
};

class MatchOverLongChatScreensTest : public MatchOverLayerTest, public ::testing::WithParamInterface<ChatScreen>
{
protected:
    MatchOverLongChatScreensTest()
    {
        language = GetParam().language;
        windowWidth = GetParam().width;
        windowHeight = GetParam().height;
    }
};

TEST_P(MatchOverLongChatScreensTest, TheLongestChatLooksRight)
{
    const ChatScreen& c = GetParam();
    defaults()->setDoubleForKey("Korvanth.HellOnline", 60); // no new best: no fireworks
    result(12.345);
    frames(1);
    message(4, chatOf(std::string(c.language) == "zh", true));
    frames(40);
    EXPECT_TRUE(frameMatches(std::string("match_result_long_chat_") + c.language + "_" + std::to_string(c.width) +
                             "x" + std::to_string(c.height)));
}

INSTANTIATE_TEST_SUITE_P(Windows, MatchOverLongChatScreensTest,
                         ::testing::Values(ChatScreen{"en", 680, 1136}, ChatScreen{"zh", 680, 1136},
                                           ChatScreen{"en", 500, 1200}, ChatScreen{"zh", 500, 1200},
                                           ChatScreen{"en", 1600, 900}, ChatScreen{"zh", 1600, 900}),
                         [](const ::testing::TestParamInfo<ChatScreen>& info) {
                             return std::string(info.param.language) + "_" + std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

} // namespace

namespace {

// The result once the opponent left after RETRY, or once the connection went after the result,
// as the player sees it: the box lowered, the notice under it, the title clear.
struct GoneScreen
{
    const char* language;
    int width;
    int height;
    int kind;
};

class MatchOverGoneScreensTest : public MatchOverLayerTest, public ::testing::WithParamInterface<GoneScreen>
{
protected:
    MatchOverGoneScreensTest()
    {
        language = GetParam().language;
        windowWidth = GetParam().width;
        windowHeight = GetParam().height;
    }
};

TEST_P(MatchOverGoneScreensTest, TheResultAfterTheOpponentOrTheConnectionWentLooksRight)
{
    const GoneScreen& c = GetParam();
    defaults()->setDoubleForKey("Korvanth.HellOnline", 60); // no new best: no fireworks
    defaults()->setStringForKey("OurPlayNameStr", "Me");
    // A whole match as the match code runs it: the counts told as it begins, the peer's hit.
    game_test::MatchHarness& match = meetPeer(true, 0, 4);
    match.fromPeer(MatchRecords::score(4, 2));
    GameScene* g = startRound(4, 0);
    match.start();
    frames(30);
    match.peerGameOver(false, 0.2);
    for (int i = 0; i < 600 && !g->getChildByTag(998); ++i)
        frames(1);
    auto* layer = dynamic_cast<MatchOverLayer*>(g->getChildByTag(998));
    ASSERT_NE(layer, nullptr);
    frames(10);
    press(layer, MatchOverLayer::RETRY);
    frames(40);
    if (c.kind == 10)
        match.peerLeaves();
    else
        match.ownConnectionLost();
    frames(40);
    EXPECT_TRUE(frameMatches(std::string("match_result_") + (c.kind == 10 ? "opponent_left_" : "connection_lost_") +
                             c.language + "_" + std::to_string(c.width) + "x" + std::to_string(c.height)));
}

std::vector<GoneScreen> goneScreens()
{
    std::vector<GoneScreen> out;
    for (int kind : {10, 11})
        for (const char* language : {"en", "zh"})
            for (const auto& size : {std::make_pair(680, 1136), std::make_pair(500, 1200), std::make_pair(1600, 900)})
                out.push_back({language, size.first, size.second, kind});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Windows, MatchOverGoneScreensTest, ::testing::ValuesIn(goneScreens()),
                         [](const ::testing::TestParamInfo<GoneScreen>& info) {
                             return std::string(info.param.kind == 10 ? "OpponentLeft_" : "ConnectionLost_") +
                                    info.param.language + "_" + std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

} // namespace
