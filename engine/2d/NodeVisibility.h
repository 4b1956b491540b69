#pragma once

#include "engine/2d/Node.h"

namespace engine {

// Whether the node is seen at all: it and every ancestor are visible. A hidden parent hides
// its whole subtree from the player, so nothing in it should take touches either.
inline bool isShownWithAncestors(const Node* node)
{
    for (const Node* n = node; n; n = n->getParent()) {
        if (!n->isVisible())
            return false;
    }
    return true;
}

} // namespace engine
