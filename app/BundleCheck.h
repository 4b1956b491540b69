#pragma once

#include <string>
#include <vector>

// The files of the bundle the game cannot run without: the title's sprite sheet and its frame
// list, the string tables, the block image and the play timer's font. Checked before any window
// opens, so a damaged or incomplete install stops with a message naming the file instead of a
// blank or endless game. The rest of the bundle (sounds, effects, the cross-promotion's pictures)
// is optional: the game runs without it, with a log line.
namespace BundleCheck {

// Empty when every required file under root (a directory, with or without a trailing slash) is
// there and whole (its images decoded, its lists read) and, when the build's list of the bundle
// is beside it, the file the build made; otherwise one line naming the first file that is not,
// what is wrong and what to run. The content of the files named in `leftToCaller` (as the bundle
// names them: an image's pixels, a frame list's entries) is left to the caller, which reads
// those files anyway and, when one fails, asks checkFile() for the line.
std::string check(const std::string& root, const std::vector<std::string>& leftToCaller = {});

// The line for the one required file `name`, checked whole; empty when it is whole (or is not
// one of the required files).
std::string checkFile(const std::string& root, const std::string& name);

} // namespace BundleCheck
