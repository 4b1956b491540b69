#pragma once

#include <string>
#include <vector>

#include "engine/base/Map.h"

namespace engine {

class Component;
class Node;

// The named components of one node. The map is created on the first add, so a node that
// never gets a component pays for nothing but the empty container.
class ComponentContainer
{
public:
    explicit ComponentContainer(Node* owner);
    virtual ~ComponentContainer();

    // The component with that name, or null.
    virtual Component* get(const std::string& name) const;
    // False, changing nothing, when a component of the same name is present.
    virtual bool add(Component* component);
    virtual bool remove(const std::string& name);
    virtual void removeAll();
    virtual void visit(float dt);

    bool isEmpty() const;
    Node* getOwner() const { return _owner; }

private:
    Map<std::string, Component*>* _components = nullptr;
    Node* _owner;
    // Components whose exit is running, so a removal it causes does not exit them again.
    std::vector<Component*> _leaving;
};

} // namespace engine
