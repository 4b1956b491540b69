#pragma once

#include <string>

// What the game calls a player on screen. An alias is anyone's text: one that shows nothing
// (empty, or only spaces and other blank characters) is no alias, and the player is called
// "Player" in the game's language instead, as the network calls a player without a name.
namespace PlayerNames {

// Whether `alias` shows nothing at all.
bool isBlank(const std::string& alias);

// `alias`, or the word for a player without a name when it is blank.
std::string shown(const std::string& alias);

} // namespace PlayerNames
