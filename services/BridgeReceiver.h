#pragma once

#include <cstdint>
#include <string>

#include "services/GameCenterBridge.h"

// What the plain bridge functions of the game reach on the platform side: the game network
// and its matches, the ad networks and the share sheet. The platform side registers its
// receiver at start-up; until one is registered, every message goes nowhere.
class BridgeReceiver
{
public:
    virtual ~BridgeReceiver() = default;

    // Game network.
    virtual void loginGameCenter() {}
    virtual void showLeaderboard() {}
    virtual bool hasScoreLists() const { return false; }
    virtual void loadScores(const std::string& category, GameCenterBridge::ScoresLoaded done) {}
    virtual void reportScore(int64_t score, const std::string& category) {}
    virtual void quicklyFindMatch(int minPlayers, int maxPlayers) {}
    virtual void findMatch(int minPlayers, int maxPlayers) {}
    virtual void cancelMatchRequest() {}
    virtual void matchEnded() {}
    virtual void sendGameBegin() {}
    virtual void sendGameStart() {}
    virtual void sendNewBlock(float x, float y, float w, float h, int lineIndex) {}
    virtual void sendMoveHero(int heroIndex) {}
    virtual void sendJumpHeroToLine(int heroIndex, bool isGoToDownline) {}
    virtual void sendGameOver(bool player1Won, double useTime) {}
    virtual void sendMessageToPlayer(const std::string& text) {}
    virtual void sendAgain() {}
    virtual void sendCancelAgain() {}
    virtual void sendAgainAllReady() {}
    virtual void sendScoreToPlayer(int wins, int loses) {}

    // Ads.
    virtual void showMainFullAd(bool overLaunchImage) {}
    virtual void showMainBanner(int position) {}
    virtual void hideMainBanner() {}
    virtual void showBackupFullAd() {}
    virtual void showCnBanner(int position) {}
    virtual void hideCnBanner() {}
    virtual void showCnFloatWindow(bool mustShow) {}
    virtual void initCnFullAd() {}
    virtual void showCnFullAd(bool value) {}

    // Sharing.
    virtual void share(const std::string& text, const std::string& imagePath, const std::string& url) {}
    virtual void shareToTimeline(const std::string& text, const std::string& imagePath, const std::string& url) {}

    // The registered receiver (not owned); null when none is registered.
    static BridgeReceiver* get();
    static void set(BridgeReceiver* receiver);
};
