/*
 * A node that shows one leaderboard as a scrollable table with All and Friends tabs above it. It
 * is its own table's data source and delegate. reload asks the table to rebuild, and the table
 * then calls back for the cell count and each cell. Both read the shared cache through rows() for
 * the current key and scope. showLeaderboard and selectScope change those two inputs and reload,
 * and refreshNotice shows the offline notice over an empty table when the online lists cannot be
 * reached.
 */
#include "game/leaderboard/RankPage.h"

#include <algorithm>

#include "engine/2d/Menu.h"
#include "engine/2d/MenuItem.h"
#include "engine/2d/text/Label.h"
#include "engine/base/AutoreleaseCreate.h"
#include "engine/base/StringUtils.h"
#include "engine/director/Director.h"
#include "game/leaderboard/LeaderboardParts.h"
#include "game/leaderboard/LeaderboardScores.h"
#include "game/popups/NameText.h"
#include "game/state/LocalizedStrings.h"

using engine::Color3B;
using engine::Point;
using engine::Size;
using engine::extension::TableView;
using engine::extension::TableViewCell;

namespace {

// Row height is the table's height divided by this, so eight rows fill one screen of the table.
constexpr int kRowsPerScreen = 8;
// Points kept clear between a long name and the time.
constexpr float kNameGap = 15.0f;
// Points kept clear between a row's texts and the page's frame on either side.
constexpr float kRowInset = 16.0f;

} // namespace

RankPage* RankPage::create()
{
    auto* page = new RankPage();
    return engine::autoreleaseIfInitialised(page, page->init());
}

bool RankPage::init()
{
    if (!engine::Node::init())
        return false;
    visibleSize = engine::Director::getInstance()->getVisibleSize();
    const bool chinese = SingletonState::isChinese();
    const Size page = LeaderboardParts::pageSize(visibleSize);
    setContentSize(page);
    const float header = LeaderboardParts::headerHeight(visibleSize);

    const char* const tabTexts[2] = {chinese ? "总榜" : "All", chinese ? "好友榜" : "Friends"};
    LeaderboardParts::addTabPair(this, tabTexts, header, [this](engine::Ref* s) { scopeTapped(s); }, tabs);

    // The table takes the page below the header, starting at the page's bottom-left corner.
    tableView = TableView::create(this, Size(page.width, page.height - header));
    tableView->setDirection(engine::extension::ScrollView::Direction::VERTICAL);
    tableView->setDelegate(this);
    tableView->setPosition(Point(0, 0));
    addChild(tableView);
    // In the middle of the table, wrapped inside the frame.
    offlineNotice = engine::Label::createWithSystemFont(
        LocalizedStrings::getInstance()->getString("Online Boards Unavailable"), "ArialRoundedMTBold", 24,
        Size(page.width - 2 * kRowInset, 0), engine::TextHAlignment::CENTER);
    // If the label fails, the page has no notice and refreshNotice returns early.
    if (offlineNotice) {
        offlineNotice->setColor(Color3B::GRAY);
        offlineNotice->setAnchorPoint(Point(0.5f, 0.5f));
        offlineNotice->setPosition(Point(page.width / 2, (page.height - header) / 2));
        offlineNotice->setVisible(false);
        addChild(offlineNotice, 1);
    }
    // Selecting scope 0 also runs the first reload, with an empty key until showLeaderboard is
    // called.
    selectScope(0);
    return true;
}

void RankPage::showLeaderboard(const std::string& key)
{
    leaderboardKey = key;
    reload();
}

void RankPage::selectScope(int scope)
{
    // Any value other than 1 becomes 0, so tabs[selectedScope] stays in range.
    selectedScope = scope == 1 ? 1 : 0;
    for (int t = 0; t < 2; ++t)
        LeaderboardParts::paintTab(tabs[t], t == selectedScope);
    reload();
}

void RankPage::reload()
{
    if (tableView)
        tableView->reloadData();
    refreshNotice();
}

void RankPage::refreshNotice()
{
    if (!offlineNotice)
        return;
    const std::vector<SingletonState::KTUserInfo>* list = rows();
    // The notice shows only for an empty or missing list while online lists are unavailable. An
    // empty list while online shows nothing.
    offlineNotice->setVisible((!list || list->empty()) && !LeaderboardScores::onlineAvailable());
}

