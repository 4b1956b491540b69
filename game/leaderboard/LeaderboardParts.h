#pragma once

#include <string>

#include "engine/2d/MenuItem.h"
#include "engine/base/Geometry.h"
#include "engine/base/Types.h"

namespace engine {
class Label;
class Node;
} // namespace engine

// Pieces the leaderboard screens share: the thin frame around a page or a button, the
// black-or-white tab buttons, and their labels.
namespace LeaderboardParts {

// How thick the frame's bars are, in points.
constexpr float kBorderWidth = 3.0f;

// A page's size (0.8 by 0.7 of the visible area) and the height of its tab strip at the top
// (0.14 of the visible height).
engine::Size pageSize(const engine::Size& visible);
float headerHeight(const engine::Size& visible);

// Bars of the plain white image in `colour` along the four edges of the node's content, inside
// it, and with `titleHeight` > 0 one more under a title strip of that height at the top.
void addBorder(engine::Node* node, const engine::Color3B& colour, float titleHeight = 0);

// A label in the game's font, anchored on its left middle when `leftAligned`, else centred.
engine::Label* label(const std::string& text, float size, const engine::Color3B& colour, bool leftAligned = false);

// A tab button of that size with its text centred; it starts unselected.
engine::MenuItemSprite* createTab(const std::string& text, const engine::Size& size,
                                  const engine::ccMenuCallback& callback);
// The selected tab is black with white text, the other white with black text.
void paintTab(engine::MenuItemSprite* tab, bool selected);
bool isTabSelected(const engine::MenuItemSprite* tab);

// The two tabs (tags 0 and 1) of a page, side by side in the page's header strip of
// `headerHeight`, in one menu added to the page; each is 0.45 of the page wide and 0.1 high.
void addTabPair(engine::Node* page, const char* const texts[2], float headerHeight,
                const engine::ccMenuCallback& callback, engine::MenuItemSprite* tabs[2]);

} // namespace LeaderboardParts
