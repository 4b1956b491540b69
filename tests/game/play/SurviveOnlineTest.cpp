#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "engine/2d/LayerColor.h"
#include "engine/2d/text/Label.h"
#include "engine/base/AffineTransform.h"
#include "game/play/PlayField.h"
#include "game/popups/LoadingOverlay.h"
#include "tests/game/OnScreenChecks.h"
#include "tests/game/SurviveFixture.h"

namespace {

using engine::Point;

class SurviveOnlineTest : public game_test::SurviveFixture
{
protected:
    SurviveModeScene* startMatch(int n, bool host, int hero = 0, int opponent = 1)
    {
        SingletonState* s = SingletonState::getInstance();
        s->isPlayer1 = host;
        s->opponentHero = opponent;
        engine::UserDefault::getInstance()->setStringForKey("OurPlayNameStr", "Me");
        engine::UserDefault::getInstance()->setStringForKey("OtherPlayNameStr", "You");
        return startSurvive(n, 100, hero);
    }
    engine::Sprite* own()
    {
        for (engine::Sprite* h : survive->getHeroes())
            if (SurviveModeScene::heroMode(h)->isMine)
                return h;
        return nullptr;
    }
    engine::Sprite* peer()
    {
        for (engine::Sprite* h : survive->getHeroes())
            if (!SurviveModeScene::heroMode(h)->isMine)
                return h;
        return nullptr;
    }
    std::string nameOf(engine::Sprite* h)
    {
        for (engine::Node* child : h->getChildren())
            if (auto* label = dynamic_cast<engine::Label*>(child))
                return label->getString();
        return "";
    }
    int blockCount()
    {
        int count = 0;
        for (int k = 0; k < survive->getLineCount(); ++k)
            count += static_cast<int>(survive->getBlocks(k).size());
        return count;
    }
    static std::string num(float v)
    {
        std::ostringstream out;
        out << std::setprecision(9) << v;
        return out.str();
    }
    // A received block as the platform side posts it: its centre, size and line.
    void receiveBlock(float x, float y, float w, float h, const std::string& line)
    {
        post("MATCH_ADD_BLOCK", {{"x", num(x)}, {"y", num(y)}, {"w", num(w)}, {"h", num(h)}, {"lineIndex", line}});
    }
    void receiveWall(float x, int line)
    {
        const float h = survive->getLineY(1) - survive->getLineY(0) - 5;
        receiveBlock(x, survive->getLineY(line) + h / 2, 40, h, std::to_string(line));
    }
};

TEST_F(SurviveOnlineTest, BothHeroesStandInTheMiddleWithTheirNames)
{
    struct Case
    {
        int n;
        bool host;
    };
    for (const Case& c : {Case{2, true}, Case{2, false}, Case{3, true}, Case{6, false}}) {
        SurviveModeScene* g = startMatch(c.n, c.host, 0, 99);
        ASSERT_EQ(g->getHeroes().size(), 2u);
        const int mine = c.host ? c.n / 2 - 1 : c.n / 2;
        const int theirs = c.host ? c.n / 2 : c.n / 2 - 1;
        EXPECT_EQ(lineOf(own()), mine);
        EXPECT_EQ(lineOf(peer()), theirs);
        EXPECT_FLOAT_EQ(own()->getPositionX(), 85);
        EXPECT_LT(peer()->getPositionX(), own()->getPositionX()); // the peer a little further left
        EXPECT_NEAR(peer()->getPositionY() - peer()->getContentSize().height / 2, g->getLineY(theirs), 1e-3);
        EXPECT_EQ(nameOf(own()), "Me");
        EXPECT_EQ(nameOf(peer()), "You");
        EXPECT_EQ(g->getTutorialStep(), -1);
        // The countdown first; nothing moves until the match starts.
        frames(30);
        EXPECT_DOUBLE_EQ(g->getElapsed(), 0);
    }
    // The received hero index 99 is clamped to the last hero.
    engine::SpriteFrameCache* cache = engine::SpriteFrameCache::getInstance();
    bool isHeroEight = false;
    for (int i = 0; i < 6; ++i)
        isHeroEight = isHeroEight ||
                      peer()->isFrameDisplayed(cache->getSpriteFrameByName("role8_0" + std::to_string(i) + ".png"));
    EXPECT_TRUE(isHeroEight);
}

TEST_F(SurviveOnlineTest, TheOpponentAndItsNameStayOnScreen)
{
    struct Case
    {
        bool host;
        int opponent;
        const char* name;
    };
    const Case cases[] = {
        {true, 1, "bob"}, {false, 7, "ann"}, {true, 4, "Bartholomew the Third"}, {false, 0, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startMatch(4, c.host, 0, c.opponent);
        engine::UserDefault::getInstance()->setStringForKey("OtherPlayNameStr", c.name);
        startSurvive(4, 100, 0);
        ASSERT_NE(peer(), nullptr);
        const float W = VisibleRect::getVisibleRect().size.width;
        std::vector<engine::Node*> parts = {peer()};
        for (engine::Node* child : peer()->getChildren())
            parts.push_back(child);
        ASSERT_EQ(parts.size(), 2u); // the hero and its name
        for (engine::Node* part : parts) {
            const engine::Rect box = engine::RectApplyAffineTransform(
                engine::Rect(0, 0, part->getContentSize().width, part->getContentSize().height),
                part->getNodeToWorldAffineTransform());
            EXPECT_GE(box.getMinX(), VisibleRect::left().x);
            EXPECT_LE(box.getMaxX(), VisibleRect::left().x + W);
        }
        EXPECT_LT(peer()->getPositionX(), own()->getPositionX());
    }
}

TEST_F(SurviveOnlineTest, ThePeerLeavingDuringTheCountdownStopsIt)
{
    struct Case
    {
        int mode;
        bool host;
    };
    for (const Case& c : {Case{100, true}, Case{100, false}, Case{0, true}, Case{0, false}}) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.host ? " host" : " guest"));
        meetPeer(c.host, c.mode, 4);
        engine::Node* round = c.mode == 100 ? static_cast<engine::Node*>(startSurvive(4, 100)) : startRound(4, 0);
        frames(60); // "2" of the countdown is up
        ASSERT_NE(round->getChildByTag(PlayField::kCountdownTag), nullptr);
        state->receiver.clear();
        matchCode->peerLeaves();
        EXPECT_EQ(round->getChildByTag(PlayField::kCountdownTag), nullptr);
        frames(300); // well past where the countdown would have ended
        ASSERT_NE(round->getChildByTag(PlayField::kResultTag), nullptr);
        for (engine::Node* child : round->getChildren())
            EXPECT_EQ(dynamic_cast<LoadingOverlay*>(child), nullptr);
        EXPECT_EQ(state->receiver.count("sendGameStart"), 0);
    }
}

