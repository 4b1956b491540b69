#include "engine/2d/VisitedChildren.h"

#include "engine/2d/Node.h"

namespace engine {

std::vector<Node*>& VisitedChildren::buffer()
{
    static std::vector<Node*> children;
    return children;
}

VisitedChildren::VisitedChildren(const Vector<Node*>& children)
    : _begin(buffer().size()), _size(children.size())
{
    std::vector<Node*>& held = buffer();
    for (Node* child : children) {
        child->retain();
        held.push_back(child);
    }
}

VisitedChildren::~VisitedChildren()
{
    // One at a time from the end: a release may destroy a node whose own teardown holds
    // children in turn.
    std::vector<Node*>& held = buffer();
    while (held.size() > _begin) {
        Node* child = held.back();
        held.pop_back();
        child->release();
    }
}

} // namespace engine
