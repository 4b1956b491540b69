#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/2d/Menu.h"
#include "engine/2d/MenuItem.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/2d/text/Label.h"
#include "engine/base/NotificationCenter.h"
#include "engine/base/RefDictionary.h"
#include "engine/base/RefString.h"
#include "engine/base/StringUtils.h"
#include "engine/base/UserDefault.h"
#include "engine/base/FileUtils.h"
#include "engine/platform/IMEDispatcher.h"
#include "engine/base/Graphemes.h"
#include "engine/widgets/EditBoxImplLinux.h"
#include "engine/platform/SDLEventPump.h"
#include "game/online/InvitationOffer.h"
#include "game/online/InvitePicker.h"
#include "game/online/OnlineChooseHeroScene.h"
#include "game/popups/InviteLayer.h"
#include "game/online/SingletonMatchState.h"
#include "game/play/GameScene.h"
#include "game/play/SurviveModeScene.h"
#include "game/popups/LoadingOverlay.h"
#include "game/popups/NameText.h"
#include "game/popups/ShowPopLayer.h"
#include "game/screens/HeroRows.h"
#include "game/screens/TitleMenu.h"
#include "game/state/LocalizedStrings.h"
#include "services/BridgeReceiver.h"
#include "services/net/FakeGameNetwork.h"
#include "services/net/GCHelper.h"
#include "services/net/GameCenter.h"
#include "services/net/MatchRecords.h"
#include "services/net/NetworkBridgeReceiver.h"
#include "services/net/NoGameNetwork.h"
#include "services/net/PastOpponents.h"
#include "tests/game/OnScreenChecks.h"
#include "tests/game/TitleFixture.h"

namespace {

using engine::Point;
using Lobby = OnlineChooseHeroScene;

// A text typed as SDL hands an input method's commit over (slices of at most 31 bytes, between
// whole code points), then Enter.
std::vector<SDL_Event> typedThenEnter(const std::string& text)
{
    std::vector<SDL_Event> events = engine::SDLEventPump::textEvents(text);
    SDL_Event enter{};
    enter.type = SDL_KEYDOWN;
    enter.key.keysym.sym = SDLK_RETURN;
    events.push_back(enter);
    return events;
}

class OnlineChooseHeroTest : public game_test::TitleFixture
{
protected:
    void SetUp() override
    {
        TitleFixture::SetUp();
        defaults()->setStringForKey("OurPlayNameStr", "Me");
        defaults()->setStringForKey("OtherPlayNameStr", "???");
    }

    Lobby* open(int mode)
    {
        SingletonState::getInstance()->mode = mode;
        show(Lobby::createScene());
        lobby = running<Lobby>();
        return lobby;
    }
    engine::UserDefault* defaults() { return engine::UserDefault::getInstance(); }
    std::string text(const char* key) { return LocalizedStrings::getInstance()->getString(key); }
    engine::Node* button(int tag)
    {
        return find<engine::MenuItemLabel>(lobby, [tag](engine::MenuItemLabel* i) { return i->getTag() == tag; });
    }
    // The hero number (1..8) a sprite shows, whichever frame of its cycle is up; 0 for none.
    static int heroShown(engine::Node* node)
    {
        auto* sprite = dynamic_cast<engine::Sprite*>(node);
        engine::SpriteFrameCache* cache = engine::SpriteFrameCache::getInstance();
        for (int number = 1; sprite && number <= 8; ++number)
            for (int i = 0; i < 6; ++i)
                if (sprite->isFrameDisplayed(
                        cache->getSpriteFrameByName(engine::StringUtils::format("role%d_%02d.png", number, i))))
                    return number;
        return 0;
    }
    static std::string nameOf(engine::Node* hero)
    {
        for (engine::Node* child : hero->getChildren())
            if (auto* label = dynamic_cast<engine::Label*>(child))
                return label->getString();
        return "<none>";
    }
    std::vector<int> jumpingHeroes()
    {
        std::vector<int> out;
        for (int b = 1; b <= 8; ++b) {
            engine::Node* hero = lobby->getChildByTag(b);
            if (hero && hero->getActionByTag(HeroRows::kJumpActionTag))
                out.push_back(b);
        }
        return out;
    }
    Point inRow(int k, bool rightHalf)
    {
        const float x = rightHalf ? VisibleRect::right().x - 80 : VisibleRect::left().x + 80;
        return Point(x, lobby->getRowY(k) + 20);
    }
    LoadingOverlay* waitLayer() { return dynamic_cast<LoadingOverlay*>(lobby->getChildByTag(Lobby::kWaitLayerTag)); }

    // START with a hero chosen, and the network's refusal of the sign-in with `reason`; the wait
    // that shows it, or null.
    LoadingOverlay* startRefusedWith(const std::string& reason)
    {
        defaults()->setIntegerForKey("KUserLikeHero", 4);
        open(0);
        tapNode(button(Lobby::START));
        frames(1);
        if (!waitLayer())
            return nullptr;
        engine::__Dictionary* payload = message("1");
        payload->setObject(engine::__String::create(reason), "Reason");
        post("MATCH_GAME_MESSAGE", payload);
        return waitLayer();
    }
    static void post(const char* name, engine::Ref* payload = nullptr)
    {
        engine::__NotificationCenter::getInstance()->postNotification(name, payload);
    }
    static engine::__Dictionary* message(const std::string& kind)
    {
        engine::__Dictionary* payload = engine::__Dictionary::create();
        payload->setObject(engine::__String::create(kind), "MessageType");
        return payload;
    }
    ShowPopLayer* openOffer()
    {
        for (engine::Node* child : director->getRunningScene()->getChildren())
            if (auto* offer = dynamic_cast<ShowPopLayer*>(child))
                return offer;
        return nullptr;
    }
    const std::vector<std::string>& calls() { return state->receiver.calls(); }