TEST_F(SurviveOnlineTest, TheHostSendsEveryBlockItMakesAndTheGuestMakesNone)
{
    SurviveModeScene* g = startMatch(4, true);
    g->generateBlocks();
    ASSERT_EQ(state->receiver.count("sendNewBlock"), 4);
    int k = 0;
    for (const std::string& call : state->receiver.calls()) {
        if (call.rfind("sendNewBlock ", 0) != 0)
            continue;
        std::istringstream in(call.substr(13));
        float x, y, w, h;
        int line;
        in >> x >> y >> w >> h >> line;
        ASSERT_EQ(line, k);
        ASSERT_EQ(g->getBlocks(k).size(), 1u);
        engine::Node* block = g->getBlocks(k).at(0);
        EXPECT_NEAR(x, block->getPositionX(), 0.01f);
        EXPECT_NEAR(y, block->getPositionY(), 0.01f);
        EXPECT_NEAR(y - h / 2, g->getLineY(k), 0.01f);
        EXPECT_NEAR(w, block->getContentSize().width, 0.01f);
        EXPECT_NEAR(h, block->getContentSize().height, 0.01f);
        // The online spawn starts a whole width beyond the right edge.
        EXPECT_GE(x, 680 + 680);
        ++k;
    }

    SurviveModeScene* guest = startMatch(4, false);
    state->receiver.clear();
    guest->generateBlocks();
    post("MATCH_START__NOTIFICATION", {});
    frames(30);
    EXPECT_GT(guest->getElapsed(), 0.4);
    EXPECT_EQ(blockCount(), 0);
    EXPECT_EQ(state->receiver.count("sendNewBlock"), 0);
}

