#pragma once

#include <functional>
#include <string>

#include "engine/base/Geometry.h"
#include "engine/base/Types.h"

namespace engine {
class Label;
class Menu;
class Node;
class Ref;
class Sprite;
} // namespace engine

// Small pieces the game's popups and menus share.
namespace PopupParts {

// A bar of the plain white image stretched to `size`; tinted by the caller.
engine::Sprite* whiteBar(const engine::Size& size);
// A system-font label in the game's font, centred on its position.
engine::Label* label(const std::string& text, float size, const engine::Color3B& colour,
                     const engine::Size& dimensions = engine::Size(0, 0));

// The clear space kept between a button's title and the sides of its frame, whose drawn line
// lies about 9 points inside its edge; less above and below, where a text's box already holds
// the font's leading.
constexpr float kTitleMargin = 22.0f;
constexpr float kTitleMarginAbove = 8.0f;

// Scales a framed button down (never up) so its title stays clear of a frame of `frame` size
// around it: the frames were drawn for a narrower font than ours.
void fitTitle(engine::Node* item, const engine::Size& frame);

// Scales a text down (never up) to at most `width` wide.
void fitWidth(engine::Node* text, float width);

// The YES and NO of a confirmation panel: white bars 0.8 of the screen wide and 0.1 high,
// centred across it at heights `yesY` and `noY`, with the localized word in black; each item is
// tagged `yesTag` or `noTag` and calls `chosen` with itself.
engine::Menu* yesNoMenu(float yesY, float noY, int yesTag, int noTag, const std::function<void(engine::Ref*)>& chosen);

} // namespace PopupParts
