#pragma once

#include <cstddef>
#include <vector>

#include "engine/base/Vector.h"

namespace engine {

class Node;

// The children a node is about to visit, held (and retained) for the length of the visit: a
// child may remove itself or a sibling while it is visited. Every level of the tree shares
// one buffer that keeps its storage, so a frame's visit copies no child list to the heap.
// Only for the GL thread, and for scopes that nest (as visits do).
class VisitedChildren
{
public:
    explicit VisitedChildren(const Vector<Node*>& children);
    ~VisitedChildren();

    VisitedChildren(const VisitedChildren&) = delete;
    VisitedChildren& operator=(const VisitedChildren&) = delete;

    size_t size() const { return _size; }
    Node* at(size_t i) const { return buffer()[_begin + i]; }

private:
    static std::vector<Node*>& buffer();

    size_t _begin;
    size_t _size;
};

} // namespace engine
