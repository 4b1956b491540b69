/*
 * Builds the list of leaderboards: a node of pageSize with two tabs in its header strip and two
 * child nodes, one per tab, each with a menu of five rows. Row index p * 5 + r picks the key and
 * both name tables, so keys() and the two name arrays must stay in the same order. Each row shows
 * the mode's name and the player's own place from LeaderboardScores, which refreshRanks rewrites
 * later. Tabs switch the visible child node; a row tap finds its ModeInfo by pointer and hands it
 * to onModeChosen.
 */
#include "game/leaderboard/LeaderboardPage.h"

#include "engine/2d/Menu.h"
#include "engine/2d/MenuItem.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/text/Label.h"
#include "engine/base/AutoreleaseCreate.h"
#include "engine/director/Director.h"
#include "game/leaderboard/LeaderboardParts.h"
#include "game/leaderboard/LeaderboardScores.h"
#include "game/popups/PopupParts.h"
#include "game/state/SingletonState.h"

using engine::Color3B;
using engine::Point;
using engine::Size;

namespace {

// Rows per tab; with two tabs, 2 × 5 covers all ten keys.
constexpr size_t kModesPerPage = 5;

// Both name tables are indexed by the same position as keys(), ten entries each.
const char* const kNamesCn[] = {"经典-普通模式", "经典-噩梦模式", "经典-地狱模式", "经典-炼狱模式", "经典-魔狱模式",
                                "生存-普通模式", "生存-噩梦模式", "生存-地狱模式", "生存-炼狱模式", "生存-魔狱模式"};
const char* const kNamesEn[] = {"CLASSIC-NORMAL",   "CLASSIC-NIGHTMARE", "CLASSIC-HELL",  "CLASSIC-INFERNO",
                                "CLASSIC-DEVIL",    "SURVIVE-NORMAL",    "SURVIVE-NIGHTMARE", "SURVIVE-HELL",
                                "SURVIVE-INFERNO",  "SURVIVE-DEVIL"};

} // namespace

LeaderboardPage* LeaderboardPage::create()
{
    auto* page = new LeaderboardPage();
    return engine::autoreleaseIfInitialised(page, page->init());
}

const std::vector<std::string>& LeaderboardPage::keys()
{
    // The best-time keys of the result screens, in the rows' order.
    static const std::vector<std::string> kKeys{
        "Korvanth.Easy",     "Korvanth.Normal",     "Korvanth.Hard",     "Korvanth.INFERNO",      "Korvanth.DevilMode",
        "Survive_EasyScore", "Survive_NormalScore", "Survive_HardScore", "Survive_HardHardScore", "Survive_DevilModeScore"};
    return kKeys;
}

std::string LeaderboardPage::modeName(size_t index)
{
    // Guards the name tables, which are exactly as long as keys().
    if (index >= keys().size())
        return std::string();
    return SingletonState::isChinese() ? kNamesCn[index] : kNamesEn[index];
}

