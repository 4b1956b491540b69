#pragma once

#include <string>

// Whether a settings directory is the player's alone. The player's key and progress live there:
// in a folder another user owns, or may write, or that sits in one such a user may change, that
// user could read the progress, take the key or move it all away.
namespace HomeCheck {

// Why the directory (which exists) is not the user's own to keep settings in, with what to do;
// empty when it is: it and every folder above it belong to the user or to root, and nobody else
// may write to them (a shared folder such as /tmp passes when others cannot move what is not
// theirs in it, and the folder in it is the user's).
std::string problem(const std::string& directory);

} // namespace HomeCheck