TEST_F(SurviveOnlineTest, TheGuestDropsAWallThatWouldCloseTheLastPassage)
{
    SurviveModeScene* g = startMatch(3, false);
    post("MATCH_START__NOTIFICATION", {}); // the guest takes blocks once its round runs
    receiveWall(900, 0);
    receiveWall(910, 1);
    ASSERT_EQ(g->getBlocks(0).size(), 1u);
    ASSERT_EQ(g->getBlocks(1).size(), 1u);
    receiveWall(950, 2); // n - 1 = 2 walls within 0.3 W: dropped
    EXPECT_EQ(g->getBlocks(2).size(), 0u);

    // A low block there still comes, with the received size and place.
    receiveBlock(950, g->getLineY(2) + 30, 50, 60, "2");
    ASSERT_EQ(g->getBlocks(2).size(), 1u);
    engine::Node* low = g->getBlocks(2).at(0);
    EXPECT_FLOAT_EQ(low->getPositionX(), 950);
    EXPECT_FLOAT_EQ(low->getPositionY(), g->getLineY(2) + 30);
    EXPECT_FLOAT_EQ(low->getContentSize().width, 50);
    EXPECT_FLOAT_EQ(low->getContentSize().height, 60);

    // A wall beyond 0.3 W of both comes too.
    receiveWall(910 + 205, 2);
    EXPECT_EQ(g->getBlocks(2).size(), 2u);
}

TEST_F(SurviveOnlineTest, ReceivedValuesOutsideTheFieldOrTheLinesAreDropped)
{
    SurviveModeScene* g = startMatch(3, false);
    post("MATCH_START__NOTIFICATION", {}); // the guest takes blocks once its round runs
    const std::string y = num(g->getLineY(1) + 30);
    struct Bad
    {
        std::string x, y, w, h, line;
    };
    const Bad bad[] = {
        {"900", y, "50", "60", "-1"}, {"900", y, "50", "60", "3"},   {"900", y, "50", "60", "2147483647"},
        {"nan", y, "50", "60", "1"},  {"inf", y, "50", "60", "1"},   {"900", "-5000", "50", "60", "1"},
        {"900", y, "0", "60", "1"},   {"900", y, "50", "-60", "1"},  {"900", y, "50", "1e30", "1"},
        {"1e9", y, "50", "60", "1"},  {"900", "nan", "50", "60", "1"},
    };
    for (const Bad& b : bad)
        post("MATCH_ADD_BLOCK", {{"x", b.x}, {"y", b.y}, {"w", b.w}, {"h", b.h}, {"lineIndex", b.line}});
    post("MATCH_ADD_BLOCK", {{"x", "900"}, {"y", y}, {"w", "50"}}); // keys missing
    EXPECT_EQ(blockCount(), 0);
    post("MATCH_ADD_BLOCK", {{"x", "900"}, {"y", y}, {"w", "50"}, {"h", "60"}, {"lineIndex", "1"}});
    EXPECT_EQ(g->getBlocks(1).size(), 1u);

    // Moves and jumps of the peer's hero to lines that do not exist.
    engine::Sprite* other = peer();
    const int line = lineOf(other);
    const Point at = other->getPosition();
    for (const char* index : {"-1", "3", "100"}) {
        post("MATCH_PLAY_JUMP_TO_LINE", {{"heroIndex", index}, {"isGoToDownLine", "0"}});
        post("MATCH_PLAY_JUMP", {{"heroIndex", index}});
    }
    EXPECT_EQ(lineOf(other), line);
    EXPECT_EQ(other->getTag(), SurviveModeScene::kStandingTag);
    frames(5);
    EXPECT_TRUE(other->getPosition().equals(at));

    // A move in range moves it, and only it.
    const Point mine = own()->getPosition();
    post("MATCH_PLAY_JUMP_TO_LINE", {{"heroIndex", "2"}, {"isGoToDownLine", "0"}});
    EXPECT_EQ(lineOf(other), 2);
    EXPECT_EQ(other->getTag(), SurviveModeScene::kMovingTag);
    frames(22); // a third of a second, and the frame the move starts on
    EXPECT_NEAR(other->getPositionY(), g->getLineY(2) + other->getContentSize().height / 2, 1e-3);
    EXPECT_TRUE(own()->getPosition().equals(mine));
    post("MATCH_PLAY_JUMP", {{"heroIndex", "2"}});
    EXPECT_EQ(other->getTag(), SurviveModeScene::kMovingTag);
    frames(10);
    EXPECT_GT(other->getPositionY(), g->getLineY(2) + other->getContentSize().height / 2 + 10);
}