    Lobby* lobby = nullptr;
};

TEST_F(OnlineChooseHeroTest, TheTitlesOnlineEntriesOpenTheLobbyInTheirMode)
{
    struct Case
    {
        int entryTag;
        int mode;
        const char* modeKey;
    };
    for (const Case& c : {Case{TitleMenu::CLASSIC_ONLINE, 0, "C-ONLINE"}, Case{TitleMenu::SURVIVE_ONLINE, 100, "S-ONLINE"}}) {
        defaults()->setStringForKey("OtherPlayNameStr", "Someone");
        show(Screens::title());
        auto* title = running<TitleMenu>();
        ASSERT_NE(title, nullptr);
        tapNode(title->mainMenu()->getChildByTag(TitleMenu::ONLINE));
        frames(30);
        ASSERT_NE(title->subMenu(), nullptr);
        tapNode(title->subMenu()->getChildByTag(c.entryTag));
        frames(2);
        lobby = running<Lobby>();
        ASSERT_NE(lobby, nullptr) << c.mode;
        EXPECT_EQ(SingletonState::getInstance()->mode, c.mode);
        const std::vector<std::string> shown = texts(lobby);
        EXPECT_NE(std::find(shown.begin(), shown.end(), text(c.modeKey)), shown.end()) << c.modeKey;
        // The title forgot the last opponent: the panel waits for a new one.
        EXPECT_EQ(nameOf(lobby->getChildByTag(Lobby::kOpponentHeroTag)), "???");
    }
    EXPECT_TRUE(complaints().empty()) << complaints().front();
}

TEST_F(OnlineChooseHeroTest, BeforeAnyMatchThePanelShowsHeroTwoNamedQuestionMarksBesideOurOwn)
{
    defaults()->setIntegerForKey("KUserLikeHero", 5);
    open(0);
    engine::Node* own = lobby->getChildByTag(Lobby::kOwnHeroTag);
    auto* other = dynamic_cast<engine::Sprite*>(lobby->getChildByTag(Lobby::kOpponentHeroTag));
    ASSERT_NE(own, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(heroShown(own), 6);
    EXPECT_EQ(heroShown(other), 2);
    EXPECT_TRUE(other->isFlippedX());
    EXPECT_EQ(nameOf(own), "Me");
    EXPECT_EQ(nameOf(other), "???");
    const float H = VisibleRect::getVisibleRect().size.height;
    EXPECT_FLOAT_EQ(own->getPositionX(), VisibleRect::center().x - 0.08f * H);
    EXPECT_FLOAT_EQ(other->getPositionX(), VisibleRect::center().x + 0.08f * H);
    EXPECT_FLOAT_EQ(other->getPositionY(), VisibleRect::top().y - 0.095f * H);
    // Four rows of heroes, as in survive, and the stored hero jumping.
    ASSERT_EQ(lobby->getRowCount(), 4);
    for (int k = 0; k < 4; ++k) {
        ASSERT_NE(lobby->getChildByTag(4 - k), nullptr);
        ASSERT_NE(lobby->getChildByTag(8 - k), nullptr);
    }
    EXPECT_FLOAT_EQ(lobby->getRowY(4), VisibleRect::top().y);
    EXPECT_EQ(jumpingHeroes(), std::vector<int>{6});
}

TEST_F(OnlineChooseHeroTest, NotSignedInTheOwnHeroIsStillNamed)
{
    defaults()->setStringForKey("OurPlayNameStr", "");
    open(100);
    engine::Node* own = lobby->getChildByTag(Lobby::kOwnHeroTag);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(nameOf(own), "You");
    EXPECT_EQ(nameOf(lobby->getChildByTag(Lobby::kOpponentHeroTag)), "???");
}

TEST_F(OnlineChooseHeroTest, AnOpenHeroUpdatesThePanelAtOnceAndALockedOneOpensTheOfferInstead)
{
    open(100);
    ASSERT_EQ(heroShown(lobby->getChildByTag(Lobby::kOwnHeroTag)), 1);
    tap({inRow(2, true)}); // row 2 from the bottom: heroes 2 and 6
    EXPECT_EQ(defaults()->getIntegerForKey("KUserLikeHero", -1), 5);
    EXPECT_EQ(jumpingHeroes(), std::vector<int>{6});
    engine::Node* panelHero = lobby->getChildByTag(Lobby::kOwnHeroTag);
    EXPECT_EQ(heroShown(panelHero), 6);
    EXPECT_EQ(nameOf(panelHero), "Me");
    engine::Node* one = lobby->getChildByTag(1);
    EXPECT_FLOAT_EQ(one->getPositionY(), lobby->getRowY(3) + one->getContentSize().height / 2);

    tap({inRow(0, false)}); // hero 4: locked until the follow reward
    frames(1);
    ShowPopLayer* offer = openOffer();
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(offer->popType, ShowPopLayer::FOLLOW);
    EXPECT_EQ(defaults()->getIntegerForKey("KUserLikeHero", -1), 5);
    EXPECT_EQ(lobby->getChildByTag(Lobby::kOwnHeroTag), panelHero);
    EXPECT_EQ(heroShown(panelHero), 6);
    EXPECT_EQ(jumpingHeroes(), std::vector<int>{6});
}

TEST_F(OnlineChooseHeroTest, StoredAndReceivedHeroesOutOfRangeAreShownAsTheRoundWillUseThem)
{
    struct Case
    {
        int stored;
        int opponent;
        int ownShown;
        int otherShown;
    };
    for (const Case& c : {Case{11, 99, 8, 8}, Case{-4, -3, 1, 1}, Case{7, 0, 8, 1}}) {
        defaults()->setIntegerForKey("KUserLikeHero", c.stored);
        SingletonState::getInstance()->opponentHero = c.opponent;
        open(0);
        EXPECT_EQ(heroShown(lobby->getChildByTag(Lobby::kOwnHeroTag)), c.ownShown) << c.stored;
        EXPECT_EQ(heroShown(lobby->getChildByTag(Lobby::kOpponentHeroTag)), c.otherShown) << c.opponent;
        // Out of range chooses no row hero, as the single-player choice does.
        if (c.stored < 0 || c.stored > 7) {
            EXPECT_TRUE(jumpingHeroes().empty()) << c.stored;
        }
    }
    EXPECT_TRUE(complaints().empty()) << complaints().front();
}

TEST_F(OnlineChooseHeroTest, StartSearchesUnderTheWaitLayerAndInviteWithoutAGameNetworkSaysSo)
{
    defaults()->setIntegerForKey("KUserLikeHero", 0);
    open(0);
    // No game network to ask who is online: INVITE says so under the wait layer, which its
    // cancel closes.
    tapNode(button(Lobby::INVITE));
    frames(1);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(lobby->getChildByTag(Lobby::kInvitePickerTag), nullptr);
    ASSERT_NE(waitLayer(), nullptr);
    ASSERT_NE(waitLayer()->cancelItem, nullptr);
    EXPECT_EQ(waitLayer()->statusLabel->getString(), text("Online Unavailable"));
    waitLayer()->cancelCallback(nullptr);
    frames(1);
    EXPECT_EQ(waitLayer(), nullptr);
    EXPECT_EQ(state->receiver.count("cancelMatchRequest"), 1);

    state->receiver.clear();
    tapNode(button(Lobby::START));
    frames(1);
    EXPECT_EQ(calls(), std::vector<std::string>{"quicklyFindMatch 2 2"});
    LoadingOverlay* wait = waitLayer();
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(wait->getLocalZOrder(), 10);
    ASSERT_NE(wait->statusLabel, nullptr);
    EXPECT_EQ(wait->statusLabel->getString(), text("Finding players"));
    EXPECT_NE(wait->cancelItem, nullptr);
    // The wait layer takes every tap: neither the rows nor the buttons beneath answer.
    tap({inRow(2, true)});
    tapNode(button(Lobby::START));
    frames(1);
    EXPECT_EQ(defaults()->getIntegerForKey("KUserLikeHero", -1), 0);
    EXPECT_EQ(state->receiver.count("quicklyFindMatch"), 1);
    EXPECT_EQ(running<Lobby>(), lobby);
}

TEST_F(OnlineChooseHeroTest, BackAndTheBackKeyReturnToTheTitleAndTheBackKeyFirstClosesASearch)
{
    open(0);
    tapNode(button(Lobby::BACK));
    frames(2);
    EXPECT_NE(running<TitleMenu>(), nullptr);

    open(100);
    pressBack();
    frames(2);
    EXPECT_NE(running<TitleMenu>(), nullptr);

    // With a search under way the back key cancels it and stays: the lobby would otherwise go
    // while the search runs on and a peer waits for a round nobody starts.
    open(0);
    tapNode(button(Lobby::START));
    frames(1);
    state->receiver.clear();
    pressBack();
    frames(2);
    EXPECT_EQ(running<Lobby>(), lobby);
    EXPECT_EQ(waitLayer(), nullptr);
    EXPECT_EQ(calls(), std::vector<std::string>{"cancelMatchRequest"});
    pressBack();
    frames(2);
    EXPECT_NE(running<TitleMenu>(), nullptr);
}

TEST_F(OnlineChooseHeroTest, MatchMessagesChangeTheWaitLayerByKind)
{
    defaults()->setIntegerForKey("KUserLikeHero", 2);
    struct Case
    {
        const char* kind;
        std::string status; // empty: unchanged
    };
    const std::string finding = text("Finding players");
    const Case cases[] = {
        {"0", text("Not found players")}, {"1", text("Please Login Gamecenter")}, {"2", finding},
        {"4", finding},
        {"10", text("Lobby Opponent Left")},
        {"11", text("Lobby Connection Lost")},
        {"x", text("Not found players")},
    };
    for (const Case& c : cases) {
        open(0);
        tapNode(button(Lobby::START));
        frames(1);
        ASSERT_NE(waitLayer(), nullptr);
        post("MATCH_GAME_MESSAGE", message(c.kind));
        EXPECT_EQ(waitLayer()->statusLabel->getString(), c.status) << c.kind;
    }

    // Players found: the panel shows the opponent's hero and name, then "player ready".
    open(0);
    tapNode(button(Lobby::START));
    frames(1);
    SingletonState::getInstance()->opponentHero = 6;
    defaults()->setStringForKey("OtherPlayNameStr", "Rival");
    post("MATCH_GAME_MESSAGE", message("3"));
    engine::Node* other = lobby->getChildByTag(Lobby::kOpponentHeroTag);
    EXPECT_EQ(heroShown(other), 7);
    EXPECT_EQ(nameOf(other), "Rival");
    EXPECT_EQ(heroShown(lobby->getChildByTag(Lobby::kOwnHeroTag)), 3);
    // No match under it here: the round can start at once, within a second.
    EXPECT_EQ(waitLayer()->statusLabel->getString(), LoadingOverlay::playerReadyText("Rival", 1));
    EXPECT_NE(waitLayer()->statusLabel->getString().find("Rival"), std::string::npos);
    EXPECT_NE(waitLayer()->statusLabel->getString().find('1'), std::string::npos);
}

TEST_F(OnlineChooseHeroTest, TheFoundOpponentIsASilhouetteUntilItsRecordTellsItsHero)
{
    open(0);
    tapNode(button(Lobby::START));
    frames(1);
    defaults()->setStringForKey("OtherPlayNameStr", "bob");
    post("MATCH_GAME_MESSAGE", message("3"));
    engine::Node* other = lobby->getChildByTag(Lobby::kOpponentHeroTag);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(nameOf(other), "bob");
    EXPECT_EQ(other->getColor(), engine::Color3B::BLACK);

    SingletonState::getInstance()->opponentHero = 4; // the record arrives
    post("GET_GAMECENTER_NAME_NOTIFICATION");
    other = lobby->getChildByTag(Lobby::kOpponentHeroTag);
    EXPECT_EQ(heroShown(other), 5);
    EXPECT_EQ(other->getColor(), engine::Color3B::WHITE);
    EXPECT_EQ(nameOf(other), "bob");

}

TEST_F(OnlineChooseHeroTest, AFailedSearchSaysWhyStopsTheSpinnerAndKeepsTheWayBack)
{
    struct Case
    {
        const char* kind;
        const char* key;
    };
    for (const Case& c : {Case{"0", "Not found players"}, Case{"1", "Please Login Gamecenter"}}) {
        SCOPED_TRACE(c.kind);
        open(0);
        tapNode(button(Lobby::START));
        frames(1);
        ASSERT_NE(waitLayer(), nullptr);
        EXPECT_TRUE(waitLayer()->spinner->isVisible());
        post("MATCH_GAME_MESSAGE", message(c.kind));
        EXPECT_EQ(waitLayer()->statusLabel->getString(), text(c.key));
        EXPECT_FALSE(waitLayer()->spinner->isVisible());
        const float turned = waitLayer()->spinner->getRotation();
        frames(30);
        EXPECT_FLOAT_EQ(waitLayer()->spinner->getRotation(), turned) << "the spinner stopped";
        ASSERT_NE(waitLayer()->cancelItem, nullptr);
        EXPECT_TRUE(waitLayer()->cancelItem->isVisible());
        waitLayer()->cancelCallback(waitLayer()->cancelItem);
        EXPECT_EQ(waitLayer(), nullptr);
    }
}

TEST_F(OnlineChooseHeroTest, MatchMessagesWithoutTheWaitLayerChangeNothing)
{
    open(0);
    frames(1);
    engine::Node* other = lobby->getChildByTag(Lobby::kOpponentHeroTag);
    SingletonState::getInstance()->opponentHero = 6;
    defaults()->setStringForKey("OtherPlayNameStr", "Rival");
    for (const char* kind : {"0", "1", "3"})
        post("MATCH_GAME_MESSAGE", message(kind));
    post("MATCH_GAME_MESSAGE", nullptr);
    frames(1);
    EXPECT_EQ(lobby->getChildByTag(Lobby::kOpponentHeroTag), other);
    EXPECT_EQ(nameOf(other), "???");
    EXPECT_EQ(waitLayer(), nullptr);
    // The opponent becoming known is what updates the panel then.
    post("GET_GAMECENTER_NAME_NOTIFICATION");
    EXPECT_EQ(heroShown(lobby->getChildByTag(Lobby::kOpponentHeroTag)), 7);
    EXPECT_EQ(nameOf(lobby->getChildByTag(Lobby::kOpponentHeroTag)), "Rival");
}

TEST_F(OnlineChooseHeroTest, MatchReadyOpensThePlaySceneOfTheModeAndIgnoresOtherModes)
{
    struct Case
    {
        int mode;
        const char* expected; // "classic", "survive" or "lobby"
    };
    for (const Case& c : {Case{0, "classic"}, Case{100, "survive"}, Case{1, "lobby"}, Case{2, "lobby"},
                          Case{3, "lobby"}}) {
        SingletonState::getInstance()->difficulty = 4;
        open(c.mode);
        post("MATCH_READY__NOTIFICATION");
        frames(2);
        const std::string shown = running<Lobby>()                ? "lobby"
                                  : running<SurviveModeScene>()   ? "survive"
                                  : running<GameScene>()          ? "classic"
                                                                  : "other";
        EXPECT_EQ(shown, c.expected) << c.mode;
    }
}

TEST_F(OnlineChooseHeroTest, ADifficultyOutOfRangeAtMatchReadyIsBroughtIntoRange)
{
    struct Case
    {
        int mode;
        int difficulty;
        int played;
    };
    for (const Case& c : {Case{0, 9, 6}, Case{100, -1, 2}, Case{100, 1, 2}, Case{0, 4, 4}, Case{100, 7, 6}}) {
        SingletonState::getInstance()->difficulty = c.difficulty;
        open(c.mode);
        post("MATCH_READY__NOTIFICATION");
        frames(2);
        EXPECT_EQ(SingletonState::getInstance()->difficulty, c.played) << c.difficulty;
        auto* play = running<PlayScene>();
        ASSERT_NE(play, nullptr);
        EXPECT_EQ(play->getLineCount(), c.played) << c.difficulty;
    }
}

TEST_F(OnlineChooseHeroTest, ASecondMatchReadyStartsNoSecondRound)
{
    SingletonState::getInstance()->difficulty = 4;
    open(0);
    post("MATCH_READY__NOTIFICATION");
    // Before the frame that swaps the scenes, a second ready (here as if the mode had changed)
    // must not replace the round the first one made.
    SingletonState::getInstance()->mode = 100;
    post("MATCH_READY__NOTIFICATION");
    frames(2);
    EXPECT_EQ(running<SurviveModeScene>(), nullptr);
    EXPECT_NE(running<GameScene>(), nullptr);
}

TEST_F(OnlineChooseHeroTest, ARewardRebuildsTheLobbyOnlyWhenOneIsPending)
{
    open(0);
    post("GETHERO_CALLBACK_NOTIFICATION");
    frames(40);
    EXPECT_EQ(running<Lobby>(), lobby);

    SingletonState::getInstance()->pendingReward = 2;
    defaults()->setBoolForKey("IS_FOLLOW_US", true);
    post("GETHERO_CALLBACK_NOTIFICATION");
    EXPECT_EQ(SingletonState::getInstance()->pendingReward, -1);
    frames(20);
    EXPECT_EQ(running<Lobby>(), lobby);
    frames(20);
    Lobby* rebuilt = running<Lobby>();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_NE(rebuilt, lobby);
    lobby = rebuilt;
    tap({inRow(0, true)}); // hero 8, open now
    EXPECT_EQ(defaults()->getIntegerForKey("KUserLikeHero", -1), 7);
}

TEST_F(OnlineChooseHeroTest, TheLobbyStopsObservingWhenItGoes)
{
    open(0);
    show(Screens::title());
    ASSERT_NE(running<TitleMenu>(), nullptr);
    frames(2);
    // A freed lobby still observing would crash here (the address sanitizer reports it).
    post("MATCH_GAME_MESSAGE", message("3"));
    post("GET_GAMECENTER_NAME_NOTIFICATION");
    post("GETHERO_CALLBACK_NOTIFICATION");
    post("MATCH_READY__NOTIFICATION");
    frames(2);
    EXPECT_NE(running<TitleMenu>(), nullptr);
}

// The button spacing by language: 0.3 of the width from the centre on a Chinese device, 0.32
// elsewhere.
class OnlineChooseHeroLanguageTest : public OnlineChooseHeroTest, public ::testing::WithParamInterface<const char*>
{
protected:
    OnlineChooseHeroLanguageTest() { language = GetParam(); }
};

TEST_P(OnlineChooseHeroLanguageTest, BackAndStartSitAtTheLanguagesDistanceFromTheCentre)
{
    open(0);
    const float t = std::string(GetParam()) == "zh" ? 0.3f : 0.32f;
    const engine::Size V = VisibleRect::getVisibleRect().size;
    const float cx = VisibleRect::center().x;
    const float y = VisibleRect::top().y - 0.91f * V.height;
    ASSERT_NE(button(Lobby::BACK), nullptr);
    EXPECT_FLOAT_EQ(button(Lobby::BACK)->getPositionX(), cx - t * V.width);
    EXPECT_FLOAT_EQ(button(Lobby::START)->getPositionX(), cx + t * V.width);
    EXPECT_FLOAT_EQ(button(Lobby::INVITE)->getPositionX(), cx);
    for (int tag : {Lobby::BACK, Lobby::START, Lobby::INVITE})
        EXPECT_FLOAT_EQ(button(tag)->getPositionY(), y) << tag;
    auto* back = dynamic_cast<engine::MenuItemLabel*>(button(Lobby::BACK));
    EXPECT_EQ(dynamic_cast<engine::Label*>(back->getLabel())->getString(), text("BACK"));
    EXPECT_TRUE(complaints().empty()) << complaints().front();
}

INSTANTIATE_TEST_SUITE_P(Languages, OnlineChooseHeroLanguageTest, ::testing::Values("en", "zh"));

// The lobby over the match helper and a scripted network, with the peer's records injected.
class OnlineChooseHeroMatchTest : public OnlineChooseHeroTest
{
protected:
    void SetUp() override
    {
        OnlineChooseHeroTest::SetUp();
        FakeGameNetwork::pair(local, peer);
        helper = std::make_unique<GCHelper>(local, matchState, [] { return 1u; });
        helper->setPlayId("local");
        gameCenter = std::make_unique<GameCenter>(local, *helper);
        bridge = std::make_unique<NetworkBridgeReceiver>(*gameCenter, *helper);
        GCHelper::setSharedInstance(helper.get());
        BridgeReceiver::set(bridge.get());
        helper->scheduleUpdates();
    }
    void TearDown() override
    {
        helper->unscheduleUpdates();
        BridgeReceiver::set(&state->receiver);
        GCHelper::setSharedInstance(nullptr);
        OnlineChooseHeroTest::TearDown();
        bridge.reset();
        gameCenter.reset();
        helper.reset();
    }
    // The peer searches too, so the two meet; its own side is played by the test.
    void peerSearches(int mode)
    {
        MatchRequest request;
        request.playerGroup = mode;
        peer.findMatch(request, [](std::shared_ptr<GameMatch>, const NetError&) {});
    }
    // The players this device met before, newest first, as its list keeps them.
    static void metBefore(const std::vector<NetPlayer>& players)
    {
        const std::string dir = engine::FileUtils::getInstance()->getWritablePath();
        std::remove((dir + PastOpponents::kFileName).c_str());
        for (auto it = players.rbegin(); it != players.rend(); ++it)
            ASSERT_TRUE(PastOpponents::remember(dir, *it));
    }
    InvitePicker* picker() { return dynamic_cast<InvitePicker*>(lobby->getChildByTag(Lobby::kInvitePickerTag)); }
    // In the lobby of mode 0, INVITE, and the find box tapped for typing; null when there is none.
    engine::extension::EditBox* focusedFindBox()
    {
        open(0);
        tapNode(button(Lobby::INVITE));
        frames(2);
        engine::extension::EditBox* box = picker() ? picker()->nameBox() : nullptr;
        if (box) {
            tapNode(box);
            frames(1);
        }
        return box;
    }
    // In the lobby of mode 0, INVITE, and the one player met before (online now) chosen from the
    // list.
    void inviteFromTheList(const NetPlayer& player)
    {
        metBefore({player});
        local.setOnlinePlayers({player});
        open(0);
        tapNode(button(Lobby::INVITE));
        frames(2);
        ASSERT_NE(picker(), nullptr);
        tapNode(picker()->rows().at(0).item);
    }
    // Invitations offered as popups over the title, signed in; the caller releases the offer.
    InvitationOffer* offersOverTheTitle()
    {
        auto* offer = new InvitationOffer();
        local.scriptAuthentication({});
        local.authenticateLocalPlayer(nullptr);
        show(TitleMenu::createScene());
        frames(2);
        return offer;
    }
    void fromPeer(std::vector<uint8_t> record)
    {
        ASSERT_NE(local.currentMatch(), nullptr);
        local.currentMatch()->receive(std::move(record), "peer");
    }

    FakeGameNetwork local{"local", "Me"};
    FakeGameNetwork peer{"peer", "Rival"};
    SingletonMatchState matchState;
    std::unique_ptr<GCHelper> helper;
    std::unique_ptr<GameCenter> gameCenter;
    std::unique_ptr<NetworkBridgeReceiver> bridge;
};

TEST_F(OnlineChooseHeroMatchTest, StartFindsAPlayerAndTheReadyMatchOpensTheRound)
{
    SingletonState::getInstance()->difficulty = 2;
    open(0);
    tapNode(button(Lobby::START));
    frames(1);
    ASSERT_NE(waitLayer(), nullptr);
    EXPECT_EQ(local.findMatchCount(), 1);
    EXPECT_EQ(local.lastRequest().playerGroup, 0);
    peerSearches(0);
    frames(3);
    ASSERT_NE(waitLayer(), nullptr);
    EXPECT_EQ(waitLayer()->statusLabel->getString(), LoadingOverlay::playerReadyText("Rival", 2));

    // The peer's election number is larger: this device is the guest and shows the peer's hero.
    fromPeer(MatchRecords::random(0xFFFFFFFFu, 4, 0, 2));
    frames(2);
    EXPECT_FALSE(SingletonState::getInstance()->isPlayer1);
    EXPECT_EQ(heroShown(lobby->getChildByTag(Lobby::kOpponentHeroTag)), 5);
    EXPECT_EQ(nameOf(lobby->getChildByTag(Lobby::kOpponentHeroTag)), "Rival");
    EXPECT_EQ(running<Lobby>(), lobby);

    fromPeer(MatchRecords::gameBegin(6));
    frames(3);
    auto* round = running<GameScene>();
    ASSERT_NE(round, nullptr);
    EXPECT_EQ(round->getLineCount(), 6);
    EXPECT_EQ(SingletonState::getInstance()->mode, 0);
}

// The lobby announces the seconds the round really takes to start: a quick match sends its
// election number 1.2 s after the opponent is found, and a peer that answers at once opens the
// round while the count still runs, on its last second.
TEST_F(OnlineChooseHeroMatchTest, TheReadyCountIsTheTimeTheRoundTakesToOpen)
{
    SingletonState::getInstance()->difficulty = 2;
    open(0);
    tapNode(button(Lobby::START));
    frames(1);
    peerSearches(0);
    int frame = 0;
    while (waitLayer() && waitLayer()->statusLabel->getString().find("is ready") == std::string::npos && frame < 30) {
        frames(1);
        ++frame;
    }
    ASSERT_NE(waitLayer(), nullptr);
    const std::string first = waitLayer()->statusLabel->getString();
    EXPECT_EQ(first, "Rival is ready!\nStarting in 2");
    // The election record: type word 0, then the number.
    auto randomSent = [&] {
        for (const std::vector<uint8_t>& block : local.currentMatch()->sent())
            if (block.size() == MatchRecords::recordSize(kPacketRandom) && block[0] == kPacketRandom && block[1] == 0)
                return true;
        return false;
    };
    int waited = 0;
    while (!randomSent() && waited < 600) {
        frames(1);
        ++waited;
    }
    // 1.2 s: within the announced two seconds, in the last of them.
    EXPECT_GE(waited, 60);
    EXPECT_LE(waited, 120);
    EXPECT_EQ(waitLayer()->statusLabel->getString(), "Rival is ready!\nStarting in 1");
    // The peer (the host here) answers with its number and the round at once.
    fromPeer(MatchRecords::random(0xFFFFFFFFu, 4, 0, 2));
    fromPeer(MatchRecords::gameBegin(4));
    frames(3);
    EXPECT_NE(running<GameScene>(), nullptr) << "the round opens when the count says";
}

TEST_F(OnlineChooseHeroMatchTest, WhileARoundIsStartingNeitherStartNorInviteSearchesAgain)
{
    // The match is made and its round starting before this lobby opens (as after a result).
    SingletonState::getInstance()->mode = 100;
    helper->quicklyFindMatch(2, 2);
    peerSearches(100);
    show(engine::Scene::create());
    frames(3);
    fromPeer(MatchRecords::random(0xFFFFFFFFu, 1, 100, 3));
    frames(2);
    fromPeer(MatchRecords::gameBegin(3));
    frames(2);
    ASSERT_TRUE(helper->isStartPending());
    ASSERT_NE(helper->match(), nullptr);

    open(100);
    const int searches = local.findMatchCount();
    const int matchmakers = local.matchmakerCount();
    tapNode(button(Lobby::START));
    tapNode(button(Lobby::INVITE));
    frames(2);
    EXPECT_EQ(local.findMatchCount(), searches);
    EXPECT_EQ(local.matchmakerCount(), matchmakers);
    EXPECT_EQ(waitLayer(), nullptr);
    EXPECT_NE(helper->match(), nullptr); // the starting match is kept
}

TEST_F(OnlineChooseHeroMatchTest, LeavingTheLobbyCancelsItsSearch)
{
    ASSERT_NO_FATAL_FAILURE(inviteFromTheList({"peer", "Rival"}));
    frames(1);
    ASSERT_TRUE(local.isSearching());
    show(TitleMenu::createScene());
    frames(2);
    EXPECT_FALSE(local.isSearching());
    // A peer searching now finds nobody left over from the lobby.
    peerSearches(0);
    frames(3);
    EXPECT_EQ(helper->match(), nullptr);
}

TEST_F(OnlineChooseHeroMatchTest, AnInvitationIsAPopupAndOnlyYesTakesThePlayerToTheInvitersMode)
{
    InvitationOffer* offer = new InvitationOffer();
    local.scriptAuthentication({});
    local.authenticateLocalPlayer(nullptr);
    SingletonState::getInstance()->mode = 1;
    show(TitleMenu::createScene());
    frames(2);
    MatchRequest request;
    request.playerGroup = 100;
    peer.showMatchmaker(request, [](MatchmakerOutcome, std::shared_ptr<GameMatch>, const NetError&) {});

    // NO: the offer goes and nothing else happens.
    local.receiveInvitationFromPeer();
    frames(2);
    auto* popup = dynamic_cast<InviteLayer*>(director->getRunningScene()->getChildByTag(InvitationOffer::kPopupTag));
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->nameLabel->getString(), "Rival");
    EXPECT_EQ(local.invitationMatchmakerCount(), 0);
    engine::Node* no = engine::Node::create();
    no->setTag(InviteLayer::NO);
    popup->menuCallback(no);
    frames(2);
    EXPECT_NE(running<TitleMenu>(), nullptr);
    EXPECT_FALSE(helper->hasInvitationOffer());
    EXPECT_EQ(local.invitationMatchmakerCount(), 0);
    ASSERT_EQ(local.declines().size(), 1u);
    EXPECT_EQ(local.declines()[0].second, InviteDecline::No) << "the inviter hears a plain NO";

    // YES: the lobby of the inviter's mode, searching under its wait layer.
    local.receiveInvitationFromPeer();
    frames(2);
    popup = dynamic_cast<InviteLayer*>(director->getRunningScene()->getChildByTag(InvitationOffer::kPopupTag));
    ASSERT_NE(popup, nullptr);
    engine::Node* yes = engine::Node::create();
    yes->setTag(InviteLayer::YES);
    popup->menuCallback(yes);
    frames(3);
    lobby = running<Lobby>();
    ASSERT_NE(lobby, nullptr);
    EXPECT_EQ(SingletonState::getInstance()->mode, 100);
    EXPECT_EQ(local.invitationMatchmakerCount(), 1);
    EXPECT_NE(waitLayer(), nullptr);
    offer->release();
}

TEST_F(OnlineChooseHeroMatchTest, AnOfferLeftUnansweredGoesAwayByItself)
{
    InvitationOffer* offer = offersOverTheTitle();
    helper->setInvitationAnswerSeconds(2);
    local.receiveInvitationFromPeer();
    frames(2);
    ASSERT_NE(director->getRunningScene()->getChildByTag(InvitationOffer::kPopupTag), nullptr);
    frames(60);
    ASSERT_NE(director->getRunningScene()->getChildByTag(InvitationOffer::kPopupTag), nullptr);
    frames(70);
    EXPECT_EQ(director->getRunningScene()->getChildByTag(InvitationOffer::kPopupTag), nullptr);
    EXPECT_FALSE(helper->hasInvitationOffer());
    ASSERT_EQ(local.declines().size(), 1u);
    EXPECT_EQ(local.declines()[0].second, InviteDecline::NoAnswer);
    EXPECT_NE(running<TitleMenu>(), nullptr) << "the screen under it stays";
    offer->release();
}

// The inviter calls its invitation off (and may invite again at once): the offer leaves the
// invited player's screen then, not when its own time runs out, and a new one shows alone.
TEST_F(OnlineChooseHeroMatchTest, AnOfferCalledOffByItsInviterGoesAtOnceAndTheNextOneShows)
{
    InvitationOffer* offer = offersOverTheTitle();
    local.receiveInvitationFromPeer();
    frames(2);
    ASSERT_NE(director->getRunningScene()->getChildByTag(InvitationOffer::kPopupTag), nullptr);
    local.withdrawInvitationOfPeer();
    frames(1);
    EXPECT_EQ(director->getRunningScene()->getChildByTag(InvitationOffer::kPopupTag), nullptr);
    EXPECT_FALSE(helper->hasInvitationOffer());
    EXPECT_TRUE(local.declines().empty()) << "nobody waits for an answer to it";
    local.receiveInvitationFromPeer();
    frames(2);
    EXPECT_NE(director->getRunningScene()->getChildByTag(InvitationOffer::kPopupTag), nullptr);
    EXPECT_TRUE(helper->hasInvitationOffer());
    EXPECT_TRUE(local.declines().empty()) << "the new one is offered, not turned down by the game";
    offer->release();
}

TEST_F(OnlineChooseHeroMatchTest, AnInvitationOverARunningRoundIsNotShownAndItsInviterHearsThePlayerIsPlaying)
{
    InvitationOffer* offer = new InvitationOffer();
    local.scriptAuthentication({});
    local.authenticateLocalPlayer(nullptr);
    SingletonState::getInstance()->mode = 1;
    SingletonState::getInstance()->difficulty = 2;
    show(GameScene::createScene());
    frames(2);
    ASSERT_NE(running<GameScene>(), nullptr);
    local.receiveInvitationFromPeer();
    frames(2);
    EXPECT_EQ(director->getRunningScene()->getChildByTag(InvitationOffer::kPopupTag), nullptr);
    EXPECT_FALSE(helper->hasInvitationOffer());
    ASSERT_EQ(local.declines().size(), 1u);
    EXPECT_EQ(local.declines()[0].second, InviteDecline::Playing);
    offer->release();
}

TEST_F(OnlineChooseHeroMatchTest, AFloodOfBlocksCostsABoundedWorkAFrameAndEndsTheFloodersMatch)
{
    SingletonState::getInstance()->difficulty = 4;
    open(0);
    tapNode(button(Lobby::START));
    peerSearches(0);
    frames(3);
    fromPeer(MatchRecords::random(0xFFFFFFFFu, 1, 0, 4)); // the peer hosts
    frames(2);
    fromPeer(MatchRecords::gameBegin(4));
    frames(3);
    auto* round = running<GameScene>();
    ASSERT_NE(round, nullptr);
    fromPeer(MatchRecords::gameStart());
    frames(2);
    auto blocks = [round] {
        size_t n = 0;
        for (int k = 0; k < round->getLineCount(); ++k)
            n += round->getBlocks(k).size();
        return n;
    };
    const size_t quiet = blocks();
    for (int i = 0; i < 20000; ++i)
        fromPeer(MatchRecords::newBlock(900, 500, 40, 40, 2 + i % 2));
    frames(1);
    // Each received block is filed on two lines: at most a frame's share of records came in.
    EXPECT_LE(blocks() - quiet, 2u * GCHelper::kRecordsPerFrame);
    EXPECT_EQ(helper->match(), nullptr) << "the flooder's match is over";
    frames(120);
    EXPECT_LE(blocks(), quiet + 2u * GCHelper::kRecordsPerFrame);
    EXPECT_NE(round->getChildByTag(998), nullptr) << "the flooder left: the result shows";
    EXPECT_TRUE(SingletonState::getInstance()->player1Won == SingletonState::getInstance()->isPlayer1);
}

TEST_F(OnlineChooseHeroMatchTest, AReadyWithNoRoundStartingAtTheMatchIsIgnored)
{
    SingletonState::getInstance()->difficulty = 4;
    open(0);
    ASSERT_FALSE(helper->isStartPending());
    post("MATCH_READY__NOTIFICATION");
    frames(2);
    EXPECT_EQ(running<Lobby>(), lobby);
}

// The list INVITE opens, case by case: who is online among the players met before, and what a
// search by name finds.
TEST_F(OnlineChooseHeroMatchTest, TheInviteListMarksWhoIsOnlineAndFindsOnlyAnotherSignedInPlayerByExactName)
{
    metBefore({{"peer", "Rival"}, {"gone", "Gone"}, {"wang", "王芳"}});
    local.setOnlinePlayers({{"peer", "Rival"}, {"wang", "王芳"}, {"zed", "Zed"}, {"li", "李雷"}, {"me2", "Me"}});
    open(0);
    tapNode(button(Lobby::INVITE));
    ASSERT_NE(picker(), nullptr);
    // Until the network answers nobody can be chosen.
    for (const InvitePicker::Row& row : picker()->rows())
        EXPECT_FALSE(row.item->isEnabled()) << row.player.alias;
    frames(2);
    EXPECT_EQ(local.presenceQueryCount(), 1);

    struct Listed
    {
        const char* name;
        bool online;
    };
    const Listed listed[] = {{"Rival", true}, {"Gone", false}, {"王芳", true}};
    const float W = VisibleRect::getVisibleRect().size.width;
    ASSERT_EQ(picker()->rows().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const InvitePicker::Row& row = picker()->rows()[i];
        SCOPED_TRACE(listed[i].name);
        EXPECT_EQ(row.name->getString(), listed[i].name);
        EXPECT_EQ(row.status->getString(), text(listed[i].online ? "Online" : "Offline"));
        EXPECT_EQ(row.item->isEnabled(), listed[i].online);
        EXPECT_EQ(row.item->getTag(), InvitePicker::kFirstRowTag + static_cast<int>(i));
        // Name and mark stay inside the row, apart.
        const engine::Rect name = row.name->getBoundingBox();
        const engine::Rect mark = row.status->getBoundingBox();
        EXPECT_GT(name.getMinX(), 0);
        EXPECT_LT(name.getMaxX(), mark.getMinX());
        EXPECT_LT(mark.getMaxX(), row.item->getContentSize().width);
    }
    // An offline player cannot be chosen.
    tapNode(picker()->rows()[1].item);
    frames(1);
    ASSERT_NE(picker(), nullptr);
    EXPECT_EQ(local.matchmakerCount(), 0);

    struct Search
    {
        std::string typed;
        std::string foundId; // empty: nobody
        std::string says;    // the result line when nobody was found
    };
    const std::string longName(100, 'x');
    const std::string notFound = text("Invite Not Found");
    auto named = [&](const std::string& name) {
        std::string t = notFound;
        t.replace(t.find("%s"), 2, name);
        return t;
    };
    // The answer's lines.
    const engine::Size room = picker()->resultLabel()->getDimensions();
    const Search searches[] = {
        {"Zed", "zed", ""},
        {"zed", "", named("zed")},            // exact: case counts
        {"Nobody", "", named("Nobody")},
        {"Me", "", text("Invite Own Name")}, // one's own name, even when another has taken it
        // Fitted to the line as every name is.
        {longName, "", NameText::withName(notFound, longName, 30, room.width, room.height)},
        {"李雷", "li", ""},
        {"Gone", "", named("Gone")},          // known, but not signed in
    };
    for (const Search& search : searches) {
        SCOPED_TRACE(search.typed);
        picker()->findByName(search.typed);
        frames(2);
        if (!search.foundId.empty()) {
            ASSERT_NE(picker()->found().item, nullptr);
            EXPECT_EQ(picker()->found().player.playerId, search.foundId);
            EXPECT_EQ(picker()->found().name->getString(), search.typed);
            EXPECT_TRUE(picker()->found().item->isEnabled());
            EXPECT_EQ(picker()->found().item->getTag(), InvitePicker::kFoundTag);
            EXPECT_EQ(picker()->resultLabel()->getString(), "");
        } else {
            EXPECT_EQ(picker()->found().item, nullptr);
            EXPECT_EQ(picker()->resultLabel()->getString(), search.says);
            const engine::Rect box = picker()->resultLabel()->getBoundingBox();
            EXPECT_GE(box.getMinX(), 0);
            EXPECT_LE(box.getMaxX(), W) << "the line stays on the page";
        }
    }
    // The network could not be asked: the list says so.
    local.scriptPresenceError(NetError{NetError::kFailed, "down"});
    picker()->findByName("Zed");
    frames(2);
    EXPECT_EQ(picker()->resultLabel()->getString(), text("Invite Unavailable"));
    EXPECT_EQ(picker()->found().item, nullptr);
    EXPECT_TRUE(complaints().empty()) << complaints().front();
}

// Every alias the network takes can be typed whole into "Find a player by name", however the
// platform slices the typing (SDL hands a long commit over in pieces of at most 31 bytes), and
// Return finds its player.
TEST_F(OnlineChooseHeroMatchTest, TheNameBoxTakesEveryAliasTheNetworkTakes)
{
    const std::vector<NetPlayer> longest = {
        {"max", "Maximilian Alexander Longname Maximilian Alexander Longname Maxi"},
        // 20 Chinese characters and four letters: 64 bytes.
        {"zhang", "\xE4\xB8\x80\xE4\xB8\xAA\xE5\xBE\x88\xE9\x95\xBF\xE5\xBE\x88\xE9\x95\xBF\xE7\x9A\x84"
                  "\xE7\x8E\xA9\xE5\xAE\xB6\xE5\x90\x8D\xE5\xAD\x97\xE5\x95\x8A\xE7\x9C\x9F\xE7\x9A\x84"
                  "\xE9\x9D\x9E\xE5\xB8\xB8\xE9\x9D\x9E\xE5\xB8\xB8\xE9\x95\xBF\xE5\x93\xA6" "abcd"},
    };
    local.setOnlinePlayers(longest);
    open(0);
    tapNode(button(Lobby::INVITE));
    frames(2);
    ASSERT_NE(picker(), nullptr);
    engine::SDLEventPump pump(view, nullptr);
    for (const NetPlayer& player : longest) {
        SCOPED_TRACE(player.alias);
        ASSERT_EQ(player.alias.size(), NetPlayer::kMaxAliasBytes);
        engine::extension::EditBox* box = picker()->nameBox();
        ASSERT_NE(box, nullptr);
        box->setText("");
        tapNode(box);
        frames(1);
        pump.handleEvents(typedThenEnter(player.alias));
        frames(2);
        EXPECT_EQ(box->getText(), player.alias);
        ASSERT_NE(picker()->found().item, nullptr);
        EXPECT_EQ(picker()->found().player.playerId, player.playerId);
    }
    EXPECT_TRUE(complaints().empty()) << complaints().front();
}

// A long name typed into the find box and searched for: the box shows the longest start of it
// that fits, cut between whole characters (a family emoji kept whole or left out), with an
// ellipsis, on one line inside the box.
TEST_F(OnlineChooseHeroMatchTest, ALongTypedNameShowsItsLongestFittingStartInTheBox)
{
    const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const std::string typed = "Zo\xC3\xAB " + family + family + " \xE7\x8E\x8B\xE8\x8A\xB3 Longname " + family + " Maxi";
    engine::extension::EditBox* box = focusedFindBox();
    ASSERT_NE(box, nullptr);
    engine::SDLEventPump pump(view, nullptr);
    pump.handleEvents(typedThenEnter(typed));
    frames(2);
    EXPECT_EQ(box->getText(), typed);
    auto* impl = static_cast<engine::extension::EditBoxImplLinux*>(box->getImpl());
    auto* label = dynamic_cast<engine::Label*>(impl->getLabel());
    ASSERT_NE(label, nullptr);
    const std::string shown = label->getString();
    const std::string ellipsis = "\xE2\x80\xA6";
    ASSERT_GT(shown.size(), ellipsis.size());
    EXPECT_EQ(shown.substr(shown.size() - ellipsis.size()), ellipsis);
    const std::string kept = shown.substr(0, shown.size() - ellipsis.size());
    ASSERT_EQ(typed.compare(0, kept.size(), kept), 0);
    const std::vector<size_t> ends = engine::Graphemes::ends(typed);
    const auto at = std::find(ends.begin(), ends.end(), kept.size());
    ASSERT_NE(at, ends.end()) << "cut inside a character";
    // One line inside the box, and one more whole character would not have fitted.
    const float room = box->getContentSize().width - 2 * engine::extension::EditBoxImplLinux::kTextInset;
    EXPECT_LE(label->getContentSize().width, room);
    EXPECT_LT(label->getContentSize().height, 1.5f * label->getSystemFontSize() + 4);
    size_t next = *(at + 1);
    if (typed[kept.size()] == ' ')
        next = *(at + 2);
    label->setString(typed.substr(0, next) + ellipsis);
    EXPECT_GT(label->getContentSize().width, room);
    label->setString(shown);
    frames(1);
    EXPECT_TRUE(frameMatches("invite_find_long_name"));
    EXPECT_TRUE(complaints().empty()) << complaints().front();
}

TEST_F(OnlineChooseHeroMatchTest, ChoosingAPlayerInvitesItOnceUnderTheWaitLayerWithItsName)
{
    metBefore({{"peer", "Rival"}});
    local.setOnlinePlayers({{"peer", "Rival"}});
    open(0);
    tapNode(button(Lobby::INVITE));
    tapNode(button(Lobby::INVITE)); // the list is up once
    frames(2);
    ASSERT_NE(picker(), nullptr);
    const Point row = centreOf(picker()->rows().at(0).item);
    tap({row});
    tap({row}); // a second tap where the row was
    frames(1);
    EXPECT_EQ(picker(), nullptr);
    EXPECT_EQ(local.matchmakerCount(), 1);
    EXPECT_EQ(local.lastRequest().playersToInvite, std::vector<std::string>{"peer"});
    ASSERT_NE(waitLayer(), nullptr);
    std::string waiting = text("Inviting");
    waiting.replace(waiting.find("%s"), 2, "Rival");
    EXPECT_EQ(waitLayer()->statusLabel->getString(), waiting);
    EXPECT_NE(waitLayer()->cancelItem, nullptr);
    // While it waits, INVITE (under the wait layer) sends nothing more.
    tapNode(button(Lobby::INVITE));
    frames(1);
    EXPECT_EQ(picker(), nullptr);
    EXPECT_EQ(local.matchmakerCount(), 1);

    // The cancel withdraws it; then the player can invite again, by name this time.
    waitLayer()->cancelCallback(nullptr);
    frames(1);
    EXPECT_FALSE(local.isSearching());
    tapNode(button(Lobby::INVITE));
    frames(2);
    ASSERT_NE(picker(), nullptr);
    picker()->findByName("Rival");
    frames(2);
    // Found by name, the player met before keeps its one row.
    EXPECT_EQ(picker()->found().item, nullptr);
    ASSERT_EQ(picker()->rows().size(), 1u);
    tapNode(picker()->rows().at(0).item);
    frames(1);
    EXPECT_EQ(local.matchmakerCount(), 2);
    EXPECT_EQ(local.lastRequest().playersToInvite, std::vector<std::string>{"peer"});

    // The invitee takes it: the match is made and the round begins as after START.
    peer.showMatchmakerForInvitation(MatchInvitation{1, "local", "Me", 0},
                                     [](MatchmakerOutcome, std::shared_ptr<GameMatch>, const NetError&) {});
    frames(3);
    ASSERT_NE(helper->match(), nullptr);
    // An invited player sends its number at once: the round opens within a second.
    EXPECT_EQ(waitLayer()->statusLabel->getString(), LoadingOverlay::playerReadyText("Rival", 1));
}

TEST_F(OnlineChooseHeroMatchTest, BackClosesTheInviteListWithNoInvitation)
{
    open(0);
    tapNode(button(Lobby::INVITE));
    frames(2);
    ASSERT_NE(picker(), nullptr);
    EXPECT_EQ(local.presenceQueryCount(), 0) << "nobody to ask about";
    auto* back = find<engine::MenuItemLabel>(picker(), [](engine::MenuItemLabel* i) { return i->getTag() == InvitePicker::BACK; });
    tapNode(back);
    frames(1);
    EXPECT_EQ(picker(), nullptr);
    EXPECT_EQ(waitLayer(), nullptr);
    EXPECT_EQ(local.matchmakerCount(), 0);
    EXPECT_EQ(running<Lobby>(), lobby);
    // The back key closes the list first, and only then leaves the lobby.
    tapNode(button(Lobby::INVITE));
    frames(2);
    ASSERT_NE(picker(), nullptr);
    pressBack();
    frames(2);
    EXPECT_EQ(picker(), nullptr);
    EXPECT_EQ(running<Lobby>(), lobby);
}

TEST_F(OnlineChooseHeroMatchTest, TheOfferSaysWhetherTheInviterWasMetBeforeByIdNotByName)
{
    InvitationOffer* offer = offersOverTheTitle();
    auto offered = [&]() -> InviteLayer* {
        // One offer at a time: the one shown before is answered NO first.
        helper->declineInvitation();
        director->getRunningScene()->removeChildByTag(InvitationOffer::kPopupTag);
        local.receiveInvitationFromPeer();
        frames(2);
        return dynamic_cast<InviteLayer*>(director->getRunningScene()->getChildByTag(InvitationOffer::kPopupTag));
    };
    // Another player once used the same name: the inviter is still new.
    metBefore({{"someone-else", "Rival"}});
    InviteLayer* popup = offered();
    ASSERT_NE(popup, nullptr);
    ASSERT_NE(popup->acquaintanceLabel, nullptr);
    EXPECT_EQ(popup->acquaintanceLabel->getString(), text("Invite New"));
    metBefore({{"gone", "Gone"}, {"peer", "Rival"}});
    popup = offered();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->acquaintanceLabel->getString(), text("Invite Known"));
    // Three lines, one under the other, all above YES.
    const float nameBottom = popup->nameLabel->getBoundingBox().getMinY();
    const engine::Rect known = popup->acquaintanceLabel->getBoundingBox();
    const float modeTop = popup->modeLabel->getBoundingBox().getMaxY();
    EXPECT_LT(known.getMaxY(), nameBottom);
    EXPECT_LT(modeTop, known.getMinY());
    offer->release();
}

