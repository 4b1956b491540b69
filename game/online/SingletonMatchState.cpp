/*
 * Forwards each MatchState call to the fields of the SingletonState singleton, fetched afresh on
 * every call, so the match code and the screens read and write one shared state. The two
 * opponent-score setters differ only in the flag that says whether the score dates from before the
 * round.
 */
#include "game/online/SingletonMatchState.h"

#include "engine/base/UserDefault.h"
#include "game/state/SingletonState.h"

namespace {
SingletonState* state()
{
    return SingletonState::getInstance();
}
} // namespace

int SingletonMatchState::mode() const { return state()->mode; }
void SingletonMatchState::setMode(int mode) { state()->mode = mode; }
int SingletonMatchState::difficulty() const { return state()->difficulty; }
void SingletonMatchState::setDifficulty(int difficulty) { state()->difficulty = difficulty; }
int SingletonMatchState::pickMatchDifficulty() { return state()->pickMatchDifficulty(); }
bool SingletonMatchState::isPlayer1() const { return state()->isPlayer1; }
void SingletonMatchState::setPlayer1(bool host) { state()->isPlayer1 = host; }
void SingletonMatchState::setOpponentHero(int hero) { state()->opponentHero = hero; }
void SingletonMatchState::setOpponentScore(int wins, int losses)
{
    state()->opponentWins = wins;
    state()->opponentLosses = losses;
    state()->opponentScoreBeforeRound = false;
}
void SingletonMatchState::setOpponentScoreBeforeRound(int wins, int losses)
{
    state()->opponentWins = wins;
    state()->opponentLosses = losses;
    state()->opponentScoreBeforeRound = true;
}
// The own tally comes from the settings, with missing keys read as 0, and is always reported as
// available.
bool SingletonMatchState::ownScore(int& wins, int& losses) const
{
    engine::UserDefault* defaults = engine::UserDefault::getInstance();
    wins = defaults->getIntegerForKey(kWinCountKey, 0);
    losses = defaults->getIntegerForKey(kLoseCountKey, 0);
    return true;
}
void SingletonMatchState::setPeerWantsAgain(bool wants) { state()->peerWantsAgain = wants; }
