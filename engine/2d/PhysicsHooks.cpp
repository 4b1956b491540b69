/*
 * Stores the single process-wide hooks pointer that the physics library installs and nodes read.
 */
#include "engine/2d/PhysicsHooks.h"

namespace engine {

namespace {
PhysicsHooks* s_hooks = nullptr;
} // namespace

PhysicsHooks* PhysicsHooks::get()
{
    return s_hooks;
}

void PhysicsHooks::set(PhysicsHooks* hooks)
{
    s_hooks = hooks;
}

} // namespace engine
