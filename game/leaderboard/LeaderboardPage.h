#pragma once

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/base/Geometry.h"

namespace engine {
class Label;
class MenuItemSprite;
} // namespace engine

// The list of leaderboards: a CLASSIC and a SURVIVE tab, each page with its five modes from
// NORMAL to DEVIL, every row showing the player's own place. A tap on a row hands the row to
// `onModeChosen`.
class LeaderboardPage : public engine::Node
{
public:
    struct ModeInfo
    {
        std::string key;
        std::string name;
        // 0 classic, 1 survive: the page the row is on.
        int page = 0;
        engine::MenuItemSprite* row = nullptr;
        engine::Label* nameLabel = nullptr;
        engine::Label* rankLabel = nullptr;
    };

    static LeaderboardPage* create();
    bool init() override;

    // The ten leaderboard keys, classic then survive, NORMAL to DEVIL.
    static const std::vector<std::string>& keys();
    // A row's display name in the device's language; "" past the ten.
    static std::string modeName(size_t index);

    // Shows that page (0 classic, 1 survive) and paints the tabs.
    void selectTab(int tab);
    // Puts each row's own place text from the caches again.
    void refreshRanks();

    void tabTapped(engine::Ref* sender);
    void rowTapped(engine::Ref* sender);

    std::list<ModeInfo> modes;
    engine::Node* pages[2] = {nullptr, nullptr};
    engine::MenuItemSprite* tabs[2] = {nullptr, nullptr};
    int selectedTab = 0;
    engine::Size visibleSize;
    std::function<void(const ModeInfo& mode)> onModeChosen;
};