bool LeaderboardPage::init()
{
    if (!engine::Node::init())
        return false;
    visibleSize = engine::Director::getInstance()->getVisibleSize();
    const bool chinese = SingletonState::isChinese();
    // On a 640 by 960 area the page is 512 by 672 and the header 134.4, so each row is (672 −
    // 134.4) / 5 = 107.52 high.
    const Size page = LeaderboardParts::pageSize(visibleSize);
    setContentSize(page);
    const float header = LeaderboardParts::headerHeight(visibleSize);
    const float rowHeight = (page.height - header) / kModesPerPage;

    const char* const tabTexts[2] = {chinese ? "经典模式" : "CLASSIC", chinese ? "生存模式" : "SURVIVE"};
    // The tabs get tags 0 and 1, which tabTapped passes straight to selectTab.
    LeaderboardParts::addTabPair(this, tabTexts, header, [this](engine::Ref* s) { tabTapped(s); }, tabs);

    for (int p = 0; p < 2; ++p) {
        pages[p] = engine::Node::create();
        pages[p]->setContentSize(page);
        engine::Menu* rows = engine::Menu::create();
        rows->setPosition(Point(0, 0));
        pages[p]->addChild(rows);
        addChild(pages[p]);
        for (size_t r = 0; r < kModesPerPage; ++r) {
            // Tab 1, row 2 gives index 7, the key "Survive_HardScore".
            const size_t index = p * kModesPerPage + r;
            ModeInfo mode;
            mode.key = keys()[index];
            mode.name = modeName(index);
            mode.page = p;
            engine::Sprite* normal = PopupParts::whiteBar(Size(page.width, rowHeight));
            engine::Sprite* pressed = PopupParts::whiteBar(Size(page.width, rowHeight));
            // A row whose images fail is left out, so `modes` can hold fewer than ten entries; the
            // rows that remain keep their index as their tag.
            if (!normal || !pressed)
                continue;
            pressed->setColor(Color3B(225, 225, 225));
            mode.row = engine::MenuItemSprite::create(normal, pressed, [this](engine::Ref* s) { rowTapped(s); });
            // The tag records the index, but rowTapped matches rows by pointer, not by tag.
            mode.row->setTag(static_cast<int>(index));
            // Top to bottom under the tab strip.
            mode.row->setPosition(Point(page.width / 2, page.height - header - (r + 0.5f) * rowHeight));
            LeaderboardParts::addBorder(mode.row, Color3B::GRAY);
            mode.nameLabel = LeaderboardParts::label(mode.name, 0.3f * rowHeight, Color3B::BLACK, true);
            if (mode.nameLabel) {
                // The name sits in the upper part of the row and the rank in the lower part, both
                // left-aligned at 5% of the width and drawn above the row's images at z 1.
                mode.nameLabel->setPosition(Point(0.05f * page.width, 0.64f * rowHeight));
                mode.row->addChild(mode.nameLabel, 1);
            }
            // The place shown is whatever LeaderboardScores holds when the page is built;
            // refreshRanks updates it later.
            mode.rankLabel = LeaderboardParts::label(LeaderboardScores::ownRankText(mode.key), 0.2f * rowHeight,
                                                     Color3B::GRAY, true);
            if (mode.rankLabel) {
                mode.rankLabel->setPosition(Point(0.05f * page.width, 0.3f * rowHeight));
                mode.row->addChild(mode.rankLabel, 1);
            }
            rows->addChild(mode.row);
            // The ModeInfo is copied into the list; its pointers refer to nodes held by the scene
            // graph.
            modes.push_back(mode);
        }
    }
    // The classic tab is shown first, and this call also paints both tabs.
    selectTab(0);
    return true;
}

void LeaderboardPage::selectTab(int tab)
{
    // Any value other than 1 selects tab 0.
    selectedTab = tab == 1 ? 1 : 0;
    for (int t = 0; t < 2; ++t) {
        LeaderboardParts::paintTab(tabs[t], t == selectedTab);
        if (pages[t])
            pages[t]->setVisible(t == selectedTab);
    }
}

void LeaderboardPage::refreshRanks()
{
    for (ModeInfo& mode : modes) {
        if (mode.rankLabel)
            mode.rankLabel->setString(LeaderboardScores::ownRankText(mode.key));
    }
}

void LeaderboardPage::tabTapped(engine::Ref* sender)
{
    auto* item = dynamic_cast<engine::Node*>(sender);
    // Tapping the tab already shown does nothing, without a click sound.
    if (!item || item->getTag() == selectedTab)
        return;
    SingletonState::getInstance()->playEffect("click.mp3");
    selectTab(item->getTag());
}

void LeaderboardPage::rowTapped(engine::Ref* sender)
{
    auto* item = dynamic_cast<engine::Node*>(sender);
    if (!item)
        return;
    for (const ModeInfo& mode : modes) {
        if (mode.row == item) {
            // With no callback set, the matched row's tap is ignored.
            if (onModeChosen)
                onModeChosen(mode);
            return;
        }
    }
}
