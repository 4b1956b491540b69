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
// there and whole (its images decoded); otherwise one line naming the first file that is not and
// what is wrong. The images named in `decodedElsewhere` (as the bundle names them) are checked
// whole but not decoded: the caller decodes them anyway and reports a failure with
// undecodable().
std::string check(const std::string& root, const std::vector<std::string>& decodedElsewhere = {});

// The line check() gives for the required image `name` under root whose pixels cannot be decoded.
std::string undecodable(const std::string& root, const std::string& name);

} // namespace BundleCheck
