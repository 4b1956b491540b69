#pragma once

#include <string>

#include "engine/2d/Layer.h"
#include "engine/base/Geometry.h"
#include "game/leaderboard/LeaderboardPage.h"

namespace engine {
class Label;
class Scene;
} // namespace engine

class RankPage;

// The game's own leaderboards: the list of modes under a title, and one mode's table in its
// place once a row is tapped. BACK (the button or any key) closes the table, or from the list
// goes back to the title. The lists are asked for when the screen is made and shown as they
// arrive.
class LeaderboardScene : public engine::Layer
{
public:
    // The screen in a new scene; the layer is the shared state's `leaderboardPage` meanwhile.
    static engine::Scene* createScene();
    static LeaderboardScene* create();
    ~LeaderboardScene() override;
    bool init() override;

    // "LEADERBOARDS" in the device's language.
    static std::string titleText();

    // The back button and a key release.
    void back();
    // Shows the row's table in place of the list.
    void openLeaderboard(const LeaderboardPage::ModeInfo& mode);
    // A list arrived for the key: the own places and, when it is on show, the table.
    void scoresChanged(const std::string& key);
    void showAvailability();

    engine::Label* titleLabel = nullptr;
    // Says that the online lists cannot be shown, while that is so.
    engine::Label* offlineNotice = nullptr;
    LeaderboardPage* leaderboardPage = nullptr;
    RankPage* rankPage = nullptr;
    engine::Size visibleSize;

private:
    // Set once BACK has left for the title, so a second press in the same frame does nothing.
    bool _leaving = false;
};
