#pragma once

#include <cstdint>

// The game's plain calls to the game network and its matches. They hold no state, return
// nothing and run on the main thread; results come back as notifications.
namespace GameCenterBridge {

void loginGameCenter();
void showLeaderboard();
void reportScore(int64_t score, const char* category);
void quicklyFindMatch(int minPlayers, int maxPlayers);
void findMatch(int minPlayers, int maxPlayers);
void cancelMatchRequest();
void matchEnded();
void sendGameBegin();
void sendGameStart();
void sendNewBlock(float x, float y, float w, float h, int lineIndex);
void sendMoveHero(int heroIndex);
void sendJumpHeroToLine(int heroIndex, bool isGoToDownline);
void sendGameOver(bool player1Won, double useTime);
void sendMessageToPlayer(const char* utf8Text);
void sendAgain();
void sendCancelAgain();
void sendAgainAllReady();
void sendScoreToPlayer(int wins, int loses);

} // namespace GameCenterBridge
