/*
 * Tests the leaderboard screen: a list page with ten mode rows split over a classic tab and a
 * survive tab, and a rank page holding one mode's table. The fixture drives screens through the
 * TitleFixture helpers (show, tap, frames, running) and a fake bridge receiver, state->receiver,
 * that records calls; answerScores delivers score rows for one key. Answers fill SingletonState's
 * all-players and friends caches and refresh whatever screen is open, so most tests open the
 * screen, answer one or more keys, open a row and read labels or cell positions. Later tests cover
 * back navigation, name cutting, the offline notice, Chinese text, a full path through a fake game
 * network, and reference screenshots.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/2d/Menu.h"
#include "engine/2d/MenuItem.h"
#include "engine/2d/text/Label.h"
#include "engine/base/Graphemes.h"
#include "engine/base/UserDefault.h"
#include "engine/widgets/TableView.h"
#include "engine/widgets/TableViewCell.h"
#include "game/leaderboard/LeaderboardPage.h"
#include "game/leaderboard/LeaderboardParts.h"
#include "game/leaderboard/LeaderboardScene.h"
#include "game/leaderboard/LeaderboardScores.h"
#include "game/leaderboard/RankPage.h"
#include "game/online/SingletonMatchState.h"
#include "game/state/LocalizedStrings.h"
#include "game/screens/TitleMenu.h"
#include "services/net/FakeGameNetwork.h"
#include "services/net/GCHelper.h"
#include "services/net/GameCenter.h"
#include "services/net/NetworkBridgeReceiver.h"
#include "tests/game/OnScreenChecks.h"
#include "tests/game/TitleFixture.h"

namespace {

using engine::Point;
using GameCenterBridge::ScoreRow;

// Keys in row order: the first five are the classic page (0) and the last five the survive page
// (1).
const std::vector<std::string> kKeys{"Korvanth.Easy",         "Korvanth.Normal",     "Korvanth.Hard",
                                     "Korvanth.INFERNO",      "Korvanth.DevilMode",  "Survive_EasyScore",
                                     "Survive_NormalScore",   "Survive_HardScore",   "Survive_HardHardScore",
                                     "Survive_DevilModeScore"};

// n players, best first: "P1" with 90 s, "P2" with 89 s, ...; the local player at `self` (1-based, 0 none).
std::vector<ScoreRow> board(int n, int self = 0)
{
    std::vector<ScoreRow> rows;
    for (int i = 1; i <= n; ++i)
        rows.push_back({"P" + std::to_string(i), 91000 - 1000 * i, i, i == self});
    return rows;
}

class LeaderboardSceneTest : public game_test::TitleFixture
{
protected:
    void SetUp() override
    {
        TitleFixture::SetUp();
        // With score lists reported as present, the screen asks for each list and waits for
        // answers; tests of the offline case turn this off again.
        state->receiver.setHasScoreLists(true);
    }

    LeaderboardScene* open()
    {
        show(Screens::leaderboard());
        return running<LeaderboardScene>();
    }
    const LeaderboardPage::ModeInfo& mode(LeaderboardScene* scene, size_t index)
    {
        // modes is walked with advance, so it works for any iterable container; its order is the
        // rows' order.
        auto it = scene->leaderboardPage->modes.begin();
        std::advance(it, index);
        return *it;
    }
    void openRow(LeaderboardScene* scene, size_t index)
    {
        // The row's own page is selected first because rows on the hidden page share positions
        // with the shown ones, and a tap would reach the wrong mode.
        scene->leaderboardPage->selectTab(index < 5 ? 0 : 1);
        tapNode(mode(scene, index).row);
        frames(1);
    }
    static std::string cellText(RankPage* page, ssize_t idx, int tag)
    {
        // cellAtIndex gives null for a cell that has not been created, for example one scrolled
        // out of view.
        engine::extension::TableViewCell* cell = page->tableView->cellAtIndex(idx);
        auto* label = cell ? dynamic_cast<engine::Label*>(cell->getChildByTag(tag)) : nullptr;
        // A missing cell or label yields a string that simply fails the comparison instead of
        // dereferencing null.
        return label ? label->getString() : "<no cell>";
    }
    // Asks the data source directly, so the count includes rows whose cells were never created.
    static ssize_t rowCount(RankPage* page) { return page->numberOfCellsInTableView(page->tableView); }
    void answer(const std::string& key, const std::vector<ScoreRow>& rows, bool ok = true)
    {
        // The key is streamed into the failure message so that one failing answer among several
        // can be told apart.
        EXPECT_GE(state->receiver.answerScores(key, rows, ok), 1) << key;
    }
};

TEST_F(LeaderboardSceneTest, TheListShowsTheTenModesInOrderUnderTheTitleAndAsksForEachList)
{
    LeaderboardScene* scene = open();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(SingletonState::getInstance()->leaderboardPage, scene);
    EXPECT_EQ(scene->titleLabel->getString(), "LEADERBOARDS");
    EXPECT_TRUE(scene->leaderboardPage->isVisible());
    EXPECT_FALSE(scene->rankPage->isVisible());

    const std::vector<std::string> names{"CLASSIC-NORMAL",  "CLASSIC-NIGHTMARE", "CLASSIC-HELL",      "CLASSIC-INFERNO",
                                         "CLASSIC-DEVIL",   "SURVIVE-NORMAL",    "SURVIVE-NIGHTMARE", "SURVIVE-HELL",
                                         "SURVIVE-INFERNO", "SURVIVE-DEVIL"};
    ASSERT_EQ(scene->leaderboardPage->modes.size(), 10u);
    // Starts above any row so the first comparison passes; it is reset at row 5 because the
    // survive page is laid out from its own top.
    float above = 1e9f;
    for (size_t i = 0; i < 10; ++i) {
        const LeaderboardPage::ModeInfo& m = mode(scene, i);
        EXPECT_EQ(m.key, kKeys[i]);
        EXPECT_EQ(m.nameLabel->getString(), names[i]);
        EXPECT_EQ(m.rankLabel->getString(), "#? overall ?");
        EXPECT_EQ(m.page, i < 5 ? 0 : 1);
        // Top to bottom on each page.
        const float y = centreOf(m.row).y;
        if (i == 5)
            above = 1e9f;
        EXPECT_LT(y, above) << i;
        above = y;
    }
    // One question per leaderboard, in the rows' order.
    std::vector<std::string> asked;
    for (const std::string& call : state->receiver.calls())
        if (call.rfind("loadScores ", 0) == 0)
            asked.push_back(call.substr(11));
    EXPECT_EQ(asked, kKeys);
    // gtest evaluates the streamed message only on failure, so front() is called only when
    // complaints is not empty.
    EXPECT_TRUE(complaints().empty()) << complaints().front();
}

TEST_F(LeaderboardSceneTest, TheOtherTabShowsItsPageAndTurnsBlack)
{
    LeaderboardScene* scene = open();
    LeaderboardPage* list = scene->leaderboardPage;
    auto shown = [&](int page) {
        // A page counts as shown only when visibility, both tabs' selected look and selectedTab
        // all agree.
        return list->pages[page]->isVisible() && !list->pages[1 - page]->isVisible() &&
               LeaderboardParts::isTabSelected(list->tabs[page]) &&
               !LeaderboardParts::isTabSelected(list->tabs[1 - page]) && list->selectedTab == page;
    };
    EXPECT_TRUE(shown(0));
    tapNode(list->tabs[1]);
    EXPECT_TRUE(shown(1));
    // Tapping the tab that is already selected keeps the same state.
    tapNode(list->tabs[1]);
    EXPECT_TRUE(shown(1));
    // A tap where a classic row lies now reaches the survive row in its place.
    tapNode(mode(scene, 2).row);
    EXPECT_EQ(scene->rankPage->leaderboardKey, "Survive_HardScore");
    // Back returns to the list, so the classic tab can be tapped again.
    pressBack();
    tapNode(list->tabs[0]);
    EXPECT_TRUE(shown(0));
}

TEST_F(LeaderboardSceneTest, ARowOpensItsTableUnderItsName)
{
    struct Case
    {
        size_t row;
        const char* title;
    };
    // Every case opens a fresh screen, so nothing carries over from the row opened before.
    for (const Case& c : {Case{0, "CLASSIC-NORMAL"}, Case{4, "CLASSIC-DEVIL"}, Case{8, "SURVIVE-INFERNO"}}) {
        LeaderboardScene* scene = open();
        openRow(scene, c.row);
        EXPECT_FALSE(scene->leaderboardPage->isVisible());
        EXPECT_TRUE(scene->rankPage->isVisible());
        EXPECT_EQ(scene->rankPage->leaderboardKey, kKeys[c.row]);
        EXPECT_EQ(scene->titleLabel->getString(), c.title);
    }
}

TEST_F(LeaderboardSceneTest, TheBestRowIsAtTheTopAndIndexIShowsRowCountMinusOneMinusI)
{
    LeaderboardScene* scene = open();
    answer("Korvanth.Hard", board(3));
    openRow(scene, 2);
    RankPage* page = scene->rankPage;
    ASSERT_EQ(rowCount(page), 3);
    for (ssize_t i = 0; i < 3; ++i) {
        // With three rows, index i shows rank 3 - i: index 0 is "3. P3" and index 2 is "1. P1".
        const std::string expected = std::to_string(3 - i) + ". P" + std::to_string(3 - i);
        EXPECT_EQ(cellText(page, i, RankPage::kNameTag), expected);
    }
    // The highest index holds P1's 90000 ms and index 0 holds P3's 88000 ms.
    EXPECT_EQ(cellText(page, 2, RankPage::kScoreTag), "90.000s");
    EXPECT_EQ(cellText(page, 0, RankPage::kScoreTag), "88.000s");
    // On screen, rank 1 stands highest and hangs from the top of the table.
    auto bottomOf = [&](ssize_t idx) { return page->tableView->cellAtIndex(idx)->convertToWorldSpace(Point(0, 0)).y; };
    EXPECT_GT(bottomOf(2), bottomOf(1));
    EXPECT_GT(bottomOf(1), bottomOf(0));
    const engine::Size cell = page->cellSizeForTable(page->tableView);
    const float tableTop = page->tableView->convertToWorldSpace(Point(0, page->tableView->getViewSize().height)).y;
    // Rank 1's cell bottom lies one cell height below the top of the table's view, within a point.
    EXPECT_NEAR(bottomOf(2), tableTop - cell.height, 1.0f);
    // Eight cells share the page height left after taking away 0.14 of 1136, which is why eight
    // rows fill the table in the next test.
    EXPECT_NEAR(cell.height, (page->getContentSize().height - 0.14f * 1136) / 8, 0.01f);
}

TEST_F(LeaderboardSceneTest, EightRowsFillTheTableAndTheRestScrollIn)
{
    LeaderboardScene* scene = open();
    answer("Korvanth.Easy", board(20));
    openRow(scene, 0);
    RankPage* page = scene->rankPage;
    ASSERT_EQ(rowCount(page), 20);
    // Twenty rows: index 19 is rank 1 and index 12 is rank 8 (20 - 12), the last of the eight
    // cells in view.
    EXPECT_EQ(cellText(page, 19, RankPage::kNameTag), "1. P1");
    EXPECT_EQ(cellText(page, 12, RankPage::kNameTag), "8. P8");
    // Offset (0, 0) scrolls to the bottom end of the content, where index 0 (rank 20) then gets a
    // cell.
    EXPECT_EQ(page->tableView->cellAtIndex(0), nullptr); // rank 20 waits below
    page->tableView->setContentOffset(Point(0, 0));
    EXPECT_EQ(cellText(page, 0, RankPage::kNameTag), "20. P20");
}

TEST_F(LeaderboardSceneTest, FriendsShowsOnlyTheOwnRowWithItsOverallRank)
{
    LeaderboardScene* scene = open();
    // board(5, 4) marks P4, 87000 ms, as the local player.
    answer("Survive_EasyScore", board(5, 4));
    openRow(scene, 5);
    RankPage* page = scene->rankPage;
    EXPECT_TRUE(LeaderboardParts::isTabSelected(page->tabs[0]));
    EXPECT_EQ(rowCount(page), 5);
    tapNode(page->tabs[1]);
    // Scope 1 keeps only the player's own row, still carrying its overall rank 4.
    EXPECT_EQ(page->selectedScope, 1);
    EXPECT_TRUE(LeaderboardParts::isTabSelected(page->tabs[1]));
    EXPECT_FALSE(LeaderboardParts::isTabSelected(page->tabs[0]));
    ASSERT_EQ(rowCount(page), 1);
    EXPECT_EQ(cellText(page, 0, RankPage::kNameTag), "4. P4");
    EXPECT_EQ(cellText(page, 0, RankPage::kScoreTag), "87.000s");
    tapNode(page->tabs[0]);
    EXPECT_EQ(page->selectedScope, 0);
    EXPECT_EQ(rowCount(page), 5);
    EXPECT_EQ(cellText(page, 4, RankPage::kNameTag), "1. P1");
}

TEST_F(LeaderboardSceneTest, NoListOrAnEmptyOneShowsNoRows)
{
    LeaderboardScene* scene = open();
    // Row 1 is opened before any answer arrives: no rows and no cells in use.
    openRow(scene, 1);
    RankPage* page = scene->rankPage;
    EXPECT_EQ(rowCount(page), 0);
    EXPECT_EQ(page->tableView->getUsedCellCount(), 0u);
    answer("Korvanth.Normal", {});
    EXPECT_EQ(rowCount(page), 0);
    EXPECT_EQ(page->tableView->getUsedCellCount(), 0u);
    tapNode(page->tabs[1]);
    EXPECT_EQ(rowCount(page), 0);
    // An empty answer gives a known count of 0 and an unknown place.
    EXPECT_EQ(mode(scene, 1).rankLabel->getString(), "#? overall 0");
}

TEST_F(LeaderboardSceneTest, AnAnswerFillsTheCachesTheOwnPlaceAndTheOpenTable)
{
    LeaderboardScene* scene = open();
    openRow(scene, 3);
    EXPECT_EQ(rowCount(scene->rankPage), 0);
    // Milliseconds are shown with three decimals: 61234 becomes "61.234s" and 999 becomes
    // "0.999s".
    answer("Korvanth.INFERNO", {{"Ann", 61234, 1, false}, {"Me", 45000, 2, true}, {"Bo", 999, 3, false}});

    const SingletonState* s = SingletonState::getInstance();
    const auto& all = s->leaderboardCache.at("Korvanth.INFERNO").users;
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].name, "Ann");
    EXPECT_EQ(all[0].score, "61.234s");
    EXPECT_EQ(all[0].rank, 1);
    EXPECT_EQ(all[2].score, "0.999s");
    const auto& own = s->leaderboardFriendsCache.at("Korvanth.INFERNO").users;
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].name, "Me");
    EXPECT_EQ(own[0].rank, 2);
    // The open table and the list's own place follow without a tap.
    EXPECT_EQ(rowCount(scene->rankPage), 3);
    EXPECT_EQ(cellText(scene->rankPage, 2, RankPage::kNameTag), "1. Ann");
    // The player's rank 2 out of 3 rows; row 2 has had no answer, so it stays unknown.
    EXPECT_EQ(mode(scene, 3).rankLabel->getString(), "#2 overall 3");
    EXPECT_EQ(mode(scene, 2).rankLabel->getString(), "#? overall ?");
    // Not in the list: the count is known, the place is not.
    answer("Korvanth.Hard", board(17));
    // board(17) has no local player, so only the count of 17 appears.
    EXPECT_EQ(mode(scene, 2).rankLabel->getString(), "#? overall 17");
}

TEST_F(LeaderboardSceneTest, ThePlayerBelowTheTopRowsSeesItsPlaceAndTheWholeBoardsCount)
{
    LeaderboardScene* scene = open();
    openRow(scene, 1);
    // The network answers the top 100 of 153, then the player's own row with its place.
    std::vector<ScoreRow> rows;
    for (int i = 1; i <= 100; ++i)
        rows.push_back({"P" + std::to_string(i), 100000 - i, i, false, 153});
    rows.push_back({"Me", 5, 153, true, 153});
    answer("Korvanth.Normal", rows);
    EXPECT_EQ(mode(scene, 1).rankLabel->getString(), "#153 overall 153");
    const SingletonState* s = SingletonState::getInstance();
    const auto& own = s->leaderboardFriendsCache.at("Korvanth.Normal").users;
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].rank, 153);
    // The all-players table ends with the player's own row.
    EXPECT_EQ(rowCount(scene->rankPage), 101);
    const auto& all = s->leaderboardCache.at("Korvanth.Normal").users;
    ASSERT_EQ(all.size(), 101u);
    EXPECT_EQ(all.back().name, "Me");
    EXPECT_EQ(all.back().rank, 153);
}

TEST_F(LeaderboardSceneTest, AFailedLoadLeavesAnEmptyTableAndTheLocalBest)
{
    LeaderboardScene* scene = open();
    // The first answer fills the caches; a new screen then asks again and gets a failure.
    answer("Korvanth.DevilMode", board(4, 2));
    openRow(scene, 4);
    ASSERT_EQ(rowCount(scene->rankPage), 4);
    // Asked again by a new screen; this time the network does not answer well.
    show(Screens::leaderboard());
    scene = running<LeaderboardScene>();
    openRow(scene, 4);
    answer("Korvanth.DevilMode", board(4, 2), false);
    EXPECT_EQ(rowCount(scene->rankPage), 0);
    EXPECT_EQ(scene->rankPage->tableView->getUsedCellCount(), 0u);
    // A failed answer removes the key from both caches rather than leaving the previous rows.
    EXPECT_EQ(SingletonState::getInstance()->leaderboardCache.count("Korvanth.DevilMode"), 0u);
    EXPECT_EQ(SingletonState::getInstance()->leaderboardFriendsCache.count("Korvanth.DevilMode"), 0u);
    // Unreachable online, the row shows the best kept on this device (none yet).
    EXPECT_EQ(mode(scene, 4).rankLabel->getString(), "BEST: 0.000");
    frames(2);
}

TEST_F(LeaderboardSceneTest, BackFromTheTableReturnsToTheListWithItsTitle)
{
    enum class Way
    {
        Button,
        Key,
    };
    for (Way way : {Way::Button, Way::Key}) {
        LeaderboardScene* scene = open();
        openRow(scene, 7);
        ASSERT_EQ(scene->titleLabel->getString(), "SURVIVE-HELL");
        if (way == Way::Button)
            tap({Point(0.1f * 680, 1136 - 0.1f * 1136)});
        else
            pressBack();
        frames(2);
        // Leaving the table keeps the same scene running; only the pages swap.
        EXPECT_EQ(running<LeaderboardScene>(), scene);
        EXPECT_TRUE(scene->leaderboardPage->isVisible());
        EXPECT_FALSE(scene->rankPage->isVisible());
        EXPECT_EQ(scene->titleLabel->getString(), "LEADERBOARDS");
        // The survive page is still the one on show.
        EXPECT_EQ(scene->leaderboardPage->selectedTab, 1);
    }
}

TEST_F(LeaderboardSceneTest, BackFromTheListReturnsToTheTitleOnce)
{
    enum class Way
    {
        Button,
        Key,
    };
    for (Way way : {Way::Button, Way::Key}) {
        open();
        if (way == Way::Button) {
            tap({Point(0.1f * 680, 1136 - 0.1f * 1136)});
        } else {
            pressBack();
            // A second press during the change of scene must not lead anywhere beyond the title.
            pressBack(); // lands before the title runs
        }
        // The pointer to the page is cleared as soon as the screen is left, before any frame runs.
        EXPECT_EQ(SingletonState::getInstance()->leaderboardPage, nullptr);
        frames(2);
        EXPECT_NE(running<TitleMenu>(), nullptr);
    }
}

TEST_F(LeaderboardSceneTest, AnAnswerAfterTheScreenWentAnotherWayOnlyFillsTheCache)
{
    open();
    // Not through BACK: an invitation or another screen replaces it.
    show(Screens::title());
    frames(2);
    EXPECT_EQ(SingletonState::getInstance()->leaderboardPage, nullptr);
    // With no screen registered, the answer still fills the cache without touching the screen that
    // is gone.
    answer("Korvanth.Easy", board(2, 1));
    EXPECT_EQ(SingletonState::getInstance()->leaderboardCache.at("Korvanth.Easy").users.size(), 2u);
}

TEST_F(LeaderboardSceneTest, ALongNameIsCutShortClearOfTheTime)
{
    struct Case
    {
        std::string name;
        std::string shown; // "" for a cut one
    };
    // A case with an empty shown string expects a cut name that ends in an ellipsis.
    const std::vector<Case> cases{
        {"Al", "1. Al"},
        {std::string(60, 'W'), ""},
        // Two-byte and three-byte characters are never cut in half.
        {"Ünïcödé-Ünïcödé-Ünïcödé-Ünïcödé-Ünïcödé-Ünïcödé", ""},
        {"排行榜排行榜排行榜排行榜排行榜排行榜排行榜排行榜排行榜排行榜", ""},
        // Not UTF-8 at all: still cut and shown, not crashed on.
        {std::string(40, '\xff'), ""},
    };
    for (const Case& c : cases) {
        LeaderboardScene* scene = open();
        answer("Korvanth.Easy", {{c.name, 12345, 1, false}});
        openRow(scene, 0);
        engine::extension::TableViewCell* cell = scene->rankPage->tableView->cellAtIndex(0);
        ASSERT_NE(cell, nullptr);
        auto* name = dynamic_cast<engine::Label*>(cell->getChildByTag(RankPage::kNameTag));
        auto* score = dynamic_cast<engine::Label*>(cell->getChildByTag(RankPage::kScoreTag));
        ASSERT_TRUE(name && score);
        // The name must end left of where the time starts.
        EXPECT_LT(name->getBoundingBox().getMaxX(), score->getBoundingBox().getMinX()) << c.name;
        // Both clear of the page's frame (3 points wide) on either side.
        EXPECT_GE(name->getBoundingBox().getMinX(), 12) << c.name;
        EXPECT_LE(score->getBoundingBox().getMaxX(), scene->rankPage->getContentSize().width - 12) << c.name;
        const std::string text = name->getString();
        if (!c.shown.empty()) {
            EXPECT_EQ(text, c.shown);
            continue;
        }
        const std::string ellipsis = "…";
        // The text must be longer than the ellipsis plus two bytes before the ellipsis and prefix
        // are taken apart.
        ASSERT_GT(text.size(), ellipsis.size() + 2);
        EXPECT_EQ(text.substr(text.size() - ellipsis.size()), ellipsis);
        // After "1. ".
        const std::string kept = text.substr(3, text.size() - 3 - ellipsis.size());
        EXPECT_GT(kept.size(), 3u) << c.name;
        EXPECT_EQ(c.name.compare(0, kept.size(), kept), 0);
        // The cut falls before a character's first byte.
        EXPECT_NE(static_cast<unsigned char>(c.name[kept.size()]) & 0xC0, 0x80) << c.name;
    }
}

// A row's name is shown as every name is: a blank alias as the word for a player without a
// name, the longest start that fits cut between whole characters (a family emoji kept whole or
// left out), and its letters coloured, not the label tinted, so emoji keep their colours.
TEST_F(LeaderboardSceneTest, ARowsNameFollowsTheNameRule)
{
    const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    // Blank or unshowable aliases are expected to read as this localized word.
    const std::string nameless = LocalizedStrings::getInstance()->getString("Nameless Player");
    struct Case
    {
        std::string alias;
        std::string shown; // "" for a cut one
    };
    std::string families;
    for (int i = 0; i < 12; ++i)
        families += family;
    const std::vector<Case> cases{
        {"", "1. " + nameless},
        {"   ", "1. " + nameless},
        {"\xCC\x81\xCC\x81\xCC\x81", "1. " + nameless},
        {"\xF0\x9F\xA4\xA3 Zo\xC3\xAB", "1. \xF0\x9F\xA4\xA3 Zo\xC3\xAB"},
        {families, ""},
        {"Zoe\xCC\x81Zoe\xCC\x81Zoe\xCC\x81Zoe\xCC\x81Zoe\xCC\x81Zoe\xCC\x81Zoe\xCC\x81Zoe\xCC\x81Zoe\xCC\x81Zoe\xCC\x81", ""},
    };
    const std::string ellipsis = "\xE2\x80\xA6";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alias);
        LeaderboardScene* scene = open();
        answer("Korvanth.Easy", {{c.alias, 12345, 1, false}});
        openRow(scene, 0);
        engine::extension::TableViewCell* cell = scene->rankPage->tableView->cellAtIndex(0);
        ASSERT_NE(cell, nullptr);
        auto* name = dynamic_cast<engine::Label*>(cell->getChildByTag(RankPage::kNameTag));
        auto* score = dynamic_cast<engine::Label*>(cell->getChildByTag(RankPage::kScoreTag));
        ASSERT_TRUE(name && score);
        // A white node colour means no tint is multiplied over coloured glyphs; the black comes
        // from the text colour.
        EXPECT_EQ(name->getColor(), engine::Color3B::WHITE) << "a tint would turn emoji black";
        EXPECT_EQ(name->getTextColor(), engine::Color4B::BLACK);
        const std::string text = name->getString();
        if (!c.shown.empty()) {
            EXPECT_EQ(text, c.shown);
            continue;
        }
        ASSERT_GT(text.size(), 3 + ellipsis.size());
        EXPECT_EQ(text.substr(text.size() - ellipsis.size()), ellipsis);
        const std::string kept = text.substr(3, text.size() - 3 - ellipsis.size());
        ASSERT_EQ(c.alias.compare(0, kept.size(), kept), 0);
        // Between whole characters: the next one starts where the kept part ends.
        const std::vector<size_t> ends = engine::Graphemes::ends(c.alias);
        const auto at = std::find(ends.begin(), ends.end(), kept.size());
        ASSERT_NE(at, ends.end()) << "cut inside a character";
        // The longest that fits: one more whole character with its ellipsis would be wider than
        // the room the row left the name.
        const float room = score->getBoundingBox().getMinX() - name->getBoundingBox().getMinX() - 15; // the gap kept before the time
        // Because the name was cut, kept ends before the alias does, so a further end exists at at
        // + 1; the label built here adds one more whole character.
        engine::Label* longer = LeaderboardParts::label("1. " + c.alias.substr(0, *(at + 1)) + ellipsis, name->getSystemFontSize(), engine::Color3B::WHITE, true);
        ASSERT_NE(longer, nullptr);
        // The next longer cut would overflow while the shown one fits, so the shown cut is the
        // longest possible.
        EXPECT_GT(longer->getContentSize().width, room);
        EXPECT_LE(name->getContentSize().width, room);
    }
}

TEST_F(LeaderboardSceneTest, TheTitleButtonOpensTheScreenWithOrWithoutTheNetworksScores)
{
    // The title button must call showLeaderboard once and open the scene whether or not score
    // lists are reported.
    for (bool keeps : {false, true}) {
        state->receiver.setHasScoreLists(keeps);
        // Clearing the recorded calls makes the count cover only this round.
        state->receiver.clear();
        show(Screens::title());
        TitleMenu* title = running<TitleMenu>();
        ASSERT_NE(title, nullptr);
        tapNode(title->mainMenu()->getChildByTag(TitleMenu::LEADERBOARD));
        frames(2);
        EXPECT_EQ(state->receiver.count("showLeaderboard"), 1);
        EXPECT_NE(running<LeaderboardScene>(), nullptr) << keeps;
    }
}

// Without the online lists (no game network, or it did not answer) the rows show the bests kept
// on this device and the screen says the online lists are not available.
TEST_F(LeaderboardSceneTest, WithoutOnlineListsTheRowsShowTheLocalBestsAndSaySo)
{
    // Local bests are stored as doubles under the same keys and shown with three decimals: 25.5
    // becomes "BEST: 25.500".
    engine::UserDefault::getInstance()->setDoubleForKey("Korvanth.Normal", 25.5);
    engine::UserDefault::getInstance()->setDoubleForKey("Survive_DevilModeScore", 61.25);
    for (bool networkThere : {false, true}) {
        state->receiver.setHasScoreLists(networkThere);
        LeaderboardScene* scene = open();
        ASSERT_NE(scene, nullptr);
        // With a network, its answers fail (the broker cannot be reached).
        if (networkThere) {
            ASSERT_NE(scene->offlineNotice, nullptr);
            EXPECT_FALSE(scene->offlineNotice->isVisible());
            for (const std::string& key : kKeys)
                answer(key, {}, false);
            frames(1);
        }
        ASSERT_NE(scene->offlineNotice, nullptr);
        EXPECT_TRUE(scene->offlineNotice->isVisible()) << networkThere;
        EXPECT_EQ(scene->offlineNotice->getString(), "Online leaderboards are not available.");
        EXPECT_TRUE(game_test::everythingOnScreen(scene));
        // Row 1 is Korvanth.Normal and row 9 is Survive_DevilModeScore; row 0 has no stored best.
        EXPECT_EQ(mode(scene, 1).rankLabel->getString(), "BEST: 25.500") << networkThere;
        EXPECT_EQ(mode(scene, 9).rankLabel->getString(), "BEST: 61.250") << networkThere;
        EXPECT_EQ(mode(scene, 0).rankLabel->getString(), "BEST: 0.000") << networkThere;
        // The notice keeps clear of the title and of the pages.
        const engine::Rect notice = game_test::worldBox(scene->offlineNotice);
        EXPECT_FALSE(notice.intersectsRect(game_test::worldBox(scene->titleLabel)));
        EXPECT_FALSE(notice.intersectsRect(scene->leaderboardPage->getBoundingBox()));
    }
}

// An opened table is not an empty box: without the online lists it says why, inside its frame;
// while they may still come, it does not.
TEST_F(LeaderboardSceneTest, AnOpenedTableWithoutOnlineListsSaysWhyItIsEmpty)
{
    for (bool networkThere : {false, true}) {
        SCOPED_TRACE(networkThere);
        state->receiver.setHasScoreLists(networkThere);
        LeaderboardScene* scene = open();
        ASSERT_NE(scene, nullptr);
        openRow(scene, 1);
        RankPage* page = scene->rankPage;
        ASSERT_TRUE(page->isVisible());
        ASSERT_NE(page->offlineNotice, nullptr);
        EXPECT_EQ(rowCount(page), 0);
        // Without a network the notice shows at once; with one, only after the answer fails.
        EXPECT_EQ(page->offlineNotice->isVisible(), !networkThere);
        if (networkThere) {
            // The network's answer fails (the broker cannot be reached): now the table says why.
            answer("Korvanth.Normal", {}, false);
            frames(1);
            EXPECT_EQ(rowCount(page), 0);
            EXPECT_TRUE(page->offlineNotice->isVisible());
        }
        EXPECT_EQ(page->offlineNotice->getString(), "Online leaderboards are not available.");
        // Inside the frame (3 points wide), under the tabs.
        const engine::Rect notice = game_test::worldBox(page->offlineNotice);
        const engine::Rect frame = game_test::worldBox(page);
        EXPECT_GE(notice.getMinX(), frame.getMinX() + 3);
        EXPECT_LE(notice.getMaxX(), frame.getMaxX() - 3);
        EXPECT_GE(notice.getMinY(), frame.getMinY() + 3);
        // The notice's top must stay at or below the bottom of each scope tab.
        for (engine::MenuItemSprite* tab : page->tabs)
            EXPECT_LE(notice.getMaxY(), game_test::worldBox(tab).getMinY());
        EXPECT_TRUE(game_test::everythingOnScreen(scene));
    }
    // With rows there is nothing to explain.
    state->receiver.setHasScoreLists(true);
    LeaderboardScene* scene = open();
    openRow(scene, 1);
    // One row is enough to keep the notice hidden while the network is on.
    answer("Korvanth.Normal", {{"Ann", 12345, 1, false}});
    frames(1);
    EXPECT_EQ(rowCount(scene->rankPage), 1);
    EXPECT_FALSE(scene->rankPage->offlineNotice->isVisible());
}

class LeaderboardSceneChineseTest : public LeaderboardSceneTest
{
protected:
    // Set in the constructor so the language is in place before SetUp builds the screens.
    LeaderboardSceneChineseTest() { language = "zh"; }
};

TEST_F(LeaderboardSceneChineseTest, TextsAreChinese)
{
    LeaderboardScene* scene = open();
    EXPECT_EQ(scene->titleLabel->getString(), "排行榜");
    EXPECT_EQ(mode(scene, 0).nameLabel->getString(), "经典-普通模式");
    EXPECT_EQ(mode(scene, 9).nameLabel->getString(), "生存-魔狱模式");
    // Each difficulty has the one name the menus and the results give it.
    const char* const levels[] = {"NORMAL", "NIGHTMARE", "HELL", "INFERNO", "DEVIL"};
    for (int row = 0; row < 10; ++row) {
        const std::string name = LocalizedStrings::getInstance()->getString(levels[row % 5]);
        ASSERT_FALSE(name.empty()) << levels[row % 5];
        // row % 5 gives both pages the same five levels, so each name must contain "-", the
        // level's localized name and 模式.
        EXPECT_NE(mode(scene, row).nameLabel->getString().find("-" + name + "模式"), std::string::npos)
            << mode(scene, row).nameLabel->getString() << " names " << levels[row % 5] << " otherwise than " << name;
    }
    EXPECT_EQ(mode(scene, 0).rankLabel->getString(), "第?名,共?人");
    const std::vector<std::string> tabTexts = texts(scene->leaderboardPage->tabs[1]);
    EXPECT_NE(std::find(tabTexts.begin(), tabTexts.end(), "生存模式"), tabTexts.end());
    answer("Survive_HardHardScore", board(6, 3));
    // board(6, 3) puts the player third of six.
    EXPECT_EQ(mode(scene, 8).rankLabel->getString(), "第3名,共6人");
    openRow(scene, 8);
    EXPECT_EQ(scene->titleLabel->getString(), "生存-炼狱模式");
    // Index 5 of six rows is rank 1 with 90000 ms.
    EXPECT_EQ(cellText(scene->rankPage, 5, RankPage::kScoreTag), "90.000秒");
    const std::vector<std::string> scopeTexts = texts(scene->rankPage->tabs[1]);
    EXPECT_NE(std::find(scopeTexts.begin(), scopeTexts.end(), "好友榜"), scopeTexts.end());
    pressBack();
    EXPECT_EQ(scene->titleLabel->getString(), "排行榜");
}

// The whole way from the game network: scores reported through the network, the list asked
// for through the bridge, the answer delivered by the per-frame poll.
TEST_F(LeaderboardSceneTest, TheCacheFillsFromTheGameNetworksScoreLists)
{
    // The two fake networks are paired, so scores reported by either appear on the same boards.
    FakeGameNetwork net("me-1", "Me");
    FakeGameNetwork other("you-2", "You");
    FakeGameNetwork::pair(net, other);
    SingletonMatchState matchState;
    GCHelper helper(net, matchState);
    GameCenter gameCenter(net, helper);
    NetworkBridgeReceiver receiver(gameCenter, helper);
    // The real bridge takes the place of state->receiver for this test and is put back at the end.
    BridgeReceiver::set(&receiver);
    // Answers come through the helper's per-frame poll, which must be unscheduled before the
    // helper goes out of scope.
    helper.scheduleUpdates();

    ASSERT_TRUE(SingletonState::getInstance()->useLocalLeaderboard());
    net.reportScore("Survive_NormalScore", 30500, nullptr);
    other.reportScore("Survive_NormalScore", 41000, nullptr);
    net.reportScore("Korvanth.Easy", 7000, nullptr);
    LeaderboardScene* scene = open();
    frames(2);

    const SingletonState* s = SingletonState::getInstance();
    // You's 41000 outranks Me's 30500, so Me is second of two.
    const auto& survive = s->leaderboardCache.at("Survive_NormalScore").users;
    ASSERT_EQ(survive.size(), 2u);
    EXPECT_EQ(survive[0].name, "You");
    EXPECT_EQ(survive[0].score, "41.000s");
    EXPECT_EQ(survive[1].name, "Me");
    EXPECT_EQ(survive[1].rank, 2);
    ASSERT_EQ(s->leaderboardFriendsCache.at("Survive_NormalScore").users.size(), 1u);
    EXPECT_EQ(s->leaderboardFriendsCache.at("Survive_NormalScore").users[0].name, "Me");
    EXPECT_EQ(mode(scene, 6).rankLabel->getString(), "#2 overall 2");
    EXPECT_EQ(mode(scene, 0).rankLabel->getString(), "#1 overall 1");
    // Nobody reported for row 9, so the count is 0 and the place is unknown.
    EXPECT_EQ(mode(scene, 9).rankLabel->getString(), "#? overall 0");

    // Without a network the bridge says so, and the answer is a failure, not a hang.
    net.setAvailable(false);
    EXPECT_FALSE(SingletonState::getInstance()->useLocalLeaderboard());
    show(Screens::leaderboard());
    frames(2);
    EXPECT_EQ(s->leaderboardCache.count("Survive_NormalScore"), 0u);

    helper.unscheduleUpdates();
    BridgeReceiver::set(&state->receiver);
}

class LeaderboardScreensTest : public LeaderboardSceneTest
{
};

TEST_F(LeaderboardScreensTest, TheListMatchesItsReference)
{
    LeaderboardScene* scene = open();
    // Answers for three keys give the list a mix of known places and counts before it is compared.
    answer("Korvanth.Easy", board(12, 3));
    answer("Korvanth.Normal", board(4, 1));
    answer("Korvanth.Hard", board(2));
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(frameMatches("leaderboard_list"));
}

// A rank page, opened at row 7 of a board of `rows` rows (the player's own at `own`), with some
// rows renamed.
struct RankPageShot
{
    // Name of the reference image; it also names the parameterized test.
    const char* reference;
    int rows;
    // The local player's 1-based place, passed on to board.
    int own;
    // Zero-based row indices with replacement names, so index 1 renames P2.
    std::vector<std::pair<int, std::string>> names;
};

const std::string kFamilyOfFour = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";

const RankPageShot kRankPages[] = {
    {"leaderboard_rank_page", 10, 4, {{1, "A rather long player name that would run under the time"}}},
    // Names with emoji in their colours, a flag, a family kept whole in a long name and a blank
    // alias shown as a player without a name.
    {"leaderboard_rank_page_emoji",
     6,
     2,
     {{0, "\xF0\x9F\xA4\xA3 Zo\xC3\xAB"},
      {1, "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3 \xE7\x8E\x8B\xE8\x8A\xB3"},
      {2, "   "},
      {3, "A long name of families " + kFamilyOfFour + kFamilyOfFour + kFamilyOfFour + kFamilyOfFour + kFamilyOfFour},
      {4, "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD Thumbs"}}},
    // Pictures made of several code points are whole and in their colours: a family of joined
    // people, a skin-toned hand, a flag and a heart asked to be a picture.
    {"leaderboard_rank_page_pictures",
     6,
     4,
     {{0, "Fam " + kFamilyOfFour},
      {1, "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBF Thumbs"},
      {2, "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5 Flags"},
      {4, "Love \xE2\x9D\xA4\xEF\xB8\x8F"}}},
};

class RankPageScreensTest : public LeaderboardScreensTest, public ::testing::WithParamInterface<RankPageShot>
{
};

TEST_P(RankPageScreensTest, ARankPageMatchesItsReference)
{
    const RankPageShot& shot = GetParam();
    LeaderboardScene* scene = open();
    std::vector<ScoreRow> rows = board(shot.rows, shot.own);
    // names uses zero-based indices while own is 1-based: in the emoji case own 2 is rows[1],
    // which gets the flag name.
    for (const auto& [row, name] : shot.names)
        rows[static_cast<size_t>(row)].name = name;
    answer("Survive_HardScore", rows);
    openRow(scene, 7);
    EXPECT_TRUE(frameMatches(shot.reference));
}

INSTANTIATE_TEST_SUITE_P(RankPages, RankPageScreensTest, ::testing::ValuesIn(kRankPages),
                         [](const ::testing::TestParamInfo<RankPageShot>& info) {
                             // The reference name becomes the test's name suffix.
                             return std::string(info.param.reference);
                         });

TEST_F(LeaderboardSceneChineseTest, TheChineseListMatchesItsReferenceScreens)
{
    open();
    answer("Korvanth.Easy", board(12, 3));
    EXPECT_TRUE(frameMatches("leaderboard_list_cn"));
}

TEST_F(LeaderboardScreensTest, TheListWithoutTheNetworkMatchesItsReference)
{
    // With no score lists, the stored 25.5 for Korvanth.Normal appears as that row's best in the
    // reference.
    state->receiver.setHasScoreLists(false);
    engine::UserDefault::getInstance()->setDoubleForKey("Korvanth.Normal", 25.5);
    open();
    EXPECT_TRUE(frameMatches("leaderboard_offline"));
}

TEST_F(LeaderboardSceneChineseTest, TheChineseListWithoutTheNetworkMatchesItsReference)
{
    state->receiver.setHasScoreLists(false);
    engine::UserDefault::getInstance()->setDoubleForKey("Korvanth.Normal", 25.5);
    open();
    EXPECT_TRUE(frameMatches("leaderboard_offline_cn"));
}

} // namespace
