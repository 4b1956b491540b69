#pragma once

#include <map>
#include <string>
#include <vector>

#include "services/BridgeReceiver.h"

// The stand-in platform side: every message the game sends is written down as one line, such
// as "reportScore 12345 classic_2" or "sendNewBlock 680 120 40 60 3", so tests and a curious
// player can see what the real services would have been asked.
class RecordingBridgeReceiver : public BridgeReceiver
{
public:
    const std::vector<std::string>& calls() const { return _calls; }
    void clear() { _calls.clear(); }
    // How many recorded calls start with this message name.
    int count(const std::string& message) const;
    // Passes the match calls on as well (to a real match helper's receiver), after recording
    // them; null: recorded only.
    void forwardMatchCallsTo(BridgeReceiver* match) { _match = match; }
    // What hasScoreLists answers (no by default, as a machine without a game network).
    void setHasScoreLists(bool has) { _hasScoreLists = has; }
    // Answers the waiting score queries of a leaderboard, oldest first; how many there were.
    int answerScores(const std::string& category, const std::vector<GameCenterBridge::ScoreRow>& rows,
                     bool ok = true);
    // Score queries not answered yet.
    int pendingScoreQueries() const;

    void loginGameCenter() override;
    void showLeaderboard() override;
    bool hasScoreLists() const override { return _hasScoreLists; }
    // Recorded as "loadScores <category>"; the answer waits for answerScores.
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

    void showMainFullAd(bool overLaunchImage) override;
    void showMainBanner(int position) override;
    void hideMainBanner() override;
    void showBackupFullAd() override;
    void showCnBanner(int position) override;
    void hideCnBanner() override;
    void showCnFloatWindow(bool mustShow) override;
    void initCnFullAd() override;
    void showCnFullAd(bool value) override;

    void share(const std::string& text, const std::string& imagePath, const std::string& url) override;
    void shareToTimeline(const std::string& text, const std::string& imagePath, const std::string& url) override;

private:
    void record(std::string line);
    std::vector<std::string> _calls;
    BridgeReceiver* _match = nullptr;
    bool _hasScoreLists = false;
    std::multimap<std::string, GameCenterBridge::ScoresLoaded> _scoreQueries;
};
