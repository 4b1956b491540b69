#pragma once

#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/base/Geometry.h"
#include "engine/widgets/TableView.h"
#include "game/state/SingletonState.h"

namespace engine {
class Label;
class MenuItemSprite;
} // namespace engine

// The table of one leaderboard: All and Friends tabs over a table of eight rows a screen, each
// "rank.name" on the left and the best time on the right, best at the top.
class RankPage : public engine::Node,
                 public engine::extension::TableViewDelegate,
                 public engine::extension::TableViewDataSource
{
public:
    static RankPage* create();
    bool init() override;

    // Shows that leaderboard's rows in the selected scope.
    void showLeaderboard(const std::string& key);
    // 0 all players, 1 friends; paints the tabs and reloads the table.
    void selectScope(int scope);
    void reload();
    // Says why the table is empty when the online leaderboards cannot be reached.
    void refreshNotice();
    // The rows of the current key in the selected scope; null when there are none.
    const std::vector<SingletonState::KTUserInfo>* rows() const;

    void scopeTapped(engine::Ref* sender);

    void scrollViewDidScroll(engine::extension::ScrollView* view) override {}
    void scrollViewDidZoom(engine::extension::ScrollView* view) override {}
    engine::Size cellSizeForTable(engine::extension::TableView* table) override;
    engine::extension::TableViewCell* tableCellAtIndex(engine::extension::TableView* table, ssize_t idx) override;
    ssize_t numberOfCellsInTableView(engine::extension::TableView* table) override;

    // The tags of a cell's two labels.
    static constexpr int kNameTag = 1;
    static constexpr int kScoreTag = 2;

    engine::MenuItemSprite* tabs[2] = {nullptr, nullptr};
    int selectedScope = 0;
    std::string leaderboardKey;
    engine::extension::TableView* tableView = nullptr;
    // In the empty table when the online leaderboards cannot be reached: why it is empty.
    engine::Label* offlineNotice = nullptr;
    engine::Size visibleSize;
};
