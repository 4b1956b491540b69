#pragma once

// The game's shared state that the match code reads and writes (mode, difficulty, who hosts,
// what the opponent sent). The game fills it in; the match code never sees the game's types.
class MatchState
{
public:
    virtual ~MatchState() = default;

    // 0 online classic, 100 online survive (1 and 2 are the single-player modes).
    virtual int mode() const = 0;
    virtual void setMode(int mode) = 0;
    virtual int difficulty() const = 0;
    virtual void setDifficulty(int difficulty) = 0;
    // Draws a new difficulty for the online mode, stores it and returns it.
    virtual int pickMatchDifficulty() = 0;
    virtual bool isPlayer1() const = 0;
    virtual void setPlayer1(bool host) = 0;
    virtual void setOpponentHero(int hero) = 0;
    // The opponent's win and loss counts as its record told them after a round's result.
    virtual void setOpponentScore(int wins, int losses) = 0;
    // The same, told as the match began (before any of its rounds here), or -1 each when not
    // known: the result of a round adds that round to them.
    virtual void setOpponentScoreBeforeRound(int wins, int losses) { setOpponentScore(wins, losses); }
    // The own win and loss counts, told to the opponent as the match begins; false when the game
    // keeps none.
    virtual bool ownScore(int& wins, int& losses) const
    {
        (void)wins;
        (void)losses;
        return false;
    }
    virtual void setPeerWantsAgain(bool wants) = 0;
};
