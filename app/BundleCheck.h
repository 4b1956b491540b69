#pragma once

#include <string>

// The files of the bundle the game cannot run without: the title's sprite sheet and its frame
// list, the string tables, the block image and the play timer's font. Checked before any window
// opens, so a damaged or incomplete install stops with a message naming the file instead of a
// blank or endless game. The rest of the bundle (sounds, effects, the cross-promotion's pictures)
// is optional: the game runs without it, with a log line.
namespace BundleCheck {

// Empty when every required file under root (a directory, with or without a trailing slash) is
// there and whole (its images decoded); otherwise one line naming the first file that is not and
// what is wrong.
std::string check(const std::string& root);

} // namespace BundleCheck
