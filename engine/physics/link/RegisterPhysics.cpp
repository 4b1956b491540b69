// Compiled into every target that links the physics library (an interface source), so every
// program that has physics installs, before main, the hooks through which nodes and scenes
// reach their bodies and worlds. Copies in several targets are harmless.
#include "engine/physics/PhysicsSceneHooks.h"

namespace {
const bool s_physicsRegistered = (engine::PhysicsSceneHooks::install(), true);
} // namespace
