#pragma once

#include "services/net/MatchState.h"

// The match code's view of SingletonState.
class SingletonMatchState : public MatchState
{
public:
    // The settings keys of the player's own match tally: the result screen counts into them, and
    // a match tells them to the opponent.
    static constexpr const char* kWinCountKey = "MATCH_WIN_COUNT";
    static constexpr const char* kLoseCountKey = "MATCH_LOSE_COUNT";

    int mode() const override;
    void setMode(int mode) override;
    int difficulty() const override;
    void setDifficulty(int difficulty) override;
    int pickMatchDifficulty() override;
    bool isPlayer1() const override;
    void setPlayer1(bool host) override;
    void setOpponentHero(int hero) override;
    void setOpponentScore(int wins, int losses) override;
    void setOpponentScoreBeforeRound(int wins, int losses) override;
    bool ownScore(int& wins, int& losses) const override;
    void setPeerWantsAgain(bool wants) override;
};
