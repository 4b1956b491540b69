#include "engine/2d/ComponentContainer.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/2d/Component.h"

namespace engine {

ComponentContainer::ComponentContainer(Node* owner)
    : _owner(owner)
{
}

ComponentContainer::~ComponentContainer()
{
    // Destruction releases the components without telling them they left.
    delete _components;
}

Component* ComponentContainer::get(const std::string& name) const
{
    return _components ? _components->at(name) : nullptr;
}

bool ComponentContainer::add(Component* component)
{
    assert(component != nullptr && "the component should not be null");
    if (_components == nullptr)
    {
        _components = new Map<std::string, Component*>();
        _components->setMaxLoadFactor(1.0f);
    }
    if (_components->at(component->getName()) != nullptr)
        return false;
    component->setOwner(_owner);
    _components->insert(component->getName(), component);
    component->onEnter();
    return true;
}

bool ComponentContainer::remove(const std::string& name)
{
    if (_components == nullptr)
        return false;
    Component* component = _components->at(name);
    if (component == nullptr)
        return false;
    // Already leaving: its own exit (or one it caused) asks again.
    if (std::find(_leaving.begin(), _leaving.end(), component) != _leaving.end())
        return true;
    // Its exit may remove it (or everything) itself: keep it alive and look it up again.
    component->retain();
    _leaving.push_back(component);
    component->onExit();
    _leaving.erase(std::find(_leaving.begin(), _leaving.end(), component));
    if (_components && _components->at(name) == component)
    {
        component->setOwner(nullptr);
        _components->erase(name);
    }
    component->release();
    return true;
}

void ComponentContainer::removeAll()
{
    if (_components == nullptr)
        return;
    // By name, one at a time: an exit may remove other components. One already leaving is
    // left to the removal under way.
    std::vector<std::string> names;
    for (const auto& entry : *_components)
        names.push_back(entry.first);
    for (const std::string& name : names)
        remove(name);
    if (_components == nullptr || !_components->empty())
        return;
    delete _components;
    _components = nullptr;
    // Nothing is left for the owner's per-frame update to step.
    if (_owner)
        _owner->unscheduleUpdate();
}

void ComponentContainer::visit(float dt)
{
    if (_components == nullptr)
        return;
    // An update may remove the owner from its parent; keep it alive until the walk ends.
    if (_owner)
        _owner->retain();
    // Walk a snapshot: an update may add or remove components.
    std::vector<Component*> components;
    components.reserve(_components->size());
    for (const auto& entry : *_components)
    {
        entry.second->retain();
        components.push_back(entry.second);
    }
    for (Component* component : components)
    {
        component->update(dt);
        component->release();
    }
    if (_owner)
        _owner->release();
}

bool ComponentContainer::isEmpty() const
{
    return _components == nullptr || _components->empty();
}

} // namespace engine
