/*
 * Collects the text of every Label under a node, the parent before its children. hasText checks a
 * whole string against that list for an exact match.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/2d/text/Label.h"

namespace game_test {

// Every label text under a node, depth first.
inline std::vector<std::string> labelTexts(engine::Node* node)
{
    std::vector<std::string> texts;
    std::function<void(engine::Node*)> walk = [&](engine::Node* n) {
        // Children of a Label are still walked, so nested labels count too.
        if (auto* label = dynamic_cast<engine::Label*>(n))
            texts.push_back(label->getString());
        for (engine::Node* child : n->getChildren())
            walk(child);
    };
    walk(node);
    return texts;
}

inline bool hasText(engine::Node* node, const std::string& text)
{
    for (const std::string& t : labelTexts(node))
        if (t == text)
            return true;
    return false;
}

} // namespace game_test
