// The broker's writes to its data file: score reports and the keys of first sign-ins go to the
// writer's thread, and each client hears back only once its write is committed.
#include <unistd.h>

#include <cstdio>

#include "broker/server/BrokerServer.h"

using brokerwire::ErrorCode;
using brokerwire::Message;
using brokerwire::Opcode;

bool BrokerServer::writeQueueFull() const
{
    return _desk.full();
}

void BrokerServer::storeNewPlayer(Client& c)
{
    if (writeQueueFull()) {
        c.signIn = SignIn::None;
        c.playerId.clear();
        c.alias.clear();
        c.key.clear();
        sendError(c, ErrorCode::StoreUnavailable, "the broker is busy; sign in again later");
        return;
    }
    c.signIn = SignIn::Storing;
    ScoreWriter::Job job;
    job.owner = c.serial;
    job.write.kind = ScoreStore::Write::Kind::AddPlayer;
    job.write.playerId = c.playerId;
    job.write.key = c.key;
    _desk.submit(std::move(job));
}

void BrokerServer::collectWrites()
{
    for (const ScoreWriter::Job& job : _desk.takeDone()) {        // A score not kept is sent again: what its match paid is there for it then.
        if (job.write.kind == ScoreStore::Write::Kind::Report && job.write.report == ScoreStore::Report::Failed &&
            job.paidBy != 0)
            _matches.ledger().giveBack(job.write.playerId, job.paidBy, job.write.score);
        Client* c = bySerial(job.owner);
        if (!c || c->closing)
            continue; // it went; what it asked for is kept all the same
        if (job.write.kind == ScoreStore::Write::Kind::Report) {
            answerReport(*c, job.write);
            continue;
        }
        if (c->signIn != SignIn::Storing)
            continue;
        touch(*c); // read again once its sign-in is settled
        switch (job.write.keyResult) {
        case ScoreStore::KeyResult::Added:
        case ScoreStore::KeyResult::Same:
            finishSignIn(*c);
            handleFrames(*c); // what it sent meanwhile
            break;
        case ScoreStore::KeyResult::Other:
        case ScoreStore::KeyResult::Failed:
            c->signIn = SignIn::None;
            c->playerId.clear();
            c->alias.clear();
            c->key.clear();
            if (job.write.keyResult == ScoreStore::KeyResult::Other)
                sendError(*c, ErrorCode::Refused, "the proof does not match this player");
            else
                sendError(*c, ErrorCode::StoreUnavailable, "the broker cannot keep this player now");
            break;
        }
    }
}

void BrokerServer::answerReport(Client& c, const ScoreStore::Write& write)
{
    Message report;
    report.leaderboard = write.board;
    report.score = write.score;
    switch (write.report) {
    case ScoreStore::Report::Stored:
        sendScoreAnswer(c, report, ErrorCode::None, "stored");
        break;
    // Settled too: the board holds as good a score already; no fault of the sender's.
    case ScoreStore::Report::NotBetter:
        sendScoreAnswer(c, report, ErrorCode::None, "the player's best is as good");
        break;
    case ScoreStore::Report::NotGoodEnough:
        sendScoreAnswer(c, report, ErrorCode::None, "below every row of a full board");
        break;
    case ScoreStore::Report::Failed:
        sendScoreAnswer(c, report, ErrorCode::StoreUnavailable, "the score cannot be stored now; report again later");
        break;
    }
}

void BrokerServer::sendScoreAnswer(Client& c, const Message& report, ErrorCode code, const char* text)
{
    Message answer;
    answer.op = Opcode::ScoreAnswer;
    answer.leaderboard = report.leaderboard;
    answer.score = report.score;
    answer.code = code;
    answer.text = text;
    send(c, answer);
}
