#include "broker/server/ScoreCounter.h"

#include <algorithm>

using brokerwire::ErrorCode;
using brokerwire::Message;
using brokerwire::Opcode;

namespace {

const char* const kLeaderboards[] = {
    "Korvanth.Easy",         "Korvanth.Normal",       "Korvanth.Hard",         "Korvanth.INFERNO",
    "Korvanth.DevilMode",    "Korvanth.HellOnline",   "Korvanth.DevilOnline",  "Survive_EasyScore",
    "Survive_NormalScore",   "Survive_HardScore",     "Survive_HardHardScore", "Survive_DevilModeScore",
};

} // namespace

bool ScoreCounter::isKnownLeaderboard(const std::string& name)
{
    for (const char* known : kLeaderboards) {
        if (name == known)
            return true;
    }
    return false;
}

bool ScoreCounter::isOnlineLeaderboard(const std::string& name)
{
    return name == "Korvanth.HellOnline" || name == "Korvanth.DevilOnline";
}

void ScoreCounter::report(Member& c, const Message& m)
{
    if (!isKnownLeaderboard(m.leaderboard)) {
        sendAnswer(c, m, ErrorCode::BadScore, "no such leaderboard");
        return;
    }
    if (m.score < 0 || m.score >= _limits.maxScore) {
        sendAnswer(c, m, ErrorCode::BadScore, "not a possible round time");
        return;
    }
    if (!_players.allowances().take(PlayerAllowances::Kind::Report, c.signIn.playerId(), _link.networksOf(c),
                                    _link.now())) {
        sendAnswer(c, m, ErrorCode::TooManyReports, "too many scores at once");
        return;
    }
    // Refused for now before anything is spent: the game sends it again.
    if (_desk.full()) {
        sendAnswer(c, m, ErrorCode::StoreUnavailable, "the broker is busy; report again later");
        return;
    }
    ErrorCode refusal = ErrorCode::None;
    const char* why = "";
    uint32_t paidBy = 0;
    if (!keepsScoreRules(c, m, &refusal, &why, &paidBy)) {
        sendAnswer(c, m, refusal, why);
        return;
    }
    ScoreWriter::Job job;
    job.owner = c.serial;
    job.paidBy = paidBy;
    job.write.kind = ScoreStore::Write::Kind::Report;
    job.write.board = m.leaderboard;
    job.write.playerId = c.signIn.playerId();
    job.write.alias = c.signIn.alias();
    job.write.score = m.score;
    job.write.maxRows = _limits.maxEntriesPerLeaderboard;
    _desk.submit(std::move(job)); // answered once committed
}

bool ScoreCounter::keepsScoreRules(const Member& c, const Message& report, ErrorCode* code, const char** text,
                                   uint32_t* paidBy)
{
    if (isOnlineLeaderboard(report.leaderboard)) {
        if (_ledger.take(c.signIn.playerId(), report.score, _link.now(), paidBy))
            return true;
        *code = ErrorCode::NotFromAMatch;
        *text = "no match of this player's lasted that long";
        return false;
    }
    // The other boards also take online survive rounds; a match is never longer than its
    // players have existed, so the same bound holds for them.
    // Both in whole seconds; a stamp the broker's clock has not reached yet (the file's clock
    // read a moment later than this one) is an age of nothing, not less.
    const double age = static_cast<double>(std::max<int64_t>(0, _link.wallNow() - c.signIn.firstSignedIn())) +
                       _limits.firstSignInAllowanceSeconds;
    if (static_cast<double>(report.score) <= age * 1000.0)
        return true;
    *code = ErrorCode::ScoreTooSoon;
    *text = "a longer round than this player has existed; report it again later";
    return false;
}

void ScoreCounter::query(Member& c, const std::string& leaderboard)
{
    if (!_players.allowances().take(PlayerAllowances::Kind::BoardQuestion, c.signIn.playerId(),
                                    _link.networksOf(c), _link.now())) {
        _link.sendError(c, ErrorCode::TooManyBoardQueries, "too many leaderboard questions at once");
        return;
    }
    Message reply;
    reply.op = Opcode::Scores;
    reply.leaderboard = leaderboard;
    if (isKnownLeaderboard(leaderboard)) {
        ScoreStore::Page page = _desk.board(leaderboard, c.signIn.playerId());
        reply.entries = std::move(page.top);
        reply.total = page.total;
        reply.place = page.place;
        reply.own = std::move(page.own);
    }
    _link.send(c, reply);
}

void ScoreCounter::settled(const ScoreWriter::Job& job)
{
    // A score not kept is sent again: what its match paid is there for it then.
    if (job.write.report == ScoreStore::Report::Failed && job.paidBy != 0)
        _ledger.giveBack(job.write.playerId, job.paidBy, job.write.score);
    Member* c = _link.member(job.owner);
    if (c && _link.isOpen(*c))
        answer(*c, job.write); // one that went: what it asked for is kept all the same
}

void ScoreCounter::answer(Member& c, const ScoreStore::Write& write)
{
    Message report;
    report.leaderboard = write.board;
    report.score = write.score;
    switch (write.report) {
    case ScoreStore::Report::Stored:
        sendAnswer(c, report, ErrorCode::None, "stored");
        break;
    // Settled too: the board holds as good a score already; no fault of the sender's.
    case ScoreStore::Report::NotBetter:
        sendAnswer(c, report, ErrorCode::None, "the player's best is as good");
        break;
    case ScoreStore::Report::NotGoodEnough:
        sendAnswer(c, report, ErrorCode::None, "below every row of a full board");
        break;
    case ScoreStore::Report::Failed:
        sendAnswer(c, report, ErrorCode::StoreUnavailable, "the score cannot be stored now; report again later");
        break;
    }
}

void ScoreCounter::sendAnswer(Member& c, const Message& report, ErrorCode code, const char* text)
{
    Message answer;
    answer.op = Opcode::ScoreAnswer;
    answer.leaderboard = report.leaderboard;
    answer.score = report.score;
    answer.code = code;
    answer.text = text;
    _link.send(c, answer);
}
