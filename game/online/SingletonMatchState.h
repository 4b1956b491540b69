#pragma once

#include "services/net/MatchState.h"

// The match code's view of SingletonState.
class SingletonMatchState : public MatchState
{
public:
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
