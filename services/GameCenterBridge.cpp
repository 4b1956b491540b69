/*
 * Turns each plain bridge call into a call on the registered BridgeReceiver, converting C strings
 * to std::string on the way. Every function looks the receiver up again on each call, so a
 * receiver registered or replaced later takes effect at once. When no receiver is registered, the
 * call does nothing. hasScoreLists is the only call with a result, and it is false without a
 * receiver.
 */
#include "services/GameCenterBridge.h"

#include <string>

#include "services/BridgeReceiver.h"

namespace GameCenterBridge {

namespace {

// A null pointer reads as an empty string rather than crashing the conversion.
std::string text(const char* s)
{
    return s ? std::string(s) : std::string();
}

template <typename Send>
void send(Send&& sendTo)
{
    // The lambdas capture their arguments by reference; this holds because sendTo runs here,
    // before the calling function returns.
    if (BridgeReceiver* receiver = BridgeReceiver::get())
        sendTo(*receiver);
}

} // namespace

void loginGameCenter() { send([](BridgeReceiver& r) { r.loginGameCenter(); }); }
void showLeaderboard() { send([](BridgeReceiver& r) { r.showLeaderboard(); }); }
bool hasScoreLists()
{
    BridgeReceiver* receiver = BridgeReceiver::get();
    // False with no receiver; otherwise the receiver's own answer.
    return receiver && receiver->hasScoreLists();
}
void loadScores(const char* category, ScoresLoaded done)
{
    // done is moved into the receiver; with no receiver it is destroyed without ever running.
    send([&](BridgeReceiver& r) { r.loadScores(text(category), std::move(done)); });
}
void reportScore(int64_t score, const char* category)
{
    send([&](BridgeReceiver& r) { r.reportScore(score, text(category)); });
}
void quicklyFindMatch(int minPlayers, int maxPlayers)
{
    send([&](BridgeReceiver& r) { r.quicklyFindMatch(minPlayers, maxPlayers); });
}
void findMatch(int minPlayers, int maxPlayers) { send([&](BridgeReceiver& r) { r.findMatch(minPlayers, maxPlayers); }); }
void cancelMatchRequest() { send([](BridgeReceiver& r) { r.cancelMatchRequest(); }); }
void matchEnded() { send([](BridgeReceiver& r) { r.matchEnded(); }); }
void sendGameBegin() { send([](BridgeReceiver& r) { r.sendGameBegin(); }); }
void sendGameStart() { send([](BridgeReceiver& r) { r.sendGameStart(); }); }
void sendNewBlock(float x, float y, float w, float h, int lineIndex)
{
    send([&](BridgeReceiver& r) { r.sendNewBlock(x, y, w, h, lineIndex); });
}
void sendMoveHero(int heroIndex) { send([&](BridgeReceiver& r) { r.sendMoveHero(heroIndex); }); }
void sendJumpHeroToLine(int heroIndex, bool isGoToDownline)
{
    send([&](BridgeReceiver& r) { r.sendJumpHeroToLine(heroIndex, isGoToDownline); });
}
void sendGameOver(bool player1Won, double useTime) { send([&](BridgeReceiver& r) { r.sendGameOver(player1Won, useTime); }); }
void sendMessageToPlayer(const char* utf8Text) { send([&](BridgeReceiver& r) { r.sendMessageToPlayer(text(utf8Text)); }); }
void sendAgain() { send([](BridgeReceiver& r) { r.sendAgain(); }); }
void sendCancelAgain() { send([](BridgeReceiver& r) { r.sendCancelAgain(); }); }
void sendAgainAllReady() { send([](BridgeReceiver& r) { r.sendAgainAllReady(); }); }
void sendScoreToPlayer(int wins, int loses) { send([&](BridgeReceiver& r) { r.sendScoreToPlayer(wins, loses); }); }

} // namespace GameCenterBridge
