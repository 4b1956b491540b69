/*
 * Tests the achievement board and its detail panel on top of the play fixture. The board is opened
 * through SingletonState::showAchievements, or by a grant at the end of a round, and then read
 * through its table view's rows, labels and sprites. It is driven by taps, a held touch and Escape
 * releases, and compared with committed screenshots. The fixture's helpers find the board among
 * the running scene's children, put the visible rows in screen order and turn row positions into
 * taps. Two parameterised suites repeat the text-fit checks in "en" and "zh" and the separator
 * check in three window sizes, setting the parameter before the base SetUp builds the fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/2d/Menu.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventKeyboard.h"
#include "engine/2d/text/Label.h"
#include "engine/base/FileUtils.h"
#include "engine/platform/PlatformView.h"
#include "engine/widgets/TableView.h"
#include "game/achievements/AchievementBoard.h"
#include "game/achievements/AchievementDetail.h"
#include "game/results/GameOverLayer.h"
#include "tests/game/OnScreenChecks.h"
#include "tests/game/PlayFixture.h"
#include "tests/support/ReferenceImage.h"

namespace {

using engine::Point;
using engine::extension::TableViewCell;

// Only direct children are looked at, in the order they were added; the tests rely on that order
// putting a row's name first and its second line next.
std::vector<engine::Label*> labelsOf(engine::Node* node)
{
    std::vector<engine::Label*> labels;
    for (engine::Node* child : node->getChildren())
        if (auto* label = dynamic_cast<engine::Label*>(child))
            labels.push_back(label);
    return labels;
}

// A node that is not a sprite gives false; a sprite counts only if it shows exactly the cached
// frame of that name.
bool shows(engine::Node* sprite, const std::string& frame)
{
    auto* s = dynamic_cast<engine::Sprite*>(sprite);
    return s && s->isFrameDisplayed(engine::SpriteFrameCache::getInstance()->getSpriteFrameByName(frame));
}

class AchievementBoardTest : public game_test::PlayFixture
{
protected:
    // The manager's list, by reference; the tests assume row r of the board shows entry r of this
    // list.
    const std::vector<AchievementMgr::AchmtInfo>& list() { return AchievementMgr::getInstance()->getAchievements(); }

    // The board on the running scene, or null.
    AchievementBoard* board()
    {
        // Only the running scene's direct children are scanned, so a board nested deeper is not
        // found.
        for (engine::Node* child : director->getRunningScene()->getChildren())
            if (auto* b = dynamic_cast<AchievementBoard*>(child))
                return b;
        return nullptr;
    }
    // Counting, rather than finding, lets a test catch a second board stacked on the first.
    int boardCount()
    {
        int n = 0;
        for (engine::Node* child : director->getRunningScene()->getChildren())
            n += dynamic_cast<AchievementBoard*>(child) != nullptr;
        return n;
    }

    // The visible rows from the top of the screen down.
    std::vector<TableViewCell*> rowsFromTop(AchievementBoard* b)
    {
        // The table's used cells come in no screen order, so they are sorted by the world y of
        // each cell's origin, highest first: index 0 is the topmost visible row.
        std::vector<TableViewCell*> rows(b->tableView->getUsedCells().begin(), b->tableView->getUsedCells().end());
        std::sort(rows.begin(), rows.end(), [](TableViewCell* a, TableViewCell* c) {
            return a->convertToWorldSpace(Point(0, 0)).y > c->convertToWorldSpace(Point(0, 0)).y;
        });
        return rows;
    }

    void tapRow(TableViewCell* row)
    {
        const Point origin = row->convertToWorldSpace(Point(0, 0));
        // x 340 is the middle of the 680-wide design; y is 1136/14 ≈ 81.1 points above the row's
        // bottom edge, half of a 1136/7 ≈ 162.3 band.
        tap({Point(340, origin.y + 1136.0f / 14)});
    }

    void releaseKey()
    {
        // Only a release is dispatched, with no press before it, so the board must act on the key
        // going up.
        engine::EventKeyboard up(engine::EventKeyboard::KeyCode::KEY_ESCAPE, false);
        director->getEventDispatcher()->dispatchEvent(&up);
    }

    enum class Back
    {
        Button,
        Key
    };
    void back(Back how)
    {
        // The button is tapped at (68, ≈1054.9): a tenth of the width in, and the middle of the
        // top 1136/7 band.
        if (how == Back::Button)
            tap({Point(0.1f * 680, 1136 - 1136.0f / 14)});
        else
            releaseKey();
    }

    ::testing::AssertionResult frameMatches(const std::string& name)
    {
        // Capture is on for exactly one frame, which is then compared with
        // tests/game/references/<name>.png.
        view->setFrameCaptureEnabled(true);
        frames(1);
        view->setFrameCaptureEnabled(false);
        return engine_test::matchesReference("tests/game/references/" + name + ".png", view->capturedFrame(),
                                             view->capturedWidth(), view->capturedHeight());
    }
};

TEST_F(AchievementBoardTest, ListsTheAchievementsInOrderFromTheTopWithTheirEarnedState)
{
    // At least eight entries are needed for the six rows checked below plus the two flags.
    ASSERT_GE(list().size(), 8u);
    // The second entry earned, the others not.
    AchievementMgr::getInstance()->onGranted = [](const AchievementMgr::AchmtInfo&) {};
    // With onGranted emptied, the grant only changes the entry's state; without it, as
    // DetailOfANewlyEarnedEntry shows, a grant opens the board by itself.
    ASSERT_TRUE(AchievementMgr::getInstance()->check(list()[1].mode.c_str(), list()[1].condition));
    ASSERT_FALSE(list()[1].locked);
    ASSERT_TRUE(list()[0].locked);

    SingletonState::getInstance()->showAchievements();
    frames(2);
    AchievementBoard* b = board();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getLocalZOrder(), 99);
    EXPECT_EQ(b->titleLabel->getString(), "ACHIEVEMENTS");
    EXPECT_EQ(b->numberOfCellsInTableView(b->tableView), static_cast<ssize_t>(list().size()));

    const std::vector<TableViewCell*> rows = rowsFromTop(b);
    ASSERT_GE(rows.size(), 6u);
    // The first row sits right under the title bar.
    EXPECT_NEAR(rows[0]->convertToWorldSpace(Point(0, 0)).y, 1136 - 2 * 1136.0f / 7, 0.5f);
    for (size_t r = 0; r < 6; ++r) {
        const AchievementMgr::AchmtInfo& entry = list()[r];
        const std::vector<engine::Label*> labels = labelsOf(rows[r]);
        ASSERT_EQ(labels.size(), 2u) << r;
        EXPECT_EQ(labels[0]->getString(), entry.name_en) << r;
        const std::string second = entry.locked ? entry.description_en : "Earned";
        EXPECT_EQ(labels[1]->getString(), second) << r;
        // Locked entries must show the frame "huizhang_why.png"; earned ones show the frame named
        // by their res_name.
        const std::string badge = entry.locked ? "huizhang_why.png" : entry.res_name;
        bool badgeShown = false;
        for (engine::Node* child : rows[r]->getChildren())
            badgeShown = badgeShown || shows(child, badge);
        EXPECT_TRUE(badgeShown) << r << " " << badge;
    }
}

TEST_F(AchievementBoardTest, ScrollingUpRevealsTheLastEntriesAtTheBottom)
{
    SingletonState::getInstance()->showAchievements();
    frames(2);
    AchievementBoard* b = board();
    ASSERT_NE(b, nullptr);
    // Scrolling to the largest offset brings the last entry's row down to the bottom edge, y 0.
    b->tableView->setContentOffset(b->tableView->maxContainerOffset());
    frames(1);
    const std::vector<TableViewCell*> rows = rowsFromTop(b);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(labelsOf(rows.back())[0]->getString(), list().back().name_en);
    EXPECT_NEAR(rows.back()->convertToWorldSpace(Point(0, 0)).y, 0, 0.5f);
}

TEST_F(AchievementBoardTest, TouchingARowSlidesInItsDetailAndHighlightsWhileHeld)
{
    SingletonState::getInstance()->showAchievements();
    frames(2);
    AchievementBoard* b = board();
    ASSERT_NE(b, nullptr);
    TableViewCell* third = rowsFromTop(b)[2];

    // Held: the row's background is tinted; released: white again and the detail comes.
    const Point origin = third->convertToWorldSpace(Point(0, 0));
    // The touch is in window pixels, y down; 1136 − design y converts with the 680 x 1136 window
    // at scale 1 that the fixture opens by default.
    begin({1}, {340}, {1136 - (origin.y + 60)});
    auto* background = static_cast<engine::Sprite*>(third->getChildByTag(AchievementBoard::kRowBackgroundTag));
    EXPECT_EQ(background->getColor(), engine::Color3B::GRAY);
    EXPECT_EQ(background->getOpacity(), 160);
    end({1}, {340}, {1136 - (origin.y + 60)});
    EXPECT_EQ(background->getColor(), engine::Color3B::WHITE);
    EXPECT_EQ(background->getOpacity(), 255);

    // The detail exists and is flagged as shown as soon as the finger lifts, before any slide has
    // run.
    ASSERT_NE(b->detail, nullptr);
    EXPECT_EQ(b->detail->id, list()[2].id);
    EXPECT_TRUE(b->isDetailShown);
    frames(40); // both slides are over
    // After the slides the detail covers the screen at x 0 and the table has moved one design
    // width, 680, off to the left.
    EXPECT_FLOAT_EQ(b->detail->getPositionX(), 0);
    EXPECT_FLOAT_EQ(b->tableView->getPositionX(), -680);
}

TEST_F(AchievementBoardTest, BackSlidesATouchedDetailOutFirstThenClosesTheBoard)
{
    // Both ways back are tried in turn; each pass opens a new board.
    for (Back how : {Back::Button, Back::Key}) {
        SingletonState::getInstance()->showAchievements();
        frames(2);
        AchievementBoard* b = board();
        ASSERT_NE(b, nullptr);
        tapRow(rowsFromTop(b)[0]);
        frames(40);
        ASSERT_TRUE(b->isDetailShown);

        back(how);
        frames(40);
        // The first back only slides the panel off to the right, x 680, and brings the table back
        // to x 0; the board stays.
        ASSERT_EQ(board(), b) << "the first BACK only slides the panel out";
        EXPECT_FALSE(b->isDetailShown);
        EXPECT_FLOAT_EQ(b->tableView->getPositionX(), 0);
        EXPECT_FLOAT_EQ(b->detail->getPositionX(), 680);

        back(how);
        frames(1);
        EXPECT_EQ(board(), nullptr) << "the second BACK closes the board";
    }
}

TEST_F(AchievementBoardTest, AGrantAtTheEndOfARoundShowsItsDetailAndOneBackClosesTheBoard)
{
    for (Back how : {Back::Button, Back::Key}) {
        // Each pass a fresh store: the NORMAL achievements are locked again.
        AchievementMgr::destroyInstance();
        for (const char* key : {"C1_10achievement", "C1_30achievement", "C1_60achievement"})
            engine::UserDefault::getInstance()->setBoolForKey(key, true);
        GameScene* g = startRound(2);
        // Stopping the round's update keeps it from moving on while the result layer is checked.
        g->unscheduleUpdate();
        GameOverLayer* layer = GameOverLayer::create();
        layer->initWithTime(31.9); // 31 whole seconds: the 30 s one, listed after the 10 s one
        g->addChild(layer, 2, GameScene::kResultTag);
        frames(2);

        ASSERT_EQ(boardCount(), 1);
        AchievementBoard* b = board();
        EXPECT_EQ(b->getLocalZOrder(), 99);
        // Opened by a grant, the title is the singular "ACHIEVEMENT", while the menu opens it as
        // "ACHIEVEMENTS".
        EXPECT_EQ(b->titleLabel->getString(), "ACHIEVEMENT");
        ASSERT_NE(b->detail, nullptr);
        EXPECT_EQ(b->detail->id, "C1_30");
        EXPECT_FALSE(b->detail->locked);
        EXPECT_FALSE(b->isDetailShown);
        // The table is already slid away while isDetailShown stays false; on this path a single
        // back closes the whole board instead of only the panel.
        EXPECT_FLOAT_EQ(b->tableView->getPositionX(), -680);

        back(how);
        frames(1);
        EXPECT_EQ(board(), nullptr);
        // The key went no further: the result (and its round) are still on screen.
        EXPECT_EQ(director->getRunningScene(), g->getParent());
        EXPECT_EQ(g->getChildByTag(GameScene::kResultTag), layer);
    }
}

TEST_F(AchievementBoardTest, TheBoardSwallowsTapsMeantForTheRoundBelow)
{
    GameScene* g = startRound(3);
    g->unscheduleUpdate();
    SingletonState::getInstance()->showAchievements();
    frames(2);
    ASSERT_NE(board(), nullptr);
    // Both taps land where the round would react if the board let them through; a hero that moved
    // would lose kStandingTag.
    tap({Point(300, g->getLineY(0) + 20)}); // under the table
    tap({Point(600, 1136 - 20)});            // under the title bar
    for (engine::Sprite* hero : g->getHeroes())
        EXPECT_EQ(hero->getTag(), GameScene::kStandingTag);
}

TEST_F(AchievementBoardTest, ALockedDetailHasNoShareAndAnEarnedOneSharesItsName)
{
    AchievementMgr::AchmtInfo info = list()[0];
    info.locked = true;
    AchievementDetail* lockedPanel = AchievementDetail::create(info, false);
    ASSERT_NE(lockedPanel, nullptr);
    EXPECT_EQ(lockedPanel->getChildByTag(AchievementDetail::kShareMenuTag), nullptr);
    std::vector<engine::Label*> labels = labelsOf(lockedPanel);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_TRUE(labels[1]->isVisible()) << "what to do is shown while locked";

    info.locked = false;
    AchievementDetail* earned = AchievementDetail::create(info, false);
    ASSERT_NE(earned, nullptr);
    ASSERT_NE(earned->getChildByTag(AchievementDetail::kShareMenuTag), nullptr);
    labels = labelsOf(earned);
    EXPECT_FALSE(labels[1]->isVisible());

    director->getRunningScene()->addChild(earned);
    frames(2);
    // Sharing is called directly; within 40 frames exactly one "share" call must reach the
    // receiver, naming the earned title and the picture path.
    earned->share(nullptr);
    frames(40); // the screenshot is written, then shared after 0.5 s
    ASSERT_EQ(state->receiver.count("share"), 1);
    const std::string picture = engine::FileUtils::getInstance()->getWritablePath() + "screenshoot.jpg";
    EXPECT_TRUE(engine::FileUtils::getInstance()->isFileExist(picture));
    const std::string call = state->receiver.calls().back();
    EXPECT_NE(call.find("I earned \"" + info.name_en + "\""), std::string::npos) << call;
    EXPECT_NE(call.find(picture), std::string::npos) << call;
}

// Every name and description fits its row and the detail panel, in both languages, and a panel
// slid away leaves nothing behind on the board.
class AchievementTextsFit : public AchievementBoardTest, public ::testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override
    {
        // The language must be set before the base SetUp, which builds the game state with it.
        language = GetParam();
        AchievementBoardTest::SetUp();
    }
};

TEST_P(AchievementTextsFit, EveryRowAndEveryDetailKeepsItsTextsOnScreen)
{
    SingletonState::getInstance()->showAchievements();
    frames(2);
    AchievementBoard* b = board();
    ASSERT_NE(b, nullptr);
    // Rows the table keeps ready below its view are clipped by it.
    const engine::Rect view = game_test::worldBox(b->tableView);
    // Cells whose origin lies outside the table view's world box (with a 0.5 margin) are left out,
    // since the table clips them.
    EXPECT_TRUE(game_test::everythingOnScreen(b, [&view](engine::Node* n) {
        if (!dynamic_cast<TableViewCell*>(n))
            return false;
        const engine::Point origin = n->convertToWorldSpace(Point(0, 0));
        return origin.y < view.getMinY() - 0.5f || origin.y > view.getMaxY() + 0.5f;
    }));
    const ssize_t count = b->numberOfCellsInTableView(b->tableView);
    ASSERT_GE(count, 10);
    for (ssize_t i = 0; i < count; ++i) {
        SCOPED_TRACE(list()[static_cast<size_t>(i)].id);
        // A row as the table builds it: its texts end inside the row's width.
        TableViewCell* row = b->tableCellAtIndex(b->tableView, count - 1 - i);
        const std::vector<engine::Label*> texts = labelsOf(row);
        ASSERT_EQ(texts.size(), 2u);
        for (engine::Label* text : texts) {
            EXPECT_GE(text->getBoundingBox().getMinX(), 0) << text->getString();
            // Each text must end inside 0.95 × 680 = 646 design points.
            EXPECT_LE(text->getBoundingBox().getMaxX(), 0.95f * 680) << text->getString();
        }
    }
    // A detail is built for every entry, locked and earned, placed on the running scene for the
    // check, and removed before the next one.
    for (bool earned : {false, true}) {
        for (ssize_t i = 0; i < count; ++i) {
            AchievementMgr::AchmtInfo info = list()[static_cast<size_t>(i)];
            info.locked = !earned;
            SCOPED_TRACE(info.id + (earned ? " earned" : " locked"));
            AchievementDetail* detail = AchievementDetail::create(info, false);
            ASSERT_NE(detail, nullptr);
            director->getRunningScene()->addChild(detail);
            EXPECT_TRUE(game_test::everythingOnScreen(detail));
            detail->removeFromParent();
        }
    }
}

TEST_P(AchievementTextsFit, EveryRowSetsItsTextsAtOneSizeClearOfTheSeparatorsEnd)
{
    SingletonState::getInstance()->showAchievements();
    frames(2);
    AchievementBoard* b = board();
    ASSERT_NE(b, nullptr);
    const ssize_t count = b->numberOfCellsInTableView(b->tableView);
    ASSERT_GE(count, 10);
    // The names (first line) and second lines each in one size: font size times scale.
    float nameSize = -1;
    float secondSize = -1;
    for (ssize_t i = 0; i < count; ++i) {
        SCOPED_TRACE(list()[static_cast<size_t>(i)].id);
        TableViewCell* row = b->tableCellAtIndex(b->tableView, count - 1 - i);
        std::vector<engine::Label*> texts = labelsOf(row);
        ASSERT_EQ(texts.size(), 2u);
        // Sorting by height puts the name line first, whatever order the row added its labels in.
        std::sort(texts.begin(), texts.end(),
                  [](engine::Label* a, engine::Label* c) { return a->getPositionY() > c->getPositionY(); });
        // The effective size is font size × horizontal scale; the first row's sizes become the
        // reference for all the others.
        const float name = texts[0]->getSystemFontSize() * texts[0]->getScaleX();
        const float second = texts[1]->getSystemFontSize() * texts[1]->getScaleX();
        if (nameSize < 0) {
            nameSize = name;
            secondSize = second;
        }
        EXPECT_NEAR(name, nameSize, 0.01f) << texts[0]->getString();
        EXPECT_NEAR(second, secondSize, 0.01f) << texts[1]->getString();
        // Clear of the end of the row's separator (at 0.95 of the width), not touching it.
        for (engine::Label* text : texts)
            EXPECT_LE(text->getBoundingBox().getMaxX(), 0.95f * 680 - 8) << text->getString();
    }
}

TEST_P(AchievementTextsFit, ADetailSlidAwayLeavesNothingOverTheBoard)
{
    SingletonState::getInstance()->showAchievements();
    frames(2);
    AchievementBoard* b = board();
    ASSERT_NE(b, nullptr);
    // The longest description of the list.
    size_t longest = 0;
    for (size_t i = 0; i < list().size(); ++i)
        if (list()[i].description_en.size() > list()[longest].description_en.size())
            longest = i;
    // The detail is slid in (40 frames), then sent back with the key and given 60 frames to slide
    // out fully.
    b->showDetail(list()[longest], true);
    frames(40);
    back(Back::Key);
    frames(60);
    ASSERT_NE(b->detail, nullptr);
    std::function<void(engine::Node*)> walk = [&](engine::Node* n) {
        if (!n->isVisible())
            return;
        if (dynamic_cast<engine::Label*>(n) || dynamic_cast<engine::Sprite*>(n)) {
            // Every visible label and sprite of the panel must lie at or beyond the visible right
            // edge, with 0.5 points of margin.
            EXPECT_GE(game_test::worldBox(n).getMinX(), VisibleRect::right().x - 0.5f);
        }
        for (engine::Node* child : n->getChildren())
            walk(child);
    };
    walk(b->detail);
}

INSTANTIATE_TEST_SUITE_P(Languages, AchievementTextsFit, ::testing::Values("en", "zh"));

// The board and a detail panel, compared with committed screenshots.
class AchievementScreens : public AchievementBoardTest
{
};

TEST_F(AchievementScreens, BoardWithOneEarnedEntry)
{
    AchievementMgr::getInstance()->onGranted = [](const AchievementMgr::AchmtInfo&) {};
    // Granting "C_1" at 10 with onGranted emptied earns one entry without opening anything; the
    // board is opened by hand.
    ASSERT_TRUE(AchievementMgr::getInstance()->check("C_1", 10));
    SingletonState::getInstance()->showAchievements();
    frames(2);
    ASSERT_NE(board(), nullptr);
    EXPECT_TRUE(frameMatches("achievement_board"));
}

TEST_F(AchievementScreens, DetailOfANewlyEarnedEntry)
{
    // Here the grant runs its normal handler, which opens the board with the new entry's detail;
    // 40 frames let the slide finish.
    ASSERT_TRUE(AchievementMgr::getInstance()->check("C_1", 10));
    frames(40);
    ASSERT_NE(board(), nullptr);
    EXPECT_TRUE(frameMatches("achievement_detail"));
}

// The board's hairlines stay at least a device pixel thick on a window that shows the design
// smaller or larger: each separator a column beside the badges crosses shows up.
struct BoardWindow
{
    int width;
    int height;
};

class AchievementBoardInWindows : public AchievementBoardTest, public ::testing::WithParamInterface<BoardWindow>
{
protected:
    void SetUp() override
    {
        // The window size must be set before the base SetUp, which opens the window.
        windowWidth = GetParam().width;
        windowHeight = GetParam().height;
        AchievementBoardTest::SetUp();
    }
};

TEST_P(AchievementBoardInWindows, EverySeparatorShows)
{
    SingletonState::getInstance()->showAchievements();
    frames(2);
    ASSERT_NE(board(), nullptr);
    view->setFrameCaptureEnabled(true);
    frames(1);
    view->setFrameCaptureEnabled(false);
    const std::vector<uint8_t>& frame = view->capturedFrame();
    const int width = view->capturedWidth();
    const int height = view->capturedHeight();
    ASSERT_EQ(frame.size(), static_cast<size_t>(width) * height * 4);

    // Design x 45: right of the separators' start, left of the badges.
    const engine::Rect port = glview->getViewPortRect();
    // Design x 45 is scaled by the view and offset by the viewport, giving one pixel column to
    // scan.
    const int x = static_cast<int>(port.origin.x + 45 * glview->getScaleX());
    int lines = 0;
    bool inLine = false;
    // From below the back arrow, which reaches into the column, down.
    const int below = static_cast<int>(port.origin.y + 0.75f * (1136.0f / 7) * glview->getScaleY());
    for (int y = below; y < height; ++y) {
        // Only the first byte of each four-byte pixel is read; under 235 counts as dark. Counting
        // only light-to-dark steps counts a line several pixels thick once.
        const bool dark = frame[(static_cast<size_t>(y) * width + x) * 4] < 235;
        lines += dark && !inLine;
        inLine = dark;
    }
    // The title's separator and the five between the six rows shown.
    EXPECT_EQ(lines, 6);
}

INSTANTIATE_TEST_SUITE_P(Scaled, AchievementBoardInWindows,
                         ::testing::Values(BoardWindow{1280, 720}, BoardWindow{2560, 1440}, BoardWindow{680, 1136}),
                         [](const ::testing::TestParamInfo<BoardWindow>& info) {
                             // Names the cases by window size, such as 1280x720.
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

} // namespace
