/*
 * Checks the title menu: where the main items sit, the sub-menu that slides open under a mode
 * button, badge frames chosen from stored best times, locked entries that answer with a localized
 * message, the bottom-row errands, and the back-key flow through the start-up offer and the exit
 * confirmation. SetUp swaps the URL launcher for one that records its last argument in opened,
 * then opens the title. TearDown clears the launcher and points AskLayer::exitProcess at a lambda
 * calling std::exit, so a test that replaced either does not affect later tests. Helpers fetch
 * main items and sub-menu entries by tag, and they recognize badges and frames by the sprite
 * frame's cached name.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "engine/2d/Menu.h"
#include "engine/2d/MenuItem.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/base/FileUtils.h"
#include "engine/base/StringUtils.h"
#include "engine/base/UserDefault.h"
#include "engine/platform/UrlOpener.h"
#include "game/popups/AskLayer.h"
#include "game/screens/ChooseHeroScene.h"
#include "game/online/OnlineChooseHeroScene.h"
#include "game/state/LocalizedStrings.h"
#include "game/popups/MessageLayer.h"
#include "game/screens/SettingsScene.h"
#include "game/screens/TitleMenu.h"
#include "services/AdMgr.h"
#include "services/AdUI.h"
#include "tests/game/TitleFixture.h"

namespace {

using engine::Point;

class TitleMenuTest : public game_test::TitleFixture
{
protected:
    void SetUp() override
    {
        TitleFixture::SetUp();
        engine::UrlOpener::setLauncher([this](const std::vector<std::string>& argv) {
            // The last argument is taken as the opened URL; returning true reports a successful
            // launch.
            opened.push_back(argv.back());
            return true;
        });
        openTitle();
    }
    void TearDown() override
    {
        engine::UrlOpener::setLauncher(nullptr);
        AskLayer::exitProcess = [](int status) { std::exit(status); };
        TitleFixture::TearDown();
    }
    void openTitle()
    {
        show(Screens::title());
        // A failed ASSERT in this helper returns only from the helper, not from the calling test.
        title = running<TitleMenu>();
        ASSERT_NE(title, nullptr);
    }
    engine::Node* mainItem(int tag) { return title->mainMenu()->getChildByTag(tag); }
    // Gives null while no sub-menu exists, instead of dereferencing it.
    engine::Node* entry(int tag) { return title->subMenu() ? title->subMenu()->getChildByTag(tag) : nullptr; }
    // The frame a sprite shows, by name in the cache.
    static bool shows(engine::Node* node, const std::string& frame)
    {
        auto* sprite = dynamic_cast<engine::Sprite*>(node);
        // Compares against the frame cached under that name; a null or non-Sprite node gives
        // false.
        return sprite && sprite->isFrameDisplayed(engine::SpriteFrameCache::getInstance()->getSpriteFrameByName(frame));
    }
    // The badge sprite on a sub-menu entry.
    static engine::Node* badgeOf(engine::Node* entryNode)
    {
        // The badge is recognized by scale 0.5 alone; the first such child wins, and null means
        // none.
        for (engine::Node* child : entryNode->getChildren())
            if (child->getScale() == 0.5f)
                return child;
        return nullptr;
    }
    void openSubMenu(int tag)
    {
        tapNode(mainItem(tag));
        // Thirty frames let the opening animation finish; after 6 the entries do not exist yet.
        frames(30);
        ASSERT_TRUE(title->isSubMenuShown());
    }
    SingletonState* shared() { return SingletonState::getInstance(); }

    TitleMenu* title = nullptr;
    std::vector<std::string> opened;
};

TEST_F(TitleMenuTest, TheMainMenuHasEightItemsInPlace)
{
    const float W = VisibleRect::getVisibleRect().size.width;
    const float H = VisibleRect::getVisibleRect().size.height;
    const Point c = VisibleRect::center();
    const float top = VisibleRect::top().y, bottom = VisibleRect::bottom().y;
    struct Expected
    {
        int tag;
        Point at;
    };
    // The order matches the menu's child order. For example, with W 640, the bottom row's x
    // offsets from the centre are -153.6, -51.2, 51.2 and 153.6.
    const Expected expected[] = {
        {TitleMenu::SETTINGS, Point(VisibleRect::right().x - 0.1f * W, top - 0.1f * W)},
        {TitleMenu::CLASSIC, Point(c.x, top - 0.32f * H)},
        {TitleMenu::SURVIVE, Point(c.x, top - 0.52f * H)},
        {TitleMenu::ONLINE, Point(c.x, top - 0.72f * H)},
        {TitleMenu::LEADERBOARD, Point(c.x - 0.24f * W, bottom + 0.07f * H)},
        {TitleMenu::ACHIEVEMENTS, Point(c.x - 0.08f * W, bottom + 0.07f * H)},
        {TitleMenu::SOCIAL, Point(c.x + 0.08f * W, bottom + 0.07f * H)},
        {TitleMenu::SECOND_SOCIAL, Point(c.x + 0.24f * W, bottom + 0.07f * H)},
    };
    engine::Menu* menu = title->mainMenu();
    ASSERT_EQ(menu->getChildren().size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        engine::Node* item = menu->getChildren().at(i);
        EXPECT_EQ(item->getTag(), expected[i].tag);
        EXPECT_NEAR(item->getPositionX(), expected[i].at.x, 0.01f) << expected[i].tag;
        EXPECT_NEAR(item->getPositionY(), expected[i].at.y, 0.01f) << expected[i].tag;
    }
    EXPECT_TRUE(shows(static_cast<engine::MenuItemSprite*>(mainItem(TitleMenu::SOCIAL))->getNormalImage(),
                      "facebook.png"));
    EXPECT_EQ(engine::UserDefault::getInstance()->getStringForKey("OtherPlayNameStr", ""), "???");
}

TEST_F(TitleMenuTest, TheSubMenuOpensBelowTheButtonAndClosesOnASecondTap)
{
    const float T = title->itemYOf(TitleMenu::CLASSIC);
    const float surviveY = title->itemYOf(TitleMenu::SURVIVE);
    tapNode(mainItem(TitleMenu::CLASSIC));
    // The mode is set at the tap, before any animation.
    EXPECT_EQ(shared()->mode, 1);
    frames(6); // still moving: no entries yet, the menu does not answer
    EXPECT_EQ(title->subMenu(), nullptr);
    // While items move, the main menu is disabled, so taps are ignored.
    EXPECT_FALSE(title->mainMenu()->isEnabled());
    frames(24);
    ASSERT_NE(title->subMenu(), nullptr);
    EXPECT_TRUE(title->mainMenu()->isEnabled());
    // Five entries, tagged 17 to 21 from top to bottom.
    const std::vector<int> tags{17, 18, 19, 20, 21};
    ASSERT_EQ(title->subMenu()->getChildren().size(), tags.size());
    for (size_t k = 0; k < tags.size(); ++k) {
        engine::Node* e = title->subMenu()->getChildren().at(k);
        EXPECT_EQ(e->getTag(), tags[k]);
        EXPECT_FLOAT_EQ(e->getPositionX(), title->entryPosition(static_cast<int>(k)).x) << k;
        EXPECT_FLOAT_EQ(e->getPositionY(), title->entryPosition(static_cast<int>(k)).y) << k;
        EXPECT_EQ(e->getOpacity(), 255);
        EXPECT_LT(e->getPositionY(), T);
    }
    // entries stack one below the other, 2 points apart
    const float hE = title->subMenu()->getChildren().at(0)->getContentSize().height;
    EXPECT_NEAR(title->entryPosition(0).y - title->entryPosition(1).y, hE + 2, 0.01f);
    // While the sub-menu is open, the other mode buttons gather at the tapped button's height,
    // hidden and disabled.
    for (int other : {TitleMenu::SURVIVE, TitleMenu::ONLINE}) {
        EXPECT_FLOAT_EQ(mainItem(other)->getPositionY(), T);
        EXPECT_EQ(mainItem(other)->getOpacity(), 0);
        EXPECT_FALSE(static_cast<engine::MenuItem*>(mainItem(other))->isEnabled());
    }

    tapNode(mainItem(TitleMenu::CLASSIC));
    // A second tap on the same button resets the mode to -1 and closes the sub-menu.
    EXPECT_EQ(shared()->mode, -1);
    frames(30);
    EXPECT_EQ(title->subMenu(), nullptr);
    EXPECT_FALSE(title->isSubMenuShown());
    // After closing, every mode button is back at its own itemYOf height.
    EXPECT_FLOAT_EQ(mainItem(TitleMenu::CLASSIC)->getPositionY(), T);
    EXPECT_FLOAT_EQ(mainItem(TitleMenu::SURVIVE)->getPositionY(), surviveY);
    EXPECT_FLOAT_EQ(mainItem(TitleMenu::ONLINE)->getPositionY(), title->itemYOf(TitleMenu::ONLINE));
    for (int tag : {TitleMenu::CLASSIC, TitleMenu::SURVIVE, TitleMenu::ONLINE}) {
        EXPECT_EQ(mainItem(tag)->getOpacity(), 255) << tag;
        EXPECT_TRUE(static_cast<engine::MenuItem*>(mainItem(tag))->isEnabled()) << tag;
    }
    // and the same button opens it again
    openSubMenu(TitleMenu::SURVIVE);
    EXPECT_EQ(shared()->mode, 2);
    EXPECT_EQ(title->subMenu()->getChildren().size(), 5u);
}

TEST_F(TitleMenuTest, BadgesFollowTheBestTimesAndHellOpensWithFortySeconds)
{
    engine::UserDefault* defaults = engine::UserDefault::getInstance();
    // With these times, entries 17 to 19 are open, 20 stays locked (59.9 is below 60), and 21 is
    // always open.
    defaults->setDoubleForKey("Korvanth.Easy", 25.0);
    defaults->setDoubleForKey("Korvanth.Normal", 40.0);
    defaults->setDoubleForKey("Korvanth.Hard", 59.9);
    openSubMenu(TitleMenu::CLASSIC);
    const char* expected[] = {"star.png", "star.png", "star.png", "lock.png", "Devil.png"};
    for (int k = 0; k < 5; ++k)
        EXPECT_TRUE(shows(badgeOf(entry(17 + k)), expected[k])) << 17 + k;
    tapNode(entry(19));
    frames(2);
    // The difficulty is the entry tag minus 15, so 19 gives 4.
    EXPECT_EQ(shared()->difficulty, 4);
    EXPECT_NE(running<ChooseHeroScene>(), nullptr);
}

TEST_F(TitleMenuTest, SurviveBadgesArePlusesAndLocksByTheSurviveTimes)
{
    // Read as a float this would be 20 and show an open entry that the unlock rule keeps shut.
    engine::UserDefault::getInstance()->setDoubleForKey("Survive_EasyScore", 19.9999999);
    // Checked before the menu opens, so a failure points at the unlock rule rather than at the
    // badge.
    ASSERT_FALSE(shared()->isModeUnlocked(2, 3));
    openSubMenu(TitleMenu::SURVIVE);
    const char* expected[] = {"plus.png", "lock.png", "lock.png", "lock.png", "Devil.png"};
    for (int k = 0; k < 5; ++k)
        EXPECT_TRUE(shows(badgeOf(entry(17 + k)), expected[k])) << 17 + k;
}

TEST_F(TitleMenuTest, NormalAndDevilAlwaysOpenTheHeroChoice)
{
    for (int mainTag : {TitleMenu::CLASSIC, TitleMenu::SURVIVE}) {
        for (int entryTag : {17, 21}) {
            // The title is opened again on each pass, because the previous tap left it for the
            // hero choice.
            openTitle();
            openSubMenu(mainTag);
            tapNode(entry(entryTag));
            frames(2);
            EXPECT_NE(running<ChooseHeroScene>(), nullptr) << mainTag << " " << entryTag;
            // Tag 17 gives difficulty 2 and tag 21 gives 6.
            EXPECT_EQ(shared()->difficulty, entryTag - 15);
            EXPECT_EQ(shared()->mode, mainTag == TitleMenu::CLASSIC ? 1 : 2);
        }
    }
}

TEST_F(TitleMenuTest, OnlineShowsExactlyTwoEntriesThatLeadToTheOnlineChoice)
{
    openSubMenu(TitleMenu::ONLINE);
    // Online sets mode 3 on opening; choosing the survive entry then sets 100.
    EXPECT_EQ(shared()->mode, 3);
    ASSERT_EQ(title->subMenu()->getChildren().size(), 2u);
    EXPECT_EQ(title->subMenu()->getChildren().at(0)->getTag(), TitleMenu::CLASSIC_ONLINE);
    EXPECT_EQ(title->subMenu()->getChildren().at(1)->getTag(), TitleMenu::SURVIVE_ONLINE);
    EXPECT_TRUE(shows(badgeOf(entry(TitleMenu::CLASSIC_ONLINE)), "star.png"));
    EXPECT_TRUE(shows(badgeOf(entry(TitleMenu::SURVIVE_ONLINE)), "plus.png"));
    tapNode(entry(TitleMenu::SURVIVE_ONLINE));
    EXPECT_EQ(shared()->mode, 100);
    frames(2);
    EXPECT_NE(running<OnlineChooseHeroScene>(), nullptr);
}

// The locked message names the difficulty before it and its threshold, in each language's order.
struct LockCase
{
    const char* language;
    int mainTag;
    int entryTag;
    const char* key;
    double stored;
    const char* name;
    const char* seconds;
};

class TitleLockedMessage : public TitleMenuTest, public ::testing::WithParamInterface<LockCase>
{
protected:
    void SetUp() override
    {
        // Set before the base SetUp, which opens the title under this language.
        language = GetParam().language;
        TitleMenuTest::SetUp();
    }
};

TEST_P(TitleLockedMessage, ALockedEntryAnswersWithTheMessageAndStaysOnTheTitle)
{
    const LockCase& c = GetParam();
    engine::UserDefault::getInstance()->setDoubleForKey(c.key, c.stored);
    openSubMenu(c.mainTag);
    EXPECT_TRUE(shows(badgeOf(entry(c.entryTag)), "lock.png"));
    tapNode(entry(c.entryTag));
    frames(2);
    // The title stays the running scene, and the card sits at kMessageZOrder above it.
    ASSERT_EQ(running<TitleMenu>(), title);
    MessageLayer* message = find<MessageLayer>();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->getLocalZOrder(), TitleMenu::kMessageZOrder);
    const std::string name = LocalizedStrings::getInstance()->getString(c.name);
    std::string text;
    // The last text containing the localized name is the one checked.
    for (const std::string& t : texts(message))
        if (t.find(name) != std::string::npos)
            text = t;
    ASSERT_FALSE(text.empty()) << "no text names " << name;
    const size_t at = text.find(c.seconds);
    ASSERT_NE(at, std::string::npos) << text;
    // the seconds come first in English, the name first in Chinese
    EXPECT_EQ(at < text.find(name), std::string(c.language) == "en") << text;
}

// The survive case stores 19.999 against a threshold of 20; the last case leaves the Normal time
// at 0 against 40.
INSTANTIATE_TEST_SUITE_P(
    ByLanguage, TitleLockedMessage,
    ::testing::Values(LockCase{"en", TitleMenu::CLASSIC, 20, "Korvanth.Hard", 59.9, "HELL MODE", "60"},
                      LockCase{"zh", TitleMenu::CLASSIC, 20, "Korvanth.Hard", 59.9, "HELL MODE", "60"},
                      LockCase{"en", TitleMenu::SURVIVE, 18, "Survive_EasyScore", 19.999, "NORMAL MODE", "20"},
                      LockCase{"zh", TitleMenu::CLASSIC, 19, "Korvanth.Normal", 0, "NIGHTMARE", "40"}));

class ChineseTitle : public TitleMenuTest
{
protected:
    void SetUp() override
    {
        // Set before the base SetUp so the title is built with the Chinese layout.
        language = "zh";
        TitleMenuTest::SetUp();
    }
};

TEST_F(ChineseTitle, SevenItemsWithTheBottomRowCentred)
{
    const float W = VisibleRect::getVisibleRect().size.width;
    const float cx = VisibleRect::center().x;
    engine::Menu* menu = title->mainMenu();
    // Without the second social button, the three remaining bottom items sit at -0.2W, 0 and +0.2W
    // from the centre.
    ASSERT_EQ(menu->getChildren().size(), 7u);
    EXPECT_EQ(mainItem(TitleMenu::SECOND_SOCIAL), nullptr);
    EXPECT_NEAR(mainItem(TitleMenu::LEADERBOARD)->getPositionX(), cx - 0.2f * W, 0.01f);
    EXPECT_NEAR(mainItem(TitleMenu::ACHIEVEMENTS)->getPositionX(), cx, 0.01f);
    EXPECT_NEAR(mainItem(TitleMenu::SOCIAL)->getPositionX(), cx + 0.2f * W, 0.01f);
    EXPECT_TRUE(shows(static_cast<engine::MenuItemSprite*>(mainItem(TitleMenu::SOCIAL))->getNormalImage(),
                      "weibo.png"));
    EXPECT_TRUE(shows(static_cast<engine::MenuItemSprite*>(mainItem(TitleMenu::CLASSIC))->getNormalImage(),
                      "cn_classic.png"));
    openSubMenu(TitleMenu::CLASSIC);
    EXPECT_EQ(badgeOf(entry(17))->getPositionX(), 44.0f);
}

TEST_F(TitleMenuTest, TheBottomRowAndSettingsDoTheirErrands)
{
    int boards = 0;
    // The achievements tap is counted through onShowBoard, and the leaderboard tap through
    // "showLeaderboard" in state->receiver.
    AchievementMgr::getInstance()->onShowBoard = [&boards] { ++boards; };
    tapNode(mainItem(TitleMenu::ACHIEVEMENTS));
    EXPECT_EQ(boards, 1);
    tapNode(mainItem(TitleMenu::LEADERBOARD));
    EXPECT_EQ(state->receiver.count("showLeaderboard"), 1);
    tapNode(mainItem(TitleMenu::SOCIAL));
    tapNode(mainItem(TitleMenu::SECOND_SOCIAL));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_NE(opened[0], opened[1]);
    EXPECT_EQ(opened[0].rfind("https://", 0), 0u);
    tapNode(mainItem(TitleMenu::SETTINGS));
    frames(2);
    EXPECT_NE(running<SettingsScene>(), nullptr);
}

TEST_F(TitleMenuTest, TheBackKeyThatClosesTheStartUpOfferDoesNotAlsoAskToQuit)
{
    // Fixed hooks (network up, no app scheme, random 0, store page a no-op) let chooseApp show the
    // offer without side effects.
    AdMgr::Hooks hooks;
    hooks.isNetworkReachable = [] { return true; };
    hooks.canOpenAppScheme = [](const std::string&) { return false; };
    hooks.random = [] { return 0u; };
    hooks.openAppStorePage = [](const std::string&, const std::string&) {};
    AdMgr::setHooks(hooks);
    auto offer = [this]() -> AdUI* {
        for (engine::Node* child : director->getRunningScene()->getChildren())
            if (auto* ui = dynamic_cast<AdUI*>(child))
                return ui;
        return nullptr;
    };
    AdMgr::getInstance()->chooseApp();
    frames(1);
    ASSERT_NE(offer(), nullptr);
    // This back key must close the offer only, with no exit confirmation added.
    pressBack();
    frames(1);
    EXPECT_EQ(offer(), nullptr);
    EXPECT_EQ(title->getChildByTag(TitleMenu::kAskTag), nullptr) << "one key closed the offer and asked to quit";
    pressBack();
    frames(1);
    EXPECT_NE(title->getChildByTag(TitleMenu::kAskTag), nullptr) << "the next back key is the title's";
    // The ad manager and its hooks are cleared so that later tests start without them.
    AdMgr::destroyInstance();
    AdMgr::setHooks({});
}

TEST_F(TitleMenuTest, BackTwiceOpensAndClosesTheExitConfirmation)
{
    pressBack();
    frames(1);
    auto* ask = dynamic_cast<AskLayer*>(title->getChildByTag(TitleMenu::kAskTag));
    ASSERT_NE(ask, nullptr);
    // The confirmation sits at z 99999, above everything else on the title.
    EXPECT_EQ(ask->getLocalZOrder(), 99999);
    pressBack();
    frames(1);
    EXPECT_EQ(title->getChildByTag(TitleMenu::kAskTag), nullptr);
    // A third back key opens it again, so the key toggles.
    pressBack();
    frames(1);
    EXPECT_NE(title->getChildByTag(TitleMenu::kAskTag), nullptr);
}

TEST_F(TitleMenuTest, TheExitConfirmationSlidesUpAndSwallowsTapsBelowIt)
{
    pressBack();
    auto* ask = static_cast<AskLayer*>(title->getChildByTag(TitleMenu::kAskTag));
    const float H = VisibleRect::getVisibleRect().size.height;
    // The panel starts 0.4 of the height below the screen and is in place after 15 frames.
    EXPECT_FLOAT_EQ(ask->getPositionY(), -0.4f * H);
    frames(15);
    EXPECT_FLOAT_EQ(ask->getPositionX(), 0);
    EXPECT_FLOAT_EQ(ask->getPositionY(), 0);
    // CLASSIC lies above the panel: a tap there must not reach it
    tapNode(mainItem(TitleMenu::CLASSIC));
    frames(30);
    EXPECT_FALSE(title->isSubMenuShown());
    // Mode still -1 shows the CLASSIC tap never reached the menu.
    EXPECT_EQ(shared()->mode, -1);
    // NO closes it; then the same tap works
    tapNode(find<engine::MenuItemSprite>(ask, [](engine::MenuItemSprite* i) { return i->getTag() == AskLayer::NO; }));
    frames(1);
    EXPECT_EQ(title->getChildByTag(TitleMenu::kAskTag), nullptr);
    openSubMenu(TitleMenu::CLASSIC);
}

TEST_F(TitleMenuTest, YesWritesTheSettingsOutBeforeTheProcessEnds)
{
    std::vector<int> exits;
    // The exit is recorded instead of ending the test process.
    AskLayer::exitProcess = [&exits](int status) { exits.push_back(status); };
    engine::UserDefault::getInstance()->setIntegerForKey("KUserLikeHero", 6);
    const std::string store = engine::FileUtils::getInstance()->getWritablePath() + "UserDefaults.plist";
    auto onDisk = [&store] {
        std::ifstream in(store);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    // The key must not be on disk before YES, so finding it afterwards shows YES flushed the
    // store.
    ASSERT_EQ(onDisk().find("KUserLikeHero"), std::string::npos) << "written before it was flushed";
    pressBack();
    frames(15);
    auto* ask = static_cast<AskLayer*>(title->getChildByTag(TitleMenu::kAskTag));
    tapNode(find<engine::MenuItemSprite>(ask, [](engine::MenuItemSprite* i) { return i->getTag() == AskLayer::YES; }));
    // Exactly one exit, with status 0.
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_NE(onDisk().find("KUserLikeHero"), std::string::npos);
}

TEST_F(TitleMenuTest, TheMessageCardSwallowsTapsUntilISeeClosesIt)
{
    openSubMenu(TitleMenu::CLASSIC);
    tapNode(entry(18)); // locked on a fresh store
    frames(2);
    MessageLayer* message = find<MessageLayer>();
    ASSERT_NE(message, nullptr);
    // NORMAL lies under the card's dim layer: the tap must not open the hero choice
    tapNode(entry(17));
    frames(2);
    EXPECT_EQ(running<TitleMenu>(), title);
    // The card's only MenuItemLabel is its closing item.
    tapNode(find<engine::MenuItemLabel>(message));
    frames(1);
    EXPECT_EQ(find<MessageLayer>(), nullptr);
    tapNode(entry(17));
    frames(2);
    EXPECT_NE(running<ChooseHeroScene>(), nullptr);
}

TEST_F(TitleMenuTest, TheMessageCardShowsAHeroThatChangesBetweenShowings)
{
    std::set<int> heroes;
    // Six cards are shown, each checked against hero frames 1 to 8; at least two different heroes
    // must turn up.
    for (int i = 0; i < 6; ++i) {
        MessageLayer* message = MessageLayer::create();
        title->addChild(message, TitleMenu::kMessageZOrder);
        message->showMessage("text");
        for (int n = 1; n <= 8; ++n) {
            if (find<engine::Sprite>(message, [n](engine::Sprite* s) {
                    return shows(s, engine::StringUtils::format("role%d_win_00.png", n));
                }))
                heroes.insert(n);
        }
        // Each card is removed before the next, so find() sees only the current one.
        message->removeFromParent();
    }
    EXPECT_GT(heroes.size(), 1u);
}

} // namespace
