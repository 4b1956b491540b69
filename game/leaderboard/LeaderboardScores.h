#pragma once

#include <string>
#include <vector>

#include "services/GameCenterBridge.h"

// The two leaderboard caches of the shared state, filled from the game network's score lists.
// Main thread only.
namespace LeaderboardScores {

// Asks the game network for the list of each key; each answer is stored as it arrives and the
// leaderboard screen on show (if any) is told.
void load(const std::vector<std::string>& keys);

// One answer. All players: every row, best first. Friends: the network knows no friends, so
// only the local player's own row, with its rank among all players. A failed answer removes the
// key from both, so the screen shows no rows rather than old ones.
void store(const std::string& key, const std::vector<GameCenterBridge::ScoreRow>& rows, bool ok);

// A best time in milliseconds as the screens show seconds.
std::string scoreText(int64_t milliseconds);

// The local player's place: "#3 overall 17", with "?" for what is not known (the player has
// no score there). Without an online list for the key (no game network, or it did not answer),
// the player's own best time kept on this device.
std::string ownRankText(const std::string& key);

// Whether the online lists can be shown: there is a game network with score lists and none of
// the answers since the last load failed.
bool onlineAvailable();

} // namespace LeaderboardScores
