#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "services/net/GameNetwork.h"

class GCHelper;

// The game network's account services: signs the local player in, stores the id and alias,
// shows the leaderboards and reports best times. Main thread only.
class GameCenter
{
public:
    GameCenter(GameNetwork& network, GCHelper& helper);

    bool isGameCenterAvailable() const { return _network.isAvailable(); }
    void loginGameCenter();
    void authenticateLocalPlayer();
    // Opens the leaderboard screen through the presenter the game installed (none: nothing).
    void showLeaderboard();
    void reportScore(int64_t score, const std::string& category);
    // The scores of one leaderboard, for the leaderboard screen.
    void loadScores(const std::string& category, GameNetwork::ScoresCompletion done);
    std::string localPlayerId() const { return _network.localPlayerId(); }

    void setLeaderboardPresenter(std::function<void()> presenter) { _presenter = std::move(presenter); }

private:
    GameNetwork& _network;
    GCHelper& _helper;
    std::function<void()> _presenter;
};
