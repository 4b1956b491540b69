#pragma once

namespace engine {
class Scene;
}

// The screens the result layers and popups lead to, in one place.
namespace Screens {

// The title menu, the hub every BACK returns to.
engine::Scene* title();
// A new round of the given single-player mode: 1 classic, 2 survive.
engine::Scene* play(int mode);
// Replaces the running scene.
void show(engine::Scene* scene);

} // namespace Screens
