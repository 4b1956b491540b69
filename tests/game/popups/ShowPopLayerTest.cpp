/*
 * Tests the unlock popup over a small scene: which offer each hero gets, its texts and paired hero
 * sprites, what accepting or declining does to stored flags, the pending reward, posted
 * notifications, opened links and native share calls, and that it swallows touches and the back
 * key. showOver opens a window, installs a NotificationLog, builds a scene with one touch-counting
 * node and opens the popup on it. Tests then press buttons by their position, step frames and read
 * the results. Table tests call endCase between rows, which closes the window and empties the
 * writable directory so flags and pictures never carry from one row to the next.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/2d/Sprite.h"
#include "engine/2d/events/EventListenerTouch.h"
#include "engine/base/FileUtils.h"
#include "engine/base/NotificationCenter.h"
#include "engine/base/UserDefault.h"
#include "engine/platform/SDLEventPump.h"
#include "engine/platform/UrlOpener.h"
#include "game/online/OnlineChooseHeroScene.h"
#include "game/popups/LoadingOverlay.h"
#include "game/popups/RewardOnReturn.h"
#include "game/popups/ShowPopLayer.h"
#include "game/screens/ChooseHeroScene.h"
#include "game/screens/Screens.h"
#include "game/state/GameLinks.h"
#include "tests/game/ScreenFixture.h"

namespace {

using engine::Point;

// Share messages that the sharing test expects word for word inside the recorded share call; the
// first is for devices not set to Chinese, the second for Chinese ones.
const char* const kShareTextOther =
    "@Tallomere You have one brain, two eyes, and ten fingers. You will need all them to survive.";
const char* const kShareTextChinese =
    "#Tallomere#测试你的敏捷和反应速度,创新交友模式,在线同异性玩家一起创造高分...";

// Writes down each notification the popup posts, with the pending reward at that moment.
class NotificationLog : public engine::Ref
{
public:
    NotificationLog()
    {
        auto* centre = engine::__NotificationCenter::getInstance();
        // Registers this object as observer of both names; the destructor removes both, so a later
        // post never reaches a destroyed log.
        centre->addObserver(this, callfuncO_selector(NotificationLog::onHeroes), "GETHERO_CALLBACK_NOTIFICATION",
                            nullptr);
        centre->addObserver(this, callfuncO_selector(NotificationLog::onClose), "CloseRestRemind__NOTIFICATION",
                            nullptr);
    }
    ~NotificationLog() override
    {
        auto* centre = engine::__NotificationCenter::getInstance();
        centre->removeObserver(this, "GETHERO_CALLBACK_NOTIFICATION");
        centre->removeObserver(this, "CloseRestRemind__NOTIFICATION");
    }
    void onHeroes(engine::Ref*)
    {
        // The reward is read at the moment of the post: declining the rating offer on an English
        // device logs "heroes 3", although the pending reward is back to -1 afterwards.
        posts.push_back("heroes " + std::to_string(SingletonState::getInstance()->pendingReward));
    }
    void onClose(engine::Ref*) { posts.push_back("close"); }

    std::vector<std::string> posts;
};

class ShowPopLayerTest : public game_test::ScreenFixture
{
protected:
    void TearDown() override
    {
        // The log is destroyed first, so it stops observing before the fixture closes the window.
        notes.reset();
        ScreenFixture::TearDown();
    }

    // The hero choice stand-in under the popup: a scene whose one node counts the touches
    // that reach it.
    ShowPopLayer* showOver(int hero, const std::string& language = "en", int width = 680, int height = 1136)
    {
        open(width, height, language);
        // A new log for each popup, so its posts list starts empty.
        notes = std::make_unique<NotificationLog>();
        choice = engine::Scene::create();
        engine::Node* heroes = engine::Node::create();
        choice->addChild(heroes);
        auto* listener = engine::EventListenerTouchOneByOne::create();
        // Returning true claims the touch, so each touch that gets past the popup adds exactly
        // one.
        listener->onTouchBegan = [this](engine::Touch*, engine::Event*) {
            ++reachedBelow;
            return true;
        };
        // Bound to the heroes node in the scene graph; a popup above it that swallows touches
        // keeps reachedBelow at 0.
        director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, heroes);
        director->replaceScene(choice);
        frames(2);
        // Null for heroes with no offer, such as hero 5.
        popup = ShowPopLayer::open(choice, hero);
        frames(1);
        return popup;
    }
    Point buttonPoint(int tag)
    {
        const engine::Size size = VisibleRect::getVisibleRect().size;
        // Accept sits 22% of the visible width right of centre and Decline 22% left, both 70% of
        // the visible height below the top. With a 680 by 1136 visible area at the origin, Accept
        // lands at x 489.6, y 340.8.
        const float dx = tag == ShowPopLayer::ACCEPT ? 0.22f : -0.22f;
        return Point(VisibleRect::center().x + dx * size.width, VisibleRect::top().y - 0.7f * size.height);
    }
    void press(int tag) { tap(buttonPoint(tag)); }
    bool isShown() { return popup && popup->getParent() == choice; }
    bool popupGone()
    {
        // Scans by type rather than through the popup pointer, so it also finds a popup created
        // directly, and it needs no pointer that may already be freed.
        for (engine::Node* child : choice->getChildren())
            if (dynamic_cast<ShowPopLayer*>(child))
                return false;
        return true;
    }
    // Ends one case of a table: the next one starts from a new launch with nothing stored.
    void endCase()
    {
        // Taken before the teardown and used after it to empty the writable directory, so stored
        // flags and earlier screenshots do not reach the next row.
        const std::string dir = engine::FileUtils::getInstance()->getWritablePath();
        notes.reset();
        ScreenFixture::TearDown();
        // The fixture object lives across rows, so its link log and touch count are reset by hand.
        opened.clear();
        reachedBelow = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            std::filesystem::remove_all(entry.path());
    }
    bool flag(const char* key) { return engine::UserDefault::getInstance()->getBoolForKey(key, false); }
    int pending() { return SingletonState::getInstance()->pendingReward; }
    std::string picturePath() { return engine::FileUtils::getInstance()->getWritablePath() + "screenshoot.jpg"; }
    std::vector<std::string> texts()
    {
        std::vector<std::string> t;
        // Labels come in the order visibleLabels returns them; the tests expect the message, then
        // Decline, then Accept.
        for (engine::Label* l : visibleLabels(popup))
            t.push_back(l->getString());
        return t;
    }
    // The hero shown by a sprite, from its current frame of the run cycle; 0 when none.
    static int heroOf(engine::Sprite* sprite) { return shownFrame(sprite) / 10; }

    // The run frame a hero sprite shows, as ten times the hero plus the frame's index; 0 for none.
    static int shownFrame(engine::Sprite* sprite)
    {
        engine::SpriteFrameCache* cache = engine::SpriteFrameCache::getInstance();
        // Tries heroes 1 to 8 and frames 00 to 05 and returns the first frame the sprite displays.
        for (int hero = 1; hero <= 8; ++hero)
            for (int i = 0; i < 6; ++i)
                if (sprite->isFrameDisplayed(cache->getSpriteFrameByName("role" + std::to_string(hero) + "_0" +
                                                                          std::to_string(i) + ".png")))
                    return 10 * hero + i;
        return 0;
    }

    engine::Scene* choice = nullptr;
    ShowPopLayer* popup = nullptr;
    int reachedBelow = 0;
    std::unique_ptr<NotificationLog> notes;
};

TEST_F(ShowPopLayerTest, EachLockedHeroAsksForItsPairsFavour)
{
    // Indexed by hero 0 to 9, with -1 for no offer. Heroes four apart share an offer: 2 and 6 get
    // 2, 3 and 7 get 3, 4 and 8 get 4.
    const int expected[] = {-1, -1, 2, 3, 4, -1, 2, 3, 4, -1};
    for (int hero = 0; hero <= 9; ++hero)
        EXPECT_EQ(ShowPopLayer::popTypeForHero(hero), expected[hero]) << "hero " << hero;
    EXPECT_EQ(ShowPopLayer::popTypeForHero(-3), -1);
}

TEST_F(ShowPopLayerTest, HeroSevenShowsHeroesThreeAndSevenWithTheRatingTexts)
{
    ASSERT_NE(showOver(7), nullptr);
    EXPECT_EQ(popup->popType, ShowPopLayer::RATE);
    EXPECT_EQ(popup->getLocalZOrder(), ShowPopLayer::kZOrder);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Rate the game\nto unlock these heroes?", "Not now", "Rate"}));

    std::vector<engine::Sprite*> pair;
    // The two hero sprites are the popup's Sprite children at local z-order 1, in child order, so
    // the left one comes first.
    for (engine::Node* child : popup->getChildren())
        if (auto* sprite = dynamic_cast<engine::Sprite*>(child))
            if (child->getLocalZOrder() == 1)
                pair.push_back(sprite);
    ASSERT_EQ(pair.size(), 2u);
    const float W = VisibleRect::getVisibleRect().size.width;
    EXPECT_EQ(heroOf(pair[0]), 3);
    EXPECT_EQ(heroOf(pair[1]), 7);
    // Placed 20% of the visible width either side of the centre, and the right one is mirrored.
    EXPECT_FLOAT_EQ(pair[0]->getPositionX(), VisibleRect::center().x - 0.2f * W);
    EXPECT_FLOAT_EQ(pair[1]->getPositionX(), VisibleRect::center().x + 0.2f * W);
    EXPECT_FALSE(pair[0]->isFlippedX());
    EXPECT_TRUE(pair[1]->isFlippedX());
    // Both run on the spot. A sprite hands out a new frame object on every call, so the frame
    // shown is told by what it displays, not by the object's address.
    const int before[] = {shownFrame(pair[0]), shownFrame(pair[1])};
    frames(5);
    EXPECT_NE(shownFrame(pair[0]), before[0]);
    EXPECT_NE(shownFrame(pair[1]), before[1]);
    EXPECT_EQ(heroOf(pair[0]), 3);
    EXPECT_EQ(heroOf(pair[1]), 7);
}

TEST_F(ShowPopLayerTest, TextsFollowTheDevicesLanguage)
{
    struct Case
    {
        const char* language;
        int hero;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"en", 2, {"Share the game\nto unlock these heroes?", "Not now", "Share"}},
        {"en", 8, {"Follow us\nto unlock these heroes?", "Not now", "Follow"}},
        {"zh", 6, {"分享游戏即可解锁这两个英雄？", "暂不", "分享"}},
        {"zh", 3, {"给游戏评分即可解锁这两个英雄？", "暂不", "评分"}},
        {"zh", 4, {"关注我们即可解锁这两个英雄？", "暂不", "关注"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " hero " + std::to_string(c.hero));
        // Each row opens its own window in its own language; endCase closes it.
        ASSERT_NE(showOver(c.hero, c.language), nullptr);
        EXPECT_EQ(texts(), c.texts);
        endCase();
    }
}

TEST_F(ShowPopLayerTest, AHeroWithoutAnOfferOpensNoPopup)
{
    // Hero 5 has no offer, so open returns null and attaches nothing.
    EXPECT_EQ(showOver(5), nullptr);
    EXPECT_TRUE(popupGone());
    // Called on a popup already shown, an open hero closes it rather than leave an empty trap.
    ShowPopLayer* direct = ShowPopLayer::create();
    choice->addChild(direct, ShowPopLayer::kZOrder);
    direct->showPop(1);
    EXPECT_TRUE(popupGone());
    // The middle of a 680 by 1136 window; the touch reaches the node below, so nothing that
    // swallows touches is left.
    tap(Point(340, 568));
    EXPECT_EQ(reachedBelow, 1);
}

TEST_F(ShowPopLayerTest, AcceptingOpensTheStoreOrFollowPageAndRecordsTheReward)
{
    struct Case
    {
        const char* language;
        int hero;
        const char* url;
        bool rated;
    };
    const Case cases[] = {
        {"en", 3, GameLinks::kStorePage, true},
        {"zh", 7, GameLinks::kStorePage, true},
        {"en", 4, GameLinks::kSocialProfile, false},
        {"zh", 8, GameLinks::kMicroblogPage, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " hero " + std::to_string(c.hero));
        ASSERT_NE(showOver(c.hero, c.language), nullptr);
        press(ShowPopLayer::ACCEPT);
        // Exactly one link is opened. The rating offer opens the store page in both languages; the
        // follow page depends on the language.
        EXPECT_EQ(opened, (std::vector<std::string>{c.url}));
        // The pending reward is the hero's offer, e.g. 4 for hero 8.
        EXPECT_EQ(pending(), ShowPopLayer::popTypeForHero(c.hero));
        // The rating counts at once, before the player is back from the store page; the
        // follow reward waits for the return to the game.
        EXPECT_EQ(flag("IS_RATEAPP"), c.rated);
        EXPECT_FALSE(flag("IS_FOLLOW_US"));
        EXPECT_TRUE(notes->posts.empty());
        EXPECT_TRUE(popupGone());
        // Rating and following make no native call; only sharing does.
        EXPECT_EQ(state->receiver.calls().size(), 0u);
        endCase();
    }
}

TEST_F(ShowPopLayerTest, RateAndFollowAreAnnouncedWhenThePlayerComesBackToTheWindow)
{
    struct Case
    {
        int hero;
        bool opens; // whether the browser could be started
        const char* flag;
    };
    const Case cases[] = {
        {4, true, "IS_FOLLOW_US"}, {8, false, "IS_FOLLOW_US"}, {3, true, "IS_RATEAPP"}, {7, false, "IS_RATEAPP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("hero " + std::to_string(c.hero) + (c.opens ? " opened" : " not opened"));
        ASSERT_NE(showOver(c.hero), nullptr);
        // Installed once the window is open. It logs the second argument as the link, and its
        // result, the row's opens, decides whether the browser counts as started.
        engine::UrlOpener::setLauncher([this, &c](const std::vector<std::string>& argv) {
            opened.push_back(argv.size() > 1 ? argv[1] : std::string());
            return c.opens;
        });
        press(ShowPopLayer::ACCEPT);
        const std::string announced = "heroes " + std::to_string(ShowPopLayer::popTypeForHero(c.hero));
        // When the browser started, the reward waits for the window to regain focus. When it did
        // not, it is granted at once: hero 8 with no browser sets IS_FOLLOW_US and posts "heroes
        // 4" during the press.
        if (c.opens) {
            // Still in the browser: nothing to show yet.
            EXPECT_TRUE(notes->posts.empty());
            EXPECT_TRUE(RewardOnReturn::isAwaiting());
            engine::__NotificationCenter::getInstance()->postNotification(
                engine::SDLEventPump::kFocusGainedNotification, nullptr);
        }
        EXPECT_TRUE(flag(c.flag));
        EXPECT_EQ(notes->posts, (std::vector<std::string>{announced}));
        EXPECT_FALSE(RewardOnReturn::isAwaiting());
        // Later focus changes grant nothing more.
        engine::__NotificationCenter::getInstance()->postNotification(engine::SDLEventPump::kFocusGainedNotification,
                                                                      nullptr);
        // A second focus gain leaves the single post where it was.
        EXPECT_EQ(notes->posts.size(), 1u);
        endCase();
    }
}

TEST_F(ShowPopLayerTest, DecliningGrantsRatingAndFollowOnlyOutsideChineseDevices)
{
    struct Case
    {
        const char* language;
        int hero;
        std::vector<std::string> posts;
        bool rated;
    };
    // On English devices declining still grants rating and following (heroes 3 and 4) and posts
    // the reward before the close, but sharing (hero 2) posts only the close. On Chinese devices
    // declining grants nothing.
    const Case cases[] = {
        {"en", 3, {"heroes 3", "close"}, true},
        {"en", 4, {"heroes 4", "close"}, false},
        {"en", 2, {"close"}, false},
        {"zh", 7, {"close"}, false},
        {"zh", 8, {"close"}, false},
        {"zh", 6, {"close"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " hero " + std::to_string(c.hero));
        ASSERT_NE(showOver(c.hero, c.language), nullptr);
        press(ShowPopLayer::DECLINE);
        EXPECT_EQ(notes->posts, c.posts);
        EXPECT_EQ(flag("IS_RATEAPP"), c.rated);
        EXPECT_FALSE(flag("IS_FOLLOW_US"));
        EXPECT_FALSE(flag("IS_SHARED"));
        // Every row ends with no pending reward, including the rows that posted one.
        EXPECT_EQ(pending(), -1);
        EXPECT_TRUE(opened.empty());
        EXPECT_TRUE(popupGone());
        // A further second of frames shows that no delayed native call arrives.
        frames(60);
        EXPECT_EQ(state->receiver.calls().size(), 0u);
        endCase();
    }
}

TEST_F(ShowPopLayerTest, SharingTakesAScreenshotThenSharesItPerLanguage)
{
    struct Case
    {
        const char* language;
        std::string call;
    };
    // Each call reads as method, text, picture path and link, joined by " | ": share with the
    // store page in English, shareToTimeline with the short link in Chinese.
    const Case cases[] = {
        {"en", std::string("share ") + kShareTextOther + " | {picture} | " + GameLinks::kStorePage},
        {"zh", std::string("shareToTimeline ") + kShareTextChinese + " | {picture} | " + GameLinks::kShortLink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        ASSERT_NE(showOver(6, c.language), nullptr);
        std::string expected = c.call;
        // {picture} is 9 characters, replaced by the full path of the picture.
        expected.replace(expected.find("{picture}"), 9, picturePath());
        // endCase emptied the directory, so no picture exists and the press has to take a new one.
        ASSERT_FALSE(engine::FileUtils::getInstance()->isFileExist(picturePath()));

        press(ShowPopLayer::ACCEPT);
        EXPECT_EQ(pending(), ShowPopLayer::SHARE);
        // The wait overlay shows on the popup while the picture is written.
        bool waiting = false;
        // The wait overlay is found as a LoadingOverlay child of the popup at z-order 10.
        for (engine::Node* child : popup->getChildren())
            waiting = waiting || (dynamic_cast<LoadingOverlay*>(child) && child->getLocalZOrder() == 10);
        EXPECT_TRUE(waiting);
        EXPECT_TRUE(isShown());
        // After 30 frames the picture exists but nothing has been shared; after 60 the call is
        // made and the popup is gone.
        frames(30); // half of the wait
        EXPECT_EQ(state->receiver.calls().size(), 0u);
        EXPECT_TRUE(engine::FileUtils::getInstance()->isFileExist(picturePath()));

        frames(30);
        EXPECT_EQ(state->receiver.calls(), (std::vector<std::string>{expected}));
        EXPECT_TRUE(popupGone());
        // The share reward itself comes only from a completed share.
        EXPECT_FALSE(flag("IS_SHARED"));
        EXPECT_TRUE(opened.empty());
        EXPECT_TRUE(notes->posts.empty());
        endCase();
    }
}

TEST_F(ShowPopLayerTest, AnExistingPictureIsSharedAtOnceWithoutANewScreenshot)
{
    // A window is opened only to learn the writable path. The file stays after the teardown
    // because only endCase empties the directory.
    open();
    const std::string marker = "an earlier picture";
    std::ofstream(picturePath(), std::ios::binary) << marker;
    ScreenFixture::TearDown();

    ASSERT_NE(showOver(2), nullptr);
    ASSERT_TRUE(engine::FileUtils::getInstance()->isFileExist(picturePath()));
    press(ShowPopLayer::ACCEPT);
    // Two frames, far fewer than the 60 a new screenshot takes.
    frames(2);
    EXPECT_EQ(state->receiver.count("share"), 1);
    EXPECT_TRUE(popupGone());
    std::ifstream in(picturePath(), std::ios::binary);
    // The content is unchanged, so no new screenshot overwrote the file.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), marker);
}

TEST_F(ShowPopLayerTest, APictureThatCouldNotBeWrittenIsNotShared)
{
    open();
    // A directory in the picture's place that cannot be removed: the capture cannot be saved.
    std::filesystem::create_directories(picturePath());
    std::ofstream(picturePath() + "/keep") << "x";
    ScreenFixture::TearDown();

    ASSERT_NE(showOver(6), nullptr);
    press(ShowPopLayer::ACCEPT);
    // Longer than the 60 frames a normal share takes.
    frames(90);
    EXPECT_EQ(state->receiver.count("share"), 0);
    EXPECT_EQ(state->receiver.count("shareToTimeline"), 0);
    EXPECT_TRUE(popupGone());
    // This test calls no endCase, so the directory is removed here or it would stay for later
    // tests.
    std::filesystem::remove_all(picturePath());
}

TEST_F(ShowPopLayerTest, ThePopupSwallowsEveryTouchWhileShown)
{
    ASSERT_NE(showOver(3), nullptr);
    // The centre, two corners and a point above the buttons; none reaches the node below or hits a
    // button.
    for (const Point& p : {Point(340, 568), Point(20, 20), Point(660, 1100), Point(340, 900)})
        tap(p);
    EXPECT_EQ(reachedBelow, 0);
    EXPECT_TRUE(isShown());
    EXPECT_TRUE(opened.empty());

    press(ShowPopLayer::DECLINE);
    ASSERT_TRUE(popupGone());
    // Once the popup has closed, the same centre tap reaches the node below.
    tap(Point(340, 568));
    EXPECT_EQ(reachedBelow, 1);
}

// The back key over the offer closes the offer, as "Not now" does, on each screen that offers it;
// the screen under it stays (it used to hear the key and leave for the title).
TEST_F(ShowPopLayerTest, TheBackKeyClosesTheOfferAndLeavesTheScreenUnderIt)
{
    struct Case
    {
        const char* screen;
        int hero;
    };
    const Case cases[] = {{"hero choice", 3}, {"hero choice", 4}, {"online lobby", 7}, {"online lobby", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " hero " + std::to_string(c.hero));
        open();
        notes = std::make_unique<NotificationLog>();
        const bool lobby = std::string(c.screen) == "online lobby";
        if (lobby)
            SingletonState::getInstance()->mode = 0;
        engine::Scene* screen = lobby ? OnlineChooseHeroScene::createScene() : ChooseHeroScene::createScene();
        director->replaceScene(screen);
        frames(2);
        // Opens the offer on whatever scene is running, which offers() counts.
        Screens::showUnlockPopup(c.hero);
        frames(1);
        auto offers = [&] {
            int n = 0;
            for (engine::Node* child : director->getRunningScene()->getChildren())
                n += dynamic_cast<ShowPopLayer*>(child) != nullptr;
            return n;
        };
        ASSERT_EQ(offers(), 1);
        releaseKey(engine::EventKeyboard::KeyCode::KEY_BACK);
        frames(2);
        EXPECT_EQ(offers(), 0);
        EXPECT_EQ(director->getRunningScene(), screen) << "still the screen that offered";
        // Only the last post is checked, because on an English device declining the rating or
        // follow offer posts the reward before "close".
        EXPECT_EQ(notes->posts.back(), "close") << "closed as Not now closes it";
        EXPECT_TRUE(opened.empty());
        // A second back key is the screen's own again.
        releaseKey(engine::EventKeyboard::KeyCode::KEY_BACK);
        frames(2);
        EXPECT_NE(director->getRunningScene(), screen);
        endCase();
    }
}

} // namespace

