#pragma once

#include "services/AdShareReceiver.h"

class GameCenter;
class GCHelper;

// The platform side of the game-network bridge calls: sign-in, leaderboards and scores go to
// GameCenter, matches to GCHelper; ads and sharing reach their glue as AdShareReceiver's do.
class NetworkBridgeReceiver : public AdShareReceiver
{
public:
    NetworkBridgeReceiver(GameCenter& gameCenter, GCHelper& helper);

    void loginGameCenter() override;
    void showLeaderboard() override;
    // Any available network keeps scores per leaderboard (the broker in its memory).
    bool hasScoreLists() const override;
    void loadScores(const std::string& category, GameCenterBridge::ScoresLoaded done) override;
    void reportScore(int64_t score, const std::string& category) override;
    void quicklyFindMatch(int minPlayers, int maxPlayers) override;
    void findMatch(int minPlayers, int maxPlayers) override;
    void cancelMatchRequest() override;
    void matchEnded() override;
    void sendGameBegin() override;
    void sendGameStart() override;
    void sendNewBlock(float x, float y, float w, float h, int lineIndex) override;
    void sendMoveHero(int heroIndex) override;
    void sendJumpHeroToLine(int heroIndex, bool isGoToDownline) override;
    void sendGameOver(bool player1Won, double useTime) override;
    void sendMessageToPlayer(const std::string& text) override;
    void sendAgain() override;
    void sendCancelAgain() override;
    void sendAgainAllReady() override;
    void sendScoreToPlayer(int wins, int loses) override;

private:
    GameCenter& _gameCenter;
    GCHelper& _helper;
};
