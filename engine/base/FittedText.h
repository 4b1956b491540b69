#pragma once

#include <functional>
#include <string>

// The one rule for showing text in less room than it needs (names, chats, a rank and a name):
// the text whole when it fits, else the longest start of it that fits with an ellipsis after
// it, cut between whole characters as a reader sees them (an emoji with its joined parts, a
// letter with its marks), with no blank left before the ellipsis.
namespace engine {
namespace FittedText {

constexpr const char* kEllipsis = "\xE2\x80\xA6";

// `text` as `fits` allows, as above; the ellipsis alone when not even one character fits with
// it. `fits` is asked about whole candidates (with their ellipsis) and is taken to hold for
// every shorter start of one it holds for, so the search halves: some log2(characters) asks.
std::string shortened(const std::string& text, const std::function<bool(const std::string&)>& fits);

} // namespace FittedText
} // namespace engine
