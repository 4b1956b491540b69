/*
 * Builds a component, returning it autoreleased when init succeeds and deleting it when init
 * fails.
 */
#include "engine/2d/Component.h"

#include <new>

namespace engine {

Component* Component::create()
{
    auto* component = new (std::nothrow) Component();
    if (component && component->init())
    {
        component->autorelease();
        return component;
    }
    delete component;
    return nullptr;
}

bool Component::init()
{
    return true;
}

} // namespace engine