// The invite list and the wait for the chosen player, as a player sees them, in both languages.
// Every wait of the lobby ends within a bound, saying why, with its cancel the way back to a
// lobby that searches again.
enum class WaitBegins
{
    Start,              // START, and the peer is found
    AcceptedInvitation, // YES to the peer's invitation, and the match is made
    Invite,             // INVITE of the peer from the list
    AcceptGone,         // YES to an invitation whose inviter has gone
};
enum class DuringWait
{
    Nothing,
    PeerLeaves,
    PeerSilent,
    OwnLinkBreaks,
    NoBroker,
    Declined,         // the invited player says NO
    InviteePlaying,   // the invited player is in a round
    InviteeOfferGone, // the invited player's offer ran out
    InviteeBusy,      // the invited player's game had another offer up
    InvitedTooOften,  // the broker refused the invitation: that player was invited too often
    InvitationGone,
};
struct LobbyWaitRow
{
    const char* name;
    WaitBegins begins;
    DuringWait during;
    float withinSeconds;
    const char* shownKey;
};

class LobbyWaitEndsTest : public OnlineChooseHeroMatchTest, public ::testing::WithParamInterface<LobbyWaitRow>
{
protected:
    void beginWait(WaitBegins begins)
    {
        switch (begins) {
        case WaitBegins::Start:
            open(0);
            tapNode(button(Lobby::START));
            frames(1);
            peerSearches(0);
            frames(3);
            return;
        case WaitBegins::AcceptedInvitation:
        case WaitBegins::AcceptGone: {
            local.scriptAuthentication({});
            local.authenticateLocalPlayer(nullptr);
            MatchRequest request;
            request.playerGroup = 0;
            peer.showMatchmaker(request, [](MatchmakerOutcome, std::shared_ptr<GameMatch>, const NetError&) {});
            local.receiveInvitationFromPeer();
            show(TitleMenu::createScene());
            frames(2);
            ASSERT_TRUE(helper->hasInvitationOffer());
            if (begins == WaitBegins::AcceptGone)
                local.scriptMatchmaker(MatchmakerOutcome::Failed,
                                       NetError{NetError::kFailed, "the invitation is no longer open"});
            SingletonState::getInstance()->mode = 0;
            show(Lobby::createSceneForInvitation());
            frames(3);
            lobby = running<Lobby>();
            return;
        }
        case WaitBegins::Invite:
            ASSERT_NO_FATAL_FAILURE(inviteFromTheList({"peer", "Rival"}));
            return;
        }
    }
    void happen(DuringWait during)
    {
        switch (during) {
        case DuringWait::Nothing:
        case DuringWait::InvitationGone:
            return;
        case DuringWait::PeerLeaves:
            ASSERT_NE(local.currentMatch(), nullptr);
            local.currentMatch()->dropPeer();
            return;
        case DuringWait::PeerSilent:
            // As the broker reports a partner gone silent.
            ASSERT_NE(local.currentMatch(), nullptr);
            helper->matchPlayerWentSilent(*local.currentMatch(), "peer", 10.0);
            return;
        case DuringWait::OwnLinkBreaks:
            ASSERT_NE(local.currentMatch(), nullptr);
            local.currentMatch()->failMatch(NetError{NetError::kConnectionLost, "the broker stopped answering"});
            return;
        case DuringWait::NoBroker:
        case DuringWait::Declined:
        case DuringWait::InviteePlaying:
        case DuringWait::InviteeOfferGone:
        case DuringWait::InviteeBusy:
        case DuringWait::InvitedTooOften:
            return; // scripted before the INVITE
        }
    }
};

