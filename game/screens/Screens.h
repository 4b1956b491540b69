#pragma once

namespace engine {
class Scene;
}

// The screens the menus, result layers and popups lead to, in one place.
namespace Screens {

// The title menu, the hub every BACK returns to.
engine::Scene* title();
// A new round of the given single-player mode: 1 classic, 2 survive.
engine::Scene* play(int mode);
// The settings screen.
engine::Scene* settings();
// The online hero choice (online classic or survive, by the shared mode).
engine::Scene* onlineChooseHero();
// The in-game leaderboard.
engine::Scene* leaderboard();
// The offer that makes a locked hero available, over the running scene; heroNumber is the
// touched hero (1..8).
void showUnlockPopup(int heroNumber);
// Replaces the running scene; a null scene changes nothing.
void show(engine::Scene* scene);

} // namespace Screens