const std::vector<SingletonState::KTUserInfo>* RankPage::rows() const
{
    const SingletonState* state = SingletonState::getInstance();
    const auto& lists = selectedScope == 1 ? state->leaderboardFriendsCache : state->leaderboardCache;
    auto it = lists.find(leaderboardKey);
    // The pointer points into the shared cache, so each table callback fetches it again rather
    // than keeping it across a store of new scores.
    return it == lists.end() ? nullptr : &it->second.users;
}

void RankPage::scopeTapped(engine::Ref* sender)
{
    auto* item = dynamic_cast<engine::Node*>(sender);
    // The tab's tag is the scope it selects. Tapping the tab already selected plays no sound and
    // reloads nothing.
    if (!item || item->getTag() == selectedScope)
        return;
    SingletonState::getInstance()->playEffect("click.mp3");
    selectScope(item->getTag());
}

Size RankPage::cellSizeForTable(TableView*)
{
    const Size page = getContentSize();
    // For example, a 900-point page with a 100-point header gives rows of 100 points.
    return Size(page.width, (page.height - LeaderboardParts::headerHeight(visibleSize)) / kRowsPerScreen);
}

ssize_t RankPage::numberOfCellsInTableView(TableView*)
{
    const std::vector<SingletonState::KTUserInfo>* list = rows();
    return list ? static_cast<ssize_t>(list->size()) : 0;
}

TableViewCell* RankPage::tableCellAtIndex(TableView* table, ssize_t idx)
{
    const Size cell = cellSizeForTable(table);
    TableViewCell* view = table->dequeueCell();
    // A fresh cell gets both labels once, found later by tag, so a reused cell only has its texts
    // changed.
    if (!view) {
        view = TableViewCell::create();
        if (engine::Label* name = LeaderboardParts::label("", 0.5f * cell.height, Color3B::WHITE, true)) {
            // The colour is the letters', as on every name label: a tint would turn emoji black.
            name->setTextColor(engine::Color4B::BLACK);
            name->setPosition(Point(kRowInset, 0.5f * cell.height));
            view->addChild(name, 0, kNameTag);
        }
        if (engine::Label* score = LeaderboardParts::label("", 0.4f * cell.height, Color3B::GRAY, true)) {
            score->setAnchorPoint(Point(1, 0.5f));
            score->setPosition(Point(cell.width - kRowInset, 0.5f * cell.height));
            view->addChild(score, 0, kScoreTag);
        }
    }
    view->setAnchorPoint(Point(0, 0));
    auto* name = dynamic_cast<engine::Label*>(view->getChildByTag(kNameTag));
    auto* score = dynamic_cast<engine::Label*>(view->getChildByTag(kScoreTag));

    // The table fills from the bottom: the last index is the top row, where the best stands.
    const std::vector<SingletonState::KTUserInfo>* list = rows();
    const ssize_t count = list ? static_cast<ssize_t>(list->size()) : 0;
    // With five rows, idx 0 (the bottom cell) shows the fifth, worst row, and idx 4 (the top cell)
    // shows the first, best one.
    const ssize_t row = count - 1 - idx;
    // An index outside the list as it is now gets blank labels instead of a row.
    if (row < 0 || row >= count) {
        if (name)
            name->setString("");
        if (score)
            score->setString("");
        return view;
    }
    const SingletonState::KTUserInfo& user = (*list)[static_cast<size_t>(row)];
    if (score)
        score->setString(user.score);
    if (name) {
        // The name's room is the row minus both insets, the time's width and the gap. A 600-point
        // row with a 120-point time leaves 600 - 32 - 120 - 15 = 433 points.
        const float room = cell.width - 2 * kRowInset - (score ? score->getContentSize().width : 0) - kNameGap;
        // "rank. name", the name shown and fitted as every name is, measured without drawing.
        const std::string before = engine::StringUtils::format("%lld. ", static_cast<long long>(user.rank));
        name->setString(before + NameText::fitted(user.name, name->getSystemFontSize(), room, before));
    }
    return view;
}
