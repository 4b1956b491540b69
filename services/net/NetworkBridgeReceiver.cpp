/*
 * Forwards the bridge's calls to two platform objects held by reference, so both must outlive this
 * receiver. Sign-in, leaderboard display, score reporting and score loading go to the GameCenter;
 * finding, cancelling and ending matches, and every record send, go to the GCHelper. Only
 * loadScores does work of its own: when the answer arrives, it turns the leaderboard entries into
 * the bridge's score rows.
 */
#include "services/net/NetworkBridgeReceiver.h"

#include "services/net/GCHelper.h"
#include "services/net/GameCenter.h"

NetworkBridgeReceiver::NetworkBridgeReceiver(GameCenter& gameCenter, GCHelper& helper)
    : _gameCenter(gameCenter), _helper(helper)
{
}

void NetworkBridgeReceiver::loginGameCenter() { _gameCenter.loginGameCenter(); }
void NetworkBridgeReceiver::showLeaderboard() { _gameCenter.showLeaderboard(); }
// Score lists are offered exactly when the GameCenter reports itself available.
bool NetworkBridgeReceiver::hasScoreLists() const { return _gameCenter.isGameCenterAvailable(); }
void NetworkBridgeReceiver::loadScores(const std::string& category, GameCenterBridge::ScoresLoaded done)
{
    // The callback captures the GameCenter pointer rather than this, so when it runs it uses
    // nothing of this receiver.
    GameCenter* gameCenter = &_gameCenter;
    _gameCenter.loadScores(category, [gameCenter, done](const std::vector<LeaderboardEntry>& scores,
                                                        const NetError& error) {
        // With a null callback the answer is simply dropped.
        if (!done)
            return;
        std::vector<GameCenterBridge::ScoreRow> rows;
        // On error the callback gets an empty row list and false, and any scores that came with
        // the error are ignored.
        if (error) {
            done(rows, false);
            return;
        }
        // Read at the answer, not the question: sign-in may have finished in between.
        const std::string self = gameCenter->localPlayerId();
        rows.reserve(scores.size());
        for (const LeaderboardEntry& entry : scores)
            rows.push_back(
                {entry.alias, entry.value, entry.rank, !self.empty() && entry.playerId == self, entry.boardTotal});
        done(rows, true);
    });
}
void NetworkBridgeReceiver::reportScore(int64_t score, const std::string& category)
{
    _gameCenter.reportScore(score, category);
}
void NetworkBridgeReceiver::quicklyFindMatch(int minPlayers, int maxPlayers)
{
    _helper.quicklyFindMatch(minPlayers, maxPlayers);
}
void NetworkBridgeReceiver::findMatch(int minPlayers, int maxPlayers) { _helper.findMatch(minPlayers, maxPlayers); }
void NetworkBridgeReceiver::cancelMatchRequest() { _helper.cancelMatchRequest(); }
void NetworkBridgeReceiver::matchEnded() { _helper.matchEnded(); }
void NetworkBridgeReceiver::sendGameBegin() { _helper.sendGameBegin(); }
void NetworkBridgeReceiver::sendGameStart() { _helper.sendGameStart(); }
void NetworkBridgeReceiver::sendNewBlock(float x, float y, float w, float h, int lineIndex)
{
    _helper.sendNewBlock(x, y, w, h, lineIndex);
}
void NetworkBridgeReceiver::sendMoveHero(int heroIndex) { _helper.sendMoveHero(heroIndex); }
void NetworkBridgeReceiver::sendJumpHeroToLine(int heroIndex, bool isGoToDownline)
{
    _helper.sendJumpHeroToLine(heroIndex, isGoToDownline);
}
void NetworkBridgeReceiver::sendGameOver(bool player1Won, double useTime) { _helper.sendGameOver(player1Won, useTime); }
void NetworkBridgeReceiver::sendMessageToPlayer(const std::string& text) { _helper.sendMessageToPlayer(text); }
void NetworkBridgeReceiver::sendAgain() { _helper.sendAgain(); }
void NetworkBridgeReceiver::sendCancelAgain() { _helper.sendCancelAgain(); }
void NetworkBridgeReceiver::sendAgainAllReady() { _helper.sendAgainAllReady(); }
void NetworkBridgeReceiver::sendScoreToPlayer(int wins, int loses) { _helper.sendScoreToPlayer(wins, loses); }
