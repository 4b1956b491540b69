#pragma once

#include <string>

#include "engine/base/FittedText.h"
#include "engine/base/Types.h"

namespace engine {
class Label;
} // namespace engine

// Players' names wherever the game shows them. A name is anyone's text and of any length (the
// network allows 64 bytes, a local alias more): one that does not fit its place is set smaller,
// never below the smallest text the game sets, and then shortened with an ellipsis, between
// whole characters as a reader sees them. A blank name is shown as PlayerNames::shown says.
namespace NameText {

// The smallest text on any screen (the names over the heroes); smaller is not read at arm's length.
constexpr float kSmallestSize = 20.0f;
constexpr const char* kEllipsis = engine::FittedText::kEllipsis;

// How wide `text` is in the game's font at `size`, on one line.
float widthOf(const std::string& text, float size);

// The name of `alias` (PlayerNames::shown) as it fits on one line of at most `maxWidth` in the
// game's font at `size` between `before` and `after` (the words around it on its line), by
// FittedText's rule: whole when it fits, else its longest start that fits with an ellipsis.
std::string fitted(const std::string& alias, float size, float maxWidth, const std::string& before = std::string(),
                   const std::string& after = std::string());

// `name` for the "%s" of `text`, in a label of `size` whose lines are `maxWidth` wide: whole when
// the whole text, wrapped, is at most `maxHeight` tall, else its most whole characters with an
// ellipsis that keep it so; with `maxHeight` 0 (or not even one character fitting), fitted to the
// line on which the "%s" stands. `name` itself when the text has no "%s".
std::string fittedIn(const std::string& text, const std::string& name, float size, float maxWidth,
                     float maxHeight = 0);
// `text` with its "%s" replaced by that. Put in by hand: the name is never read as a format.
std::string withName(const std::string& text, const std::string& name, float size, float maxWidth,
                     float maxHeight = 0);

// A label of `name` in the game's font, centred on its position, at most `maxWidth` wide: at
// `size` when it fits, else scaled down to no less than kSmallestSize, and shortened when even
// that is too wide. Its colour is the text's (Label::setTextColor), so emoji keep theirs.
engine::Label* label(const std::string& name, float size, const engine::Color3B& colour, float maxWidth);

// The size a label's text is seen at in its parent: its font size times its scale.
float shownSize(const engine::Label* label);

} // namespace NameText
