#pragma once

#include <string>

#include "engine/base/Geometry.h"
#include "engine/base/Types.h"

namespace engine {
class Label;
class Sprite;
} // namespace engine

// Small pieces the game's popups and menus share.
namespace PopupParts {

// A bar of the plain white image stretched to `size`; tinted by the caller.
engine::Sprite* whiteBar(const engine::Size& size);
// A system-font label in the game's font, centred on its position.
engine::Label* label(const std::string& text, float size, const engine::Color3B& colour,
                     const engine::Size& dimensions = engine::Size(0, 0));

} // namespace PopupParts
