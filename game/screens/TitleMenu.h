#pragma once

#include <map>

#include "engine/2d/Layer.h"
#include "engine/2d/events/EventKeyboard.h"
#include "engine/base/Geometry.h"

namespace engine {
class Event;
class Menu;
class MenuItemSprite;
class Scene;
} // namespace engine

// The title screen and the hub of the game: CLASSIC, SURVIVE and ONLINE, each sliding out a
// difficulty sub-menu that leads to the hero choice; settings; and a bottom row with the
// leaderboard, the achievements and the maker's social pages. The back key toggles the exit
// confirmation.
class TitleMenu : public engine::Layer
{
public:
    // Main menu items.
    static constexpr int SETTINGS = 24;
    static constexpr int CLASSIC = 13;
    static constexpr int SURVIVE = 14;
    static constexpr int ONLINE = 23;
    static constexpr int LEADERBOARD = 25;
    static constexpr int ACHIEVEMENTS = 31;
    static constexpr int SOCIAL = 26;
    static constexpr int SECOND_SOCIAL = 27;
    // Sub-menu entries: difficulties 2..6 are tags 17..21; the online rounds 15 and 16.
    static constexpr int NORMAL = 17;
    static constexpr int DEVIL = 21;
    static constexpr int CLASSIC_ONLINE = 15;
    static constexpr int SURVIVE_ONLINE = 16;
    // Nodes.
    static constexpr int kMainMenuTag = 10;
    static constexpr int kSubMenuTag = 11;
    static constexpr int kAskTag = 30;
    static constexpr int kMessageZOrder = 99;

    static engine::Scene* createScene();
    static TitleMenu* create();
    bool init() override;

    void buildMainMenu();
    void menuCallback(engine::Ref* sender);
    void showGameModeChooseByTag(int tag);
    void buildDifficultyMenu();
    // The back key: opens the exit confirmation, or closes it when it is shown.
    void onBackKey(engine::EventKeyboard::KeyCode key, engine::Event* event);

    bool isSubMenuShown() const { return isSubMenuOpen; }
    engine::Menu* mainMenu() const;
    engine::Menu* subMenu() const;
    // The frame of the badge an entry shows for the current mode.
    static const char* badgeFrame(int mode, int entryTag);
    // Where entry k of a sub-menu rests once open, the main items having closed up at y = T.
    engine::Point entryPosition(int k) const;
    float itemYOf(int tag) const;

private:
    // A tapped main item while its sub-menu is open: the entries fold back, then the menu
    // closes up.
    void closeSubMenu(int tag);
    void chooseDifficulty();
    void showLockedMessage();

    engine::Size visibleSize;
    bool isSubMenuOpen = false;
    std::map<int, float> itemY;
};
