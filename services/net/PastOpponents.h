#pragma once

#include <string>
#include <vector>

#include "services/net/GameNetwork.h"

// The players this player has met online, newest first, kept in the settings directory so the
// invitation list can offer them again and an invitation can say whether its sender is one of
// them. Known by id: an alias is anyone's to take. The file is written whole and put in place
// at once; what is read from it is bounded and checked line by line.
namespace PastOpponents {

constexpr const char* kFileName = "past-opponents";
constexpr size_t kMaxPlayers = 30;
// More than kMaxPlayers lines of the longest id and alias ever take.
constexpr size_t kMaxFileBytes = 8 * 1024;

// The stored players, newest first; a damaged line, a repeated id or one past kMaxPlayers is
// left out. Empty when there is no file.
std::vector<NetPlayer> load(const std::string& directory);
// Puts `player` first (with the alias it has now, cut to the wire's bound when longer), dropping
// its older line and the oldest beyond kMaxPlayers. False when the player is not one to keep (an
// id the wire would not carry, an alias of broken UTF-8 or with control characters) or the file
// cannot be written.
bool remember(const std::string& directory, const NetPlayer& player);
// Whether the player with this id is on the list.
bool contains(const std::string& directory, const std::string& playerId);

} // namespace PastOpponents