TEST_F(SurviveOnlineTest, ALaterMoveOfThePeerTakesOverFromTheOneUnderWay)
{
    SurviveModeScene* g = startMatch(3, false); // the peer's hero on line 0
    engine::Sprite* other = peer();
    const float half = other->getContentSize().height / 2;
    post("MATCH_PLAY_JUMP_TO_LINE", {{"heroIndex", "2"}, {"isGoToDownLine", "0"}});
    frames(4);
    post("MATCH_PLAY_JUMP_TO_LINE", {{"heroIndex", "0"}, {"isGoToDownLine", "1"}});
    EXPECT_EQ(lineOf(other), 0);
    frames(18); // the first move would have ended by now and stood the hero up
    EXPECT_EQ(other->getTag(), SurviveModeScene::kMovingTag);
    EXPECT_GT(other->getPositionY(), g->getLineY(0) + half + 0.5f);
    frames(4);
    EXPECT_EQ(other->getTag(), SurviveModeScene::kStandingTag);
    EXPECT_NEAR(other->getPositionY(), g->getLineY(0) + half, 1e-3);
}

TEST_F(SurviveOnlineTest, OwnTapsGoToThePeerAndOnlyTheOwnHeroCanBeHit)
{
    meetPeer(false, 100, 4);
    SurviveModeScene* g = startMatch(4, false); // own hero on line 2, the peer's on line 1
    frames(200); // the countdown is over; the guest waits for the host's start
    engine::Sprite* mine = own();
    ASSERT_EQ(lineOf(mine), 2);
    tap({inBand(2)});
    EXPECT_EQ(state->receiver.calls().back(), "sendMoveHero 2");
    frames(40);
    tap({inBand(3)});
    EXPECT_EQ(state->receiver.calls().back(), "sendJumpHeroToLine 3 false");
    frames(20);
    tap({inBand(0)});
    EXPECT_EQ(state->receiver.calls().back(), "sendJumpHeroToLine 0 true");
    EXPECT_EQ(lineOf(mine), 0);
    EXPECT_EQ(lineOf(peer()), 1);
    frames(30);

    // A block on the peer's hero does nothing here; one on ours ends the round as a loss.
    engine::Node* block = g->addBlock(peer()->getPositionX(), g->getLineY(1), 1);
    ASSERT_NE(block, nullptr);
    block->setPosition(peer()->getPosition());
    g->checkHit();
    EXPECT_FALSE(g->isRoundOver());
    block->setPosition(mine->getPosition());
    g->checkHit();
    EXPECT_TRUE(g->isRoundOver());
    // The hit is told at once (this side claims the loss, player 1 the win) ...
    EXPECT_EQ(state->receiver.calls().back(), "sendGameOver true 0");
    frames(50);
    EXPECT_EQ(g->getChildByTag(SurviveModeScene::kResultTag), nullptr) << "the result waits for the peer's record";
    // ... and the host, not hit, answers that it stopped: the host (player 1) won; the result
    // follows and sends this device's counts.
    matchCode->peerGameOver(true, 0.1);
    const std::vector<std::string>& calls = state->receiver.calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(state->receiver.count("sendGameOver"), 1);
    EXPECT_EQ(calls.back(), "sendScoreToPlayer 0 1");
    EXPECT_TRUE(SingletonState::getInstance()->player1Won);

    // A late game-over of the peer changes nothing; nor does leaving the app after the result.
    matchCode->peerGameOver(false, 3.5);
    EXPECT_TRUE(SingletonState::getInstance()->player1Won);
    state->receiver.clear();
    engine::__NotificationCenter::getInstance()->postNotification("TO_BACKGROUND_CALLBACK_NOTIFICATION", nullptr);
    EXPECT_TRUE(state->receiver.calls().empty());
}

