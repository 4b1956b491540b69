#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "broker/server/BrokerLink.h"
#include "broker/server/MatchLedger.h"
#include "broker/server/Players.h"
#include "broker/server/ScoreDesk.h"
#include "broker/wire/BrokerWire.h"

// The broker's counter for scores: it takes reports that keep the score rules to the score desk
// and answers each once it is committed, and answers questions about the boards. What makes a
// forged score slow and visible rather than free: online boards take only what a relayed match
// paid for; single-player boards take no round longer than the id has existed.
class ScoreCounter
{
public:
    struct Limits
    {
        // Rows a leaderboard keeps; a better score pushes the worst out.
        size_t maxEntriesPerLeaderboard = 1000;
        // A round time in milliseconds: a day is more than any round lasts.
        int64_t maxScore = brokerwire::kRoundTimeBoundMs;
        // A single-player round time may be as long as the time since the id first signed in
        // and this much more.
        double firstSignInAllowanceSeconds = 60;
    };

    ScoreCounter(const Limits& limits, ScoreDesk& desk, MatchLedger& ledger, Players& players, const BrokerLink& link)
        : _limits(limits), _desk(desk), _ledger(ledger), _players(players), _link(link)
    {
    }

    void report(Member& c, const brokerwire::Message& m);
    // Answered within the player's and its networks' allowance of board questions (Players).
    void query(Member& c, const std::string& leaderboard);
    // A report was committed (or failed): its reporter is answered, and what a match paid for a
    // score not kept is given back.
    void settled(const ScoreWriter::Job& job);

    // The game's leaderboards: the only names a score may be reported to.
    static bool isKnownLeaderboard(const std::string& name);
    // The boards only online matches score on.
    static bool isOnlineLeaderboard(const std::string& name);

private:
    // Whether the report keeps the score rules; when not, why (code and text).
    // An online score is paid for by a match (`paidBy`), given back if it is not kept.
    bool keepsScoreRules(const Member& c, const brokerwire::Message& report, brokerwire::ErrorCode* code,
                         const char** text, uint32_t* paidBy);
    void answer(Member& c, const ScoreStore::Write& write);
    void sendAnswer(Member& c, const brokerwire::Message& report, brokerwire::ErrorCode code, const char* text);

    Limits _limits;
    ScoreDesk& _desk;
    MatchLedger& _ledger;
    Players& _players;
    const BrokerLink& _link;
};
