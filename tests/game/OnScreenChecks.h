#pragma once

#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/2d/LayerColor.h"
#include "engine/2d/MenuItem.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/text/Label.h"
#include "engine/base/AffineTransform.h"
#include "engine/widgets/Scale9Sprite.h"
#include "game/state/VisibleRect.h"

namespace game_test {

// A node's own rectangle in world coordinates.
inline engine::Rect worldBox(engine::Node* n)
{
    return engine::RectApplyAffineTransform(engine::Rect(0, 0, n->getContentSize().width, n->getContentSize().height),
                                            n->getNodeToWorldAffineTransform());
}

// Every drawn picture and text under `root`, outside the full-screen backdrops, lies inside the
// visible rectangle (a point of slack for the separator lines that span it). Subtrees for which
// `clipped` answers true are left out (the rows a list keeps ready beyond its clipped view).
inline ::testing::AssertionResult everythingOnScreen(engine::Node* root,
                                                     const std::function<bool(engine::Node*)>& clipped = nullptr)
{
    const engine::Rect visible = VisibleRect::getVisibleRect();
    std::ostringstream outside;
    std::function<void(engine::Node*)> walk = [&](engine::Node* n) {
        if (!n->isVisible() || dynamic_cast<engine::LayerColor*>(n) || (clipped && clipped(n)))
            return;
        const bool leaf = dynamic_cast<engine::Label*>(n) || dynamic_cast<engine::Sprite*>(n) ||
                          dynamic_cast<engine::extension::Scale9Sprite*>(n);
        if (leaf) {
            const engine::Rect box = worldBox(n);
            if (box.getMinX() < visible.getMinX() - 1 || box.getMaxX() > visible.getMaxX() + 1 ||
                box.getMinY() < visible.getMinY() - 1 || box.getMaxY() > visible.getMaxY() + 1) {
                auto* label = dynamic_cast<engine::Label*>(n);
                outside << (label ? "label \"" + label->getString() + "\"" : std::string("picture")) << " at ("
                        << box.getMinX() << ", " << box.getMinY() << ", " << box.size.width << " x "
                        << box.size.height << "); ";
            }
            return;
        }
        for (engine::Node* child : n->getChildren())
            walk(child);
    };
    walk(root);
    if (outside.str().empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "off screen: " << outside.str();
}

// Every visible text button under `root` that has a frame around it (the smallest nine-slice
// picture holding its centre) keeps at least `margin` points of clear space to the left and right
// of that frame and `marginAbove` above and below (a text's box holds the font's leading). Also
// fails when there is no framed button at all, so a screen that lost its buttons cannot pass
// unnoticed.
inline ::testing::AssertionResult titlesFitTheirFrames(engine::Node* root, float margin, float marginAbove)
{
    std::vector<engine::MenuItemLabel*> items;
    std::vector<engine::extension::Scale9Sprite*> frames;
    std::function<void(engine::Node*)> walk = [&](engine::Node* n) {
        if (!n->isVisible())
            return;
        if (auto* item = dynamic_cast<engine::MenuItemLabel*>(n))
            items.push_back(item);
        if (auto* frame = dynamic_cast<engine::extension::Scale9Sprite*>(n))
            frames.push_back(frame);
        for (engine::Node* child : n->getChildren())
            walk(child);
    };
    walk(root);
    std::ostringstream bad;
    int framed = 0;
    for (engine::MenuItemLabel* item : items) {
        const engine::Rect title = worldBox(item);
        const engine::Point centre(title.origin.x + title.size.width / 2, title.origin.y + title.size.height / 2);
        engine::Rect best;
        float bestArea = std::numeric_limits<float>::max();
        for (engine::extension::Scale9Sprite* frame : frames) {
            const engine::Rect box = worldBox(frame);
            if (box.containsPoint(centre) && box.size.width * box.size.height < bestArea) {
                best = box;
                bestArea = box.size.width * box.size.height;
            }
        }
        if (bestArea == std::numeric_limits<float>::max())
            continue;
        ++framed;
        auto* label = dynamic_cast<engine::Label*>(item->getLabel());
        const std::string text = label ? label->getString() : std::string("?");
        if (title.getMinX() < best.getMinX() + margin || title.getMaxX() > best.getMaxX() - margin ||
            title.getMinY() < best.getMinY() + marginAbove || title.getMaxY() > best.getMaxY() - marginAbove) {
            bad << "\"" << text << "\" " << title.size.width << " x " << title.size.height << " in a frame "
                << best.size.width << " x " << best.size.height << "; ";
        }
    }
    if (framed == 0)
        return ::testing::AssertionFailure() << "no framed button found";
    if (bad.str().empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "titles touching their frames: " << bad.str();
}

} // namespace game_test