TEST_F(SurviveOnlineTest, ThePeersHitEndsTheRoundAsAWin)
{
    meetPeer(true, 100, 2);
    SurviveModeScene* g = startMatch(2, true);
    frames(200); // the countdown starts the round on the host
    ASSERT_GT(g->getElapsed(), 0);
    ASSERT_FALSE(g->isRoundOver());
    matchCode->peerGameOver(true, 0.5);
    EXPECT_TRUE(g->isRoundOver());
    EXPECT_TRUE(SingletonState::getInstance()->player1Won);
    const double t = g->getElapsed();
    frames(10);
    EXPECT_DOUBLE_EQ(g->getElapsed(), t);
    tap({inBand(0)});
    EXPECT_EQ(state->receiver.count("sendMoveHero"), 0);
}

// The countdown that opens an online survive round stands on a white ground: at every number of
// lines, the bars of the field behind never cross its digits.
class SurviveCountdownGround : public SurviveOnlineTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(SurviveCountdownGround, NoBarCrossesTheCount)
{
    SurviveModeScene* g = startSurvive(GetParam(), 100);
    LoadingOverlay* overlay = nullptr;
    for (engine::Node* child : g->getChildren())
        if (auto* o = dynamic_cast<LoadingOverlay*>(child))
            overlay = o;
    ASSERT_NE(overlay, nullptr);
    engine::Label* count = nullptr;
    for (engine::Node* child : overlay->getChildren())
        if (auto* label = dynamic_cast<engine::Label*>(child))
            count = label;
    ASSERT_NE(count, nullptr);
    for (const char* shown : {"3", "2", "1", "GO!"}) {
        for (int i = 0; i < 60 && count->getString() != shown; ++i)
            frames(1);
        ASSERT_EQ(count->getString(), shown);
        auto* ground = dynamic_cast<engine::LayerColor*>(overlay->getChildByTag(LoadingOverlay::kCountdownGroundTag));
        ASSERT_NE(ground, nullptr) << shown;
        EXPECT_EQ(ground->getColor(), engine::Color3B::WHITE);
        EXPECT_TRUE(ground->isVisible());
        EXPECT_EQ(ground->getOpacity(), 255) << shown;
        // The ground covers the text whole, under it and over the field.
        const engine::Rect text = game_test::worldBox(count);
        const engine::Rect under = game_test::worldBox(ground);
        EXPECT_LE(under.getMinX(), text.getMinX()) << shown;
        EXPECT_GE(under.getMaxX(), text.getMaxX()) << shown;
        EXPECT_LE(under.getMinY(), text.getMinY()) << shown;
        EXPECT_GE(under.getMaxY(), text.getMaxY()) << shown;
        EXPECT_LT(ground->getLocalZOrder(), count->getLocalZOrder());
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, SurviveCountdownGround, ::testing::Values(2, 3, 4, 5, 6));

TEST_F(SurviveOnlineTest, TheCountdownOverTheFieldLooksRight)
{
    startSurvive(2, 100);
    frames(2);
    EXPECT_TRUE(frameMatches("survive_online_countdown"));
}

} // namespace