TEST_P(LobbyWaitEndsTest, TheWaitEndsWithItsReasonAndTheLobbyIsUsableAgain)
{
    const LobbyWaitRow& row = GetParam();
    if (row.during == DuringWait::NoBroker)
        local.scriptMatchmaker(MatchmakerOutcome::Failed, NetError{NetError::kNotAuthenticated, "no broker"});
    if (row.during == DuringWait::Declined)
        local.scriptMatchmaker(MatchmakerOutcome::Failed, NetError{NetError::kDeclined, "the invited player declined"});
    if (row.during == DuringWait::InviteePlaying)
        local.scriptMatchmaker(MatchmakerOutcome::Failed, NetError{NetError::kPlaying, "the invited player is playing"});
    if (row.during == DuringWait::InviteeOfferGone)
        local.scriptMatchmaker(MatchmakerOutcome::Failed, NetError{NetError::kNoAnswer, "no answer"});
    if (row.during == DuringWait::InviteeBusy)
        local.scriptMatchmaker(MatchmakerOutcome::Failed, NetError{NetError::kBusy, "another offer is up"});
    if (row.during == DuringWait::InvitedTooOften)
        local.scriptMatchmaker(MatchmakerOutcome::Failed,
                               NetError{NetError::kTooOften, "this player was invited too often"});
    beginWait(row.begins);
    ASSERT_NE(lobby, nullptr);
    ASSERT_NE(waitLayer(), nullptr);
    ASSERT_NE(waitLayer()->spinner, nullptr);
    if (row.begins == WaitBegins::Start || row.begins == WaitBegins::AcceptedInvitation) {
        frames(1);
        ASSERT_NE(waitLayer(), nullptr);
        ASSERT_EQ(waitLayer()->statusLabel->getString(),
                  LoadingOverlay::playerReadyText("Rival", row.begins == WaitBegins::Start ? 2 : 1));
    }
    happen(row.during);
    frames(static_cast<int>(row.withinSeconds * 60));

    ASSERT_NE(waitLayer(), nullptr);
    // The invited player's answers name it ("Rival", chosen from the list).
    std::string shown = text(row.shownKey);
    if (const size_t at = shown.find("%s"); at != std::string::npos)
        shown.replace(at, 2, "Rival");
    EXPECT_EQ(waitLayer()->statusLabel->getString(), shown);
    EXPECT_FALSE(waitLayer()->spinner->isVisible());
    EXPECT_EQ(helper->match(), nullptr) << "the match of the ended wait is gone";

    // The way back: cancel closes the wait, and START searches afresh.
    ASSERT_NE(waitLayer()->cancelItem, nullptr);
    tapNode(waitLayer()->cancelItem);
    frames(1);
    EXPECT_EQ(waitLayer(), nullptr);
    const int searches = local.findMatchCount();
    tapNode(button(Lobby::START));
    frames(1);
    EXPECT_EQ(local.findMatchCount(), searches + 1);
    EXPECT_NE(waitLayer(), nullptr);
}

