/*
 * Drives the settings screen through ScreenFixture: it shows the scene, reads each row's label by
 * a tag equal to the row index, and taps points worked out from rowsBottom, rowsTop and rowCount.
 * Rows count from the bottom: two action rows that record URLs in opened, then a reverse-run
 * switch stored under IS_ReverseRun, then a sound switch kept in SingletonState and mirrored under
 * SoundMark. The tests cover the layout, each switch and its effect on later rounds or restarts,
 * hit-testing exactly on row borders, touches outside the rows, and leaving the screen.
 * settingsScene holds the outer scene, so tests can compare it with the running scene or add nodes
 * under it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/2d/events/EventListenerTouch.h"
#include "engine/2d/events/Touch.h"
#include "engine/base/UserDefault.h"
#include "game/play/GameScene.h"
#include "game/state/GameLinks.h"
#include "game/screens/SettingsScene.h"
#include "tests/game/ScreenFixture.h"

namespace {

using engine::Point;

class SettingsSceneTest : public game_test::ScreenFixture
{
protected:
    SettingsScene* showSettings()
    {
        settingsScene = SettingsScene::createScene();
        // The outer scene is kept so that tests can compare it with director->getRunningScene()
        // and add nodes beneath the settings layer.
        return show<SettingsScene>(settingsScene);
    }
    std::string status(SettingsScene* s, int row)
    {
        // A missing or non-Label child gives "<no label>", so a failed lookup shows up as a
        // readable mismatch rather than a crash.
        auto* label = dynamic_cast<engine::Label*>(s->getChildByTag(row));
        return label ? label->getString() : "<no label>";
    }
    // The middle of a row.
    Point rowPoint(SettingsScene* s, int row)
    {
        // f is one row's height; with rowsBottom 193.12, rowsTop 942.88 and rowCount 4, f is
        // 187.44, and row 2's middle is 193.12 + 187.44 * 2.5 = 661.72.
        const float f = (s->rowsTop - s->rowsBottom) / s->rowCount;
        return Point(VisibleRect::center().x, s->rowsBottom + f * (row + 0.5f));
    }
    bool reverseRun() { return engine::UserDefault::getInstance()->getBoolForKey("IS_ReverseRun", false); }
    bool soundOn() { return SingletonState::getInstance()->isSoundOn; }

    engine::Scene* settingsScene = nullptr;
};

TEST_F(SettingsSceneTest, ShowsActionRowsAsOneLineAndSwitchesWithTheirState)
{
    open();
    SettingsScene* s = showSettings();
    ASSERT_NE(s, nullptr);
    // The rows span from 0.17 of 1136 (193.12) up to 1136 minus that (942.88).
    EXPECT_FLOAT_EQ(s->rowsBottom, 0.17f * 1136);
    EXPECT_FLOAT_EQ(s->rowsTop, 1136 - 0.17f * 1136);
    EXPECT_EQ(s->rowTitle(0), "More Games");
    EXPECT_EQ(s->rowTitle(3), "Sound");
    // Rows outside 0 to 3, above or below, give an empty title.
    EXPECT_EQ(s->rowTitle(4), "");
    EXPECT_EQ(s->rowTitle(-1), "");

    // Bottom up: more games, rate, reverse run (off), sound (on).
    EXPECT_EQ(status(s, 0), "More Games");
    EXPECT_EQ(status(s, 1), "Rate Line Heroes");
    EXPECT_EQ(status(s, 2), "OFF");
    EXPECT_EQ(status(s, 3), "ON");
    const float f = (s->rowsTop - s->rowsBottom) / 4;
    // The rate label sits at its row's middle, while the reverse-run label sits 0.2 of a row below
    // its middle.
    EXPECT_FLOAT_EQ(s->getChildByTag(1)->getPositionY(), s->rowsBottom + 1.5f * f);
    EXPECT_FLOAT_EQ(s->getChildByTag(2)->getPositionY(), s->rowsBottom + 2.3f * f);

    // The two hidden titles of the action rows are not drawn; the switches show theirs.
    std::vector<std::string> shown;
    for (engine::Label* l : visibleLabels(s))
        shown.push_back(l->getString());
    // Each title is counted once among the visible labels; a drawn hidden title would make the
    // action rows count 2.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "More Games"), 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Rate Line Heroes"), 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Sound"), 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "SETTINGS"), 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "BACK"), 1);
}

TEST_F(SettingsSceneTest, TheSoundRowFlipsSilencesEffectsAndPersistsAcrossARestart)
{
    open();
    SettingsScene* s = showSettings();
    ASSERT_TRUE(soundOn());
    // A non-zero id means the effect played; once sound is off, the same call must give 0.
    EXPECT_NE(SingletonState::getInstance()->playEffect("click.mp3"), 0u);
    tap(rowPoint(s, 3));
    EXPECT_EQ(status(s, 3), "OFF");
    EXPECT_FALSE(soundOn());
    // SoundMark is stored true while sound is off.
    EXPECT_TRUE(engine::UserDefault::getInstance()->getBoolForKey("SoundMark", false));
    EXPECT_EQ(SingletonState::getInstance()->playEffect("click.mp3"), 0u);

    // A new launch: the store and the shared state read again from disk.
    director->replaceScene(engine::Scene::create());
    frames(2);
    SingletonState::destroyInstance();
    engine::UserDefault::destroyInstance();
    // This getInstance builds a fresh SingletonState, which must read sound off from the store.
    EXPECT_FALSE(soundOn());
    s = showSettings();
    EXPECT_EQ(status(s, 3), "OFF");

    tap(rowPoint(s, 3));
    EXPECT_EQ(status(s, 3), "ON");
    EXPECT_TRUE(soundOn());
    // The default of true means a missing key would fail; a false value must really be stored.
    EXPECT_FALSE(engine::UserDefault::getInstance()->getBoolForKey("SoundMark", true));
}

TEST_F(SettingsSceneTest, ReverseRunChangesTheNextSinglePlayerClassicRoundOnly)
{
    open();
    SettingsScene* s = showSettings();
    tap(rowPoint(s, 2));
    EXPECT_EQ(status(s, 2), "ON");
    ASSERT_TRUE(reverseRun());

    SingletonState* st = SingletonState::getInstance();
    st->mode = 1;
    // Mode 1 with difficulty 3 gives a single-player classic round, whose heroes the reverse
    // setting moves to the right edge minus 80, mirrored.
    st->difficulty = 3;
    GameScene* classic = show<GameScene>(GameScene::createScene());
    ASSERT_NE(classic, nullptr);
    for (engine::Sprite* hero : classic->getHeroes()) {
        EXPECT_FLOAT_EQ(hero->getPositionX(), VisibleRect::right().x - 80);
        EXPECT_TRUE(hero->isFlippedX());
    }

    // An online round keeps its heroes on the left.
    st->mode = 0;
    // The reverse setting is still on here; mode 0 must ignore it.
    st->difficulty = 4;
    GameScene* online = show<GameScene>(GameScene::createScene());
    ASSERT_NE(online, nullptr);
    for (engine::Sprite* hero : online->getHeroes()) {
        EXPECT_FLOAT_EQ(hero->getPositionX(), VisibleRect::left().x + 80);
        EXPECT_FALSE(hero->isFlippedX());
    }

    // Switched off again, the next classic round runs the usual way.
    s = showSettings();
    tap(rowPoint(s, 2));
    EXPECT_EQ(status(s, 2), "OFF");
    st->mode = 1;
    GameScene* again = show<GameScene>(GameScene::createScene());
    for (engine::Sprite* hero : again->getHeroes()) {
        EXPECT_FLOAT_EQ(hero->getPositionX(), VisibleRect::left().x + 80);
        EXPECT_FALSE(hero->isFlippedX());
    }
}

TEST_F(SettingsSceneTest, ActionRowsOpenTheStorePagesAndChangeNoSetting)
{
    open();
    SettingsScene* s = showSettings();
    tap(rowPoint(s, 0));
    tap(rowPoint(s, 1));
    // Order matters: row 0 opens the developer page, row 1 the store page, and neither changes its
    // label or the two switches.
    EXPECT_EQ(opened, (std::vector<std::string>{GameLinks::kDeveloperPage, GameLinks::kStorePage}));
    EXPECT_EQ(status(s, 0), "More Games");
    EXPECT_EQ(status(s, 1), "Rate Line Heroes");
    EXPECT_FALSE(reverseRun());
    EXPECT_TRUE(soundOn());
}

// A tap exactly on the line between two rows belongs to the lower row. The touch path turns
// window pixels into scene points through the projection, so the test takes the point a real
// tap lands on and lays the rows out so that a line falls exactly there.
TEST_F(SettingsSceneTest, RowsAreTestedFromTheBottomUp)
{
    struct Case
    {
        int line;                   // 0 = the bottom edge, 4 = the top edge
        std::vector<std::string> urls;
        bool reverse;
        bool sound;
    };
    const Case cases[] = {
        {0, {GameLinks::kDeveloperPage}, false, true},
        {1, {GameLinks::kDeveloperPage}, false, true},
        {2, {GameLinks::kStorePage}, false, true},
        {3, {}, true, true},
        {4, {}, false, false},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE("line " + std::to_string(c.line));
        // Each case starts from reverse off, sound on and no URLs, so its expectations do not
        // depend on the previous case.
        engine::UserDefault::getInstance()->setBoolForKey("IS_ReverseRun", false);
        if (!soundOn())
            SingletonState::getInstance()->toggleSound();
        opened.clear();
        SettingsScene* s = showSettings();

        float px = 0, py = 0;
        // The scene point is sent to window pixels and back through a Touch, so y is the scene
        // coordinate the dispatcher will really see.
        toPixels(Point(340, 600), px, py);
        engine::Touch probe;
        probe.setTouchInfo(1, px / director->getOpenGLView()->getScaleX(), py / director->getOpenGLView()->getScaleY());
        const float y = probe.getLocation().y;
        const float f = 128; // a power of two keeps the sums exact
        s->rowsBottom = y - f * c.line;
        s->rowsTop = s->rowsBottom + 4 * f;
        // Guards that the row formula lands exactly on y; otherwise the case would not test a
        // border.
        ASSERT_EQ(s->rowsBottom + (s->rowsTop - s->rowsBottom) / s->rowCount * c.line, y);

        // A full begin and end with touch id 1 at the same pixel sends the tap through the real
        // touch path.
        begin({1}, {px}, {py});
        end({1}, {px}, {py});
        EXPECT_EQ(opened, c.urls);
        EXPECT_EQ(reverseRun(), c.reverse);
        EXPECT_EQ(soundOn(), c.sound);
    }
}

TEST_F(SettingsSceneTest, TouchesOutsideTheRowsChangeNothingAndNoTouchReachesBelow)
{
    open();
    SettingsScene* s = showSettings();
    // Something under the settings layer in the same scene, listening for touches.
    int reachedBelow = 0;
    engine::Node* below = engine::Node::create();
    // The node sits at z -10 in the same scene, below the settings layer.
    settingsScene->addChild(below, -10);
    auto* listener = engine::EventListenerTouchOneByOne::create();
    // Returning true claims the touch, so the counter rises only if a touch gets this far.
    listener->onTouchBegan = [&](engine::Touch*, engine::Event*) {
        ++reachedBelow;
        return true;
    };
    director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, below);

    const float f = (s->rowsTop - s->rowsBottom) / 4;
    // A quarter row below the rows, a quarter row above them, a point near the top at 1130, and a
    // point to the side at (660, 150), which lies below rowsBottom.
    for (const Point& p : {Point(340, s->rowsBottom - 0.25f * f), Point(340, s->rowsTop + 0.25f * f),
                           Point(340, 1130), Point(660, 150)}) {
        tap(p);
    }
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(reverseRun());
    EXPECT_TRUE(soundOn());
    EXPECT_EQ(status(s, 2), "OFF");
    EXPECT_EQ(status(s, 3), "ON");

    // An in-row tap must also stay with the settings layer: it flips the switch but must not reach
    // the node below.
    tap(rowPoint(s, 2));
    EXPECT_TRUE(reverseRun());
    EXPECT_EQ(reachedBelow, 0);
}

TEST_F(SettingsSceneTest, BackAndAnyKeyReleaseLeaveTheSettings)
{
    open();
    showSettings();
    // BACK sits at 0.09 of the height, below the rows.
    tap(Point(340, 0.09f * 1136)); // BACK
    frames(2);
    EXPECT_NE(director->getRunningScene(), settingsScene);
    EXPECT_NE(director->getRunningScene(), nullptr);

    showSettings();
    ASSERT_EQ(director->getRunningScene(), settingsScene);
    // Any key release, not only the back key, leaves the screen.
    releaseKey();
    frames(2);
    EXPECT_NE(director->getRunningScene(), settingsScene);
}

} // namespace
