#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The game's plain calls to the game network and its matches. They hold no state, return
// nothing and run on the main thread; results come back as notifications.
namespace GameCenterBridge {

// One player's best on a leaderboard, as the game's own leaderboard screen shows it.
struct ScoreRow
{
    std::string name;
    // The best time in milliseconds, as reported.
    int64_t value = 0;
    // 1 is the best.
    int64_t rank = 0;
    bool isLocalPlayer = false;
    // Players on the whole board, which may be more than the rows; 0 when not known.
    int64_t boardTotal = 0;
};
// The rows best first; `ok` is false when the list could not be had (no game network, not
// signed in, the connection lost), and the rows are empty then.
using ScoresLoaded = std::function<void(const std::vector<ScoreRow>& rows, bool ok)>;

void loginGameCenter();
void showLeaderboard();
// Whether the game network keeps score lists the game can show on its own screen.
bool hasScoreLists();
// Asks for the best of each player on one leaderboard; `done` runs once, later, on the main
// thread (never from inside this call). With no receiver it never runs.
void loadScores(const char* category, ScoresLoaded done);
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