// The count is 6 s; a peer that never starts the round is given 5 s more.
const LobbyWaitRow kLobbyWaitRows[] = {
    {"OpponentLeavesWhileMatching", WaitBegins::Start, DuringWait::PeerLeaves, 1, "Lobby Opponent Left"},
    {"OpponentGoesSilentWhileMatching", WaitBegins::Start, DuringWait::PeerSilent, 1, "Lobby Opponent Left"},
    {"OwnLinkBreaksWhileMatching", WaitBegins::Start, DuringWait::OwnLinkBreaks, 1, "Lobby Connection Lost"},
    {"FoundOpponentNeverStarts", WaitBegins::Start, DuringWait::Nothing, 12, "Lobby No Answer"},
    {"AcceptedInviterNeverAnswers", WaitBegins::AcceptedInvitation, DuringWait::Nothing, 12, "Lobby No Answer"},
    {"AcceptedInviterLeaves", WaitBegins::AcceptedInvitation, DuringWait::PeerLeaves, 1, "Lobby Opponent Left"},
    {"InviteWithNoBroker", WaitBegins::Invite, DuringWait::NoBroker, 1, "Please Login Gamecenter"},
    {"InviteDeclined", WaitBegins::Invite, DuringWait::Declined, 1, "Invite Declined"},
    {"InviteeIsPlaying", WaitBegins::Invite, DuringWait::InviteePlaying, 1, "Invite Playing"},
    {"InviteesOfferRanOut", WaitBegins::Invite, DuringWait::InviteeOfferGone, 1, "Invite No Answer"},
    {"InviteesGameHadAnotherOfferUp", WaitBegins::Invite, DuringWait::InviteeBusy, 1, "Invite Busy"},
    {"InvitedTooOften", WaitBegins::Invite, DuringWait::InvitedTooOften, 1, "Invite Too Often"},
    // The invitation waits 30 s for its answer.
    {"InviteNeverAnswered", WaitBegins::Invite, DuringWait::Nothing, 31, "Invite No Answer"},
    {"AcceptedInvitationGone", WaitBegins::AcceptGone, DuringWait::InvitationGone, 1, "Not found players"},
};

