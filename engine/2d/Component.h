#pragma once

#include <string>

#include "engine/base/Ref.h"

namespace engine {

class Node;

// A named piece of behaviour attached to a node and updated with it.
class Component : public Ref
{
public:
    static Component* create();

    virtual bool init();
    virtual void onEnter() {}
    virtual void onExit() {}
    virtual void update(float dt) {}

    const std::string& getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }

    // The node this component is attached to; not retained.
    Node* getOwner() const { return _owner; }
    void setOwner(Node* owner) { _owner = owner; }

protected:
    Component() = default;

    std::string _name;
    Node* _owner = nullptr;
};

} // namespace engine