INSTANTIATE_TEST_SUITE_P(Rows, LobbyWaitEndsTest, ::testing::ValuesIn(kLobbyWaitRows),
                         [](const ::testing::TestParamInfo<LobbyWaitRow>& info) { return std::string(info.param.name); });

// An invited player whose alias shows nothing is named "Player" in the answer, as everywhere,
// rather than the answer being taken for a search that found nobody.
struct BlankAnswer
{
    const char* language;
    const char* alias;
    int errorCode;
    const char* shown;
};

class BlankAliasAnswerTest : public OnlineChooseHeroMatchTest, public ::testing::WithParamInterface<BlankAnswer>
{
protected:
    BlankAliasAnswerTest() { language = GetParam().language; }
};

TEST_P(BlankAliasAnswerTest, TheAnswerNamesThePlayerAsPlayer)
{
    local.scriptMatchmaker(MatchmakerOutcome::Failed, NetError{GetParam().errorCode, "answer"});
    ASSERT_NO_FATAL_FAILURE(inviteFromTheList({"blank", GetParam().alias}));
    frames(2);
    ASSERT_NE(waitLayer(), nullptr);
    EXPECT_EQ(waitLayer()->statusLabel->getString(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Answers, BlankAliasAnswerTest,
                         ::testing::Values(BlankAnswer{"en", "", NetError::kDeclined, "Player declined"},
                                           BlankAnswer{"en", "   ", NetError::kNoAnswer, "Player did not answer"},
                                           BlankAnswer{"zh", "", NetError::kDeclined, "玩家拒绝了邀请"}),
                         [](const ::testing::TestParamInfo<BlankAnswer>& info) {
                             return std::string(info.param.language) + "_" + std::to_string(info.param.errorCode);
                         });

class InviteScreensTest : public OnlineChooseHeroMatchTest, public ::testing::WithParamInterface<const char*>
{
protected:
    InviteScreensTest() { language = GetParam(); }
    std::string suffix() const { return std::string(GetParam()) == "zh" ? "_cn" : ""; }
};

TEST_P(InviteScreensTest, TheInviteListAndTheWaitLookAsCommitted)
{
    defaults()->setIntegerForKey("KUserLikeHero", 4);
    metBefore({{"peer", "Rival"},
               {"gone", "Gone"},
               {"wang", "王芳"},
               {"long", "A rather long player name that goes on and on"},
               {"p5", "Zed"},
               {"p6", "Ann"},
               {"p7", "never shown"}});
    local.setOnlinePlayers({{"peer", "Rival"}, {"wang", "王芳"}, {"p6", "Ann"}, {"li", "李雷"}});
    open(0);
    tapNode(button(Lobby::INVITE));
    frames(2);
    ASSERT_NE(picker(), nullptr);
    EXPECT_EQ(picker()->rows().size(), InvitePicker::kMaxRows);
    picker()->findByName("Nobody by this name");
    frames(2);
    EXPECT_TRUE(frameMatches("invite_list" + suffix()));
    tapNode(picker()->rows().at(0).item);
    frames(7);
    EXPECT_TRUE(frameMatches("invite_wait" + suffix()));
    EXPECT_TRUE(complaints().empty()) << complaints().front();
}

INSTANTIATE_TEST_SUITE_P(Languages, InviteScreensTest, ::testing::Values("en", "zh"));

// The wait once the invited player's answer is in, in both languages: a short name, the longest
// name the list shows, and a Chinese one.
struct InviteAnswerShot
{
    const char* language;
    const char* reference;
    int errorCode;
    NetPlayer invited;
    int width = 680;
    int height = 1136;
};

class InviteAnswerScreensTest : public OnlineChooseHeroMatchTest, public ::testing::WithParamInterface<InviteAnswerShot>
{
protected:
    InviteAnswerScreensTest()
    {
        language = GetParam().language;
        windowWidth = GetParam().width;
        windowHeight = GetParam().height;
    }
};

TEST_P(InviteAnswerScreensTest, TheAnswerOnTheWaitLooksAsCommitted)
{
    const InviteAnswerShot& shot = GetParam();
    defaults()->setIntegerForKey("KUserLikeHero", 4);
    local.scriptMatchmaker(MatchmakerOutcome::Failed, NetError{shot.errorCode, "answer"});
    ASSERT_NO_FATAL_FAILURE(inviteFromTheList(shot.invited));
    frames(7);
    ASSERT_NE(waitLayer(), nullptr);
    EXPECT_FALSE(waitLayer()->spinner->isVisible()) << "the wait is over";
    const char* key = shot.errorCode == NetError::kDeclined   ? "Invite Declined"
                      : shot.errorCode == NetError::kPlaying  ? "Invite Playing"
                      : shot.errorCode == NetError::kBusy     ? "Invite Busy"
                      : shot.errorCode == NetError::kTooOften ? "Invite Too Often"
                                                              : "Invite No Answer";
    EXPECT_EQ(waitLayer()->statusLabel->getString(), waitLayer()->statusWithName(key, shot.invited.alias));
    EXPECT_TRUE(frameMatches(shot.reference));
    EXPECT_TRUE(complaints().empty()) << complaints().front();
}

const NetPlayer kShortName{"peer", "Rival"};
const NetPlayer kLongName{"long", "A rather long player name that goes on and on"};
const NetPlayer kChineseName{"wang", "王芳"};
// The longest alias the network takes, and one of emoji among words.
const NetPlayer k64ByteName{"max", "Maximilian Alexander Longname Maximilian Alexander Longname Maxi"};
const NetPlayer kEmojiName{"fam", "Fam \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 "
                                  "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD \xF0\x9F\x87\xA8\xF0\x9F\x87\xB3 \xE7\x8E\x8B\xE8\x8A\xB3"};
// Shows nothing: named as every player without a name.
const NetPlayer kBlankName{"blank", ""};
const InviteAnswerShot kInviteAnswerShots[] = {
    {"en", "invite_declined", NetError::kDeclined, kShortName},
    {"en", "invite_playing", NetError::kPlaying, kLongName},
    {"en", "invite_no_answer", NetError::kNoAnswer, kChineseName},
    {"zh", "invite_declined_cn", NetError::kDeclined, kChineseName},
    {"zh", "invite_playing_cn", NetError::kPlaying, kLongName},
    {"zh", "invite_no_answer_cn", NetError::kNoAnswer, kShortName},
    {"en", "invite_declined_64", NetError::kDeclined, k64ByteName},
    {"zh", "invite_declined_64_cn", NetError::kDeclined, k64ByteName},
    {"en", "invite_playing_emoji", NetError::kPlaying, kEmojiName},
    {"en", "invite_busy", NetError::kBusy, kShortName},
    {"zh", "invite_busy_cn", NetError::kBusy, kChineseName},
    {"en", "invite_declined_blank", NetError::kDeclined, kBlankName},
    {"zh", "invite_declined_blank_cn", NetError::kDeclined, kBlankName},
    {"en", "invite_too_often", NetError::kTooOften, kShortName},
    {"zh", "invite_too_often_cn", NetError::kTooOften, kChineseName},
    {"en", "invite_too_often_500x1200", NetError::kTooOften, kLongName, 500, 1200},
    {"zh", "invite_too_often_500x1200_cn", NetError::kTooOften, kLongName, 500, 1200},
    {"en", "invite_too_often_1600x900", NetError::kTooOften, kLongName, 1600, 900},
    {"zh", "invite_too_often_1600x900_cn", NetError::kTooOften, kLongName, 1600, 900},
};

INSTANTIATE_TEST_SUITE_P(Answers, InviteAnswerScreensTest, ::testing::ValuesIn(kInviteAnswerShots),
                         [](const ::testing::TestParamInfo<InviteAnswerShot>& info) {
                             return std::string(info.param.reference);
                         });

// The invited player's name where the invitation is made and offered: the inviter's wait while
// the answer is awaited, and the offer over the invited player's title, with the longest alias
// and with emoji, in both languages.
struct InviteNameShot
{
    const char* language;
    const char* reference;
    bool offer; // else the inviter's wait
    NetPlayer player;
};

class InviteNameScreensTest : public OnlineChooseHeroMatchTest, public ::testing::WithParamInterface<InviteNameShot>
{
protected:
    InviteNameScreensTest() { language = GetParam().language; }
};

TEST_P(InviteNameScreensTest, TheNameIsFittedAsEverywhereElse)
{
    const InviteNameShot& shot = GetParam();
    engine::Label* name = nullptr;
    engine::Rect room;
    if (shot.offer) {
        std::unique_ptr<InvitationOffer> offer(offersOverTheTitle());
        auto* values = engine::__Dictionary::create();
        values->setObject(engine::__String::create(shot.player.alias), "PlayerName");
        values->setObject(engine::__String::create(shot.player.playerId), "PlayerId");
        values->setObject(engine::__String::create("0"), "Mode");
        engine::__NotificationCenter::getInstance()->postNotification("MATCH_INVITATION", values);
        frames(30); // the panel slides up
        auto* popup = dynamic_cast<InviteLayer*>(director->getRunningScene()->getChildByTag(InvitationOffer::kPopupTag));
        ASSERT_NE(popup, nullptr);
        name = popup->nameLabel;
        room = game_test::worldBox(popup->panel);
        ASSERT_NE(name, nullptr);
        EXPECT_TRUE(frameMatches(shot.reference));
        popup->forgetOffer();
        offer.reset();
    } else {
        defaults()->setIntegerForKey("KUserLikeHero", 4);
        ASSERT_NO_FATAL_FAILURE(inviteFromTheList(shot.player));
        frames(7);
        ASSERT_NE(waitLayer(), nullptr);
        name = waitLayer()->statusLabel;
        ASSERT_NE(name, nullptr);
        room = game_test::worldBox(name->getParent());
        EXPECT_EQ(name->getString(), waitLayer()->statusWithName("Inviting", shot.player.alias));
        EXPECT_TRUE(frameMatches(shot.reference));
    }
    // Never set below the smallest text, and inside its panel.
    EXPECT_GE(NameText::shownSize(name), NameText::kSmallestSize - 0.01f) << name->getString();
    const engine::Rect box = game_test::worldBox(name);
    EXPECT_GE(box.getMinX(), room.getMinX());
    EXPECT_LE(box.getMaxX(), room.getMaxX());
    EXPECT_TRUE(complaints().empty()) << complaints().front();
}

const InviteNameShot kInviteNameShots[] = {
    {"en", "invite_offer_64", true, k64ByteName},
    {"zh", "invite_offer_64_cn", true, k64ByteName},
    {"en", "invite_offer_emoji", true, kEmojiName},
    {"en", "invite_waiting_64", false, k64ByteName},
    {"zh", "invite_waiting_64_cn", false, k64ByteName},
};

INSTANTIATE_TEST_SUITE_P(Names, InviteNameScreensTest, ::testing::ValuesIn(kInviteNameShots),
                         [](const ::testing::TestParamInfo<InviteNameShot>& info) {
                             return std::string(info.param.reference);
                         });

// The lobby over a machine without any game network.
class OnlineChooseHeroNoNetworkTest : public OnlineChooseHeroTest
{
protected:
    void SetUp() override
    {
        OnlineChooseHeroTest::SetUp();
        helper = std::make_unique<GCHelper>(network, matchState, [] { return 1u; });
        gameCenter = std::make_unique<GameCenter>(network, *helper);
        bridge = std::make_unique<NetworkBridgeReceiver>(*gameCenter, *helper);
        GCHelper::setSharedInstance(helper.get());
        BridgeReceiver::set(bridge.get());
    }
    void TearDown() override
    {
        BridgeReceiver::set(&state->receiver);
        GCHelper::setSharedInstance(nullptr);
        OnlineChooseHeroTest::TearDown();
        bridge.reset();
        gameCenter.reset();
        helper.reset();
    }

    NoGameNetwork network;
    SingletonMatchState matchState;
    std::unique_ptr<GCHelper> helper;
    std::unique_ptr<GameCenter> gameCenter;
    std::unique_ptr<NetworkBridgeReceiver> bridge;
};

TEST_F(OnlineChooseHeroNoNetworkTest, StartSaysOnlinePlayIsUnavailableAndTheWayBackStaysOpen)
{
    open(0);
    tapNode(button(Lobby::START));
    frames(120);
    ASSERT_NE(waitLayer(), nullptr);
    EXPECT_EQ(waitLayer()->statusLabel->getString(), text("Online Unavailable"));
    EXPECT_FALSE(text("Online Unavailable").empty());
    EXPECT_FALSE(waitLayer()->spinner->isVisible());
    const float turned = waitLayer()->spinner->getRotation();
    frames(30);
    EXPECT_FLOAT_EQ(waitLayer()->spinner->getRotation(), turned) << "the spinner stopped";
    // The back key closes the wait; the lobby stays.
    pressBack();
    frames(2);
    EXPECT_EQ(running<Lobby>(), lobby);
    EXPECT_EQ(waitLayer(), nullptr);
}

// The lobby as a player sees it before any match.
class OnlineLobbyScreensTest : public OnlineChooseHeroTest
{
};

TEST_F(OnlineLobbyScreensTest, TheLobbyBeforeAnyMatchLooksAsCommitted)
{
    defaults()->setIntegerForKey("KUserLikeHero", 4);
    open(0);
    frames(7); // hero 5 on its way up
    EXPECT_TRUE(frameMatches("online_lobby"));
}

// Online play off because of the player's key: the wait says so in the player's language, with
// what to do, instead of "try again later".
struct KeyProblemShot
{
    const char* language;
    const char* reason; // what the network says
    const char* key;    // what the wait shows
    const char* reference;
};

class KeyProblemScreensTest : public OnlineChooseHeroTest, public ::testing::WithParamInterface<KeyProblemShot>
{
protected:
    KeyProblemScreensTest() { language = GetParam().language; }
};

TEST_P(KeyProblemScreensTest, TheWaitSaysOnlinePlayIsOffBecauseOfTheKey)
{
    const KeyProblemShot& shot = GetParam();
    ASSERT_NE(startRefusedWith(shot.reason), nullptr);
    EXPECT_EQ(waitLayer()->statusLabel->getString(), text(shot.key));
    EXPECT_NE(text(shot.key), text("Please Login Gamecenter"));
    EXPECT_FALSE(waitLayer()->spinner->isVisible());
    frames(7);
    EXPECT_TRUE(frameMatches(shot.reference));
    EXPECT_TRUE(complaints().empty()) << complaints().front();
}

const KeyProblemShot kKeyProblemShots[] = {
    {"en", kPlayerKeyUnusable, "Online Key Unusable", "online_key_unusable"},
    {"en", kPlayerKeyNotSaved, "Online Key Not Saved", "online_key_not_saved"},
    {"zh", kPlayerKeyUnusable, "Online Key Unusable", "online_key_unusable_cn"},
    {"zh", kPlayerKeyNotSaved, "Online Key Not Saved", "online_key_not_saved_cn"},
    {"en", kPlayerKeyFolderNotWritable, "Online Key Folder Not Writable", "online_key_folder_not_writable"},
    {"zh", kPlayerKeyFolderNotWritable, "Online Key Folder Not Writable", "online_key_folder_not_writable_cn"},
};

INSTANTIATE_TEST_SUITE_P(Reasons, KeyProblemScreensTest, ::testing::ValuesIn(kKeyProblemShots),
                         [](const ::testing::TestParamInfo<KeyProblemShot>& info) {
                             return std::string(info.param.reference);
                         });

// The reason the user's own broker gave for stopping is shown whole, with its advice: set
// smaller to fit the wait's panel, or the panel grown when even the smallest text does not fit.
class BrokerReasonScreensTest : public OnlineChooseHeroTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(BrokerReasonScreensTest, TheBrokersReasonIsShownWholeInsideThePanel)
{
    const std::string path = "/home/player-with-a-long-name/.local/share/lineheroes-broker/own-broker.sqlite";
    std::string why = "the match broker stopped: cannot use " + path
                      + ": the data file is damaged or is not the broker's (file is not a database): read the "
                        "players; move it aside or remove it to start afresh";
    for (int more = 0; more < GetParam(); ++more)
        why += "; and that is said again, word for word, as a longer reason would";
    ASSERT_NE(startRefusedWith(why), nullptr);
    engine::Label* label = waitLayer()->statusLabel;
    EXPECT_EQ(label->getString(), why);
    EXPECT_GE(label->getSystemFontSize(), NameText::kSmallestSize);
    // All of it, wrapped, stands inside the label's box, and the box inside the panel.
    const engine::Size box = label->getDimensions();
    EXPECT_LE(engine::Label::measureSystemFont(why, "ArialRoundedMTBold", label->getSystemFontSize(),
                                               engine::Size(box.width, 0))
                  .height,
              box.height);
    const engine::Rect panel = label->getParent()->getBoundingBox();
    const engine::Rect shown = engine::RectApplyTransform(label->getBoundingBox(),
                                                          label->getParent()->getNodeToParentTransform());
    EXPECT_LE(shown.getMaxY(), panel.getMaxY() + 0.5f);
    EXPECT_GE(shown.getMinY(), panel.getMinY() - 0.5f);
    frames(7);
    EXPECT_TRUE(frameMatches(GetParam() == 0 ? "broker_reason" : "broker_reason_long"));
    EXPECT_TRUE(complaints().empty()) << complaints().front();
}

INSTANTIATE_TEST_SUITE_P(Lengths, BrokerReasonScreensTest, ::testing::Values(0, 4));

// A name typed into the find box shows its emoji in their colours: a family as one picture, a
// skin-toned hand, a flag, beside the black letters.
TEST_F(OnlineChooseHeroMatchTest, TheFindBoxShowsTypedEmojiInColour)
{
    engine::extension::EditBox* box = focusedFindBox();
    ASSERT_NE(box, nullptr);
    const std::string typed = kEmojiName.alias;
    engine::IMEDispatcher::sharedDispatcher()->dispatchInsertText(typed.c_str(), typed.size());
    frames(2);
    EXPECT_EQ(box->getText(), typed);
    EXPECT_TRUE(frameMatches("invite_find_emoji"));
}

TEST_F(OnlineChooseHeroMatchTest, APlayerMetBeforeAndFoundByANewNameIsOneRowUnderThatName)
{
    metBefore({{"peer", "Old Name"}, {"gone", "Gone"}});
    local.setOnlinePlayers({{"peer", "Rival"}});
    open(0);
    tapNode(button(Lobby::INVITE));
    frames(2);
    ASSERT_NE(picker(), nullptr);
    ASSERT_EQ(picker()->rows().size(), 2u);
    const float rowY = picker()->rows()[0].item->getPositionY();
    picker()->findByName("Rival");
    frames(2);
    EXPECT_EQ(picker()->found().item, nullptr) << "no second row for the same player";
    ASSERT_EQ(picker()->rows().size(), 2u);
    const InvitePicker::Row& row = picker()->rows()[0];
    EXPECT_EQ(row.player.playerId, "peer");
    EXPECT_EQ(row.name->getString(), "Rival");
    EXPECT_EQ(row.status->getString(), text("Online"));
    EXPECT_TRUE(row.item->isEnabled());
    EXPECT_FLOAT_EQ(row.item->getPositionY(), rowY);
    EXPECT_EQ(row.item->getTag(), InvitePicker::kFirstRowTag);
    EXPECT_EQ(row.item->getParent()->getChildByTag(InvitePicker::kFoundTag), nullptr);
    tapNode(row.item);
    frames(1);
    EXPECT_EQ(local.lastRequest().playersToInvite, std::vector<std::string>{"peer"});
    std::string waiting = text("Inviting");
    waiting.replace(waiting.find("%s"), 2, "Rival");
    ASSERT_NE(waitLayer(), nullptr);
    EXPECT_EQ(waitLayer()->statusLabel->getString(), waiting);
}

TEST_F(OnlineChooseHeroMatchTest, AnOfferWhosePopupGoesWithItsScreenIsTurnedDown)
{
    InvitationOffer* offer = offersOverTheTitle();
    local.receiveInvitationFromPeer();
    frames(2);
    ASSERT_NE(director->getRunningScene()->getChildByTag(InvitationOffer::kPopupTag), nullptr);
    ASSERT_TRUE(helper->hasInvitationOffer());
    // Another screen replaces the one under the popup before the player answers.
    show(engine::Scene::create());
    frames(2);
    EXPECT_FALSE(helper->hasInvitationOffer());
    ASSERT_EQ(local.declines().size(), 1u) << "the inviter is answered at once";
    EXPECT_EQ(local.declines()[0].second, InviteDecline::No);
    // A second offer, turned down by the offer running out, is answered once.
    helper->setInvitationAnswerSeconds(1);
    local.receiveInvitationFromPeer();
    frames(2);
    ASSERT_NE(director->getRunningScene()->getChildByTag(InvitationOffer::kPopupTag), nullptr);
    frames(70);
    EXPECT_EQ(director->getRunningScene()->getChildByTag(InvitationOffer::kPopupTag), nullptr);
    ASSERT_EQ(local.declines().size(), 2u);
    EXPECT_EQ(local.declines()[1].second, InviteDecline::NoAnswer);
    show(engine::Scene::create());
    frames(2);
    EXPECT_EQ(local.declines().size(), 2u);
    offer->release();
}

TEST_F(OnlineChooseHeroMatchTest, ASearchCutByTheLostConnectionSaysSoAndNotThatNobodyWasFound)
{
    local.scriptMatchError(NetError{NetError::kConnectionLost, "the connection to the match broker was lost"});
    open(0);
    tapNode(button(Lobby::START));
    frames(2);
    ASSERT_NE(waitLayer(), nullptr);
    EXPECT_EQ(waitLayer()->statusLabel->getString(), text("Lobby Connection Lost"));
}

} // namespace
