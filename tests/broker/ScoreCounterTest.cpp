// The score part's rules for online boards, seen without a socket: a round time is taken only
// from a match the player played, each second of it once, and what a score that was not kept
// had paid is there again for it.
#include <gtest/gtest.h>

#include <string>

#include "tests/broker_support/DeskBench.h"

using namespace brokerwire;
using broker_test::DeskBench;

namespace {

const char* const kOnlineBoard = "Korvanth.HellOnline";

// The answer to a report of `seconds` on the online board: refused at once, or taken to the
// data file (answered once committed, so nothing is sent yet).
ErrorCode report(DeskBench& bench, Member& player, int seconds)
{
    const size_t heard = bench.sentCount(player);
    Message m;
    m.op = Opcode::ReportScore;
    m.leaderboard = kOnlineBoard;
    m.score = seconds * 1000;
    bench.scores.report(player, m);
    if (bench.sentCount(player) == heard)
        return ErrorCode::None;
    EXPECT_EQ(bench.last(player).op, Opcode::ScoreAnswer);
    return bench.last(player).code;
}

} // namespace

TEST(ScoreCounter, AnOnlineScoreIsPaidByAMatchOnceAndPaidBackWhenItIsNotKept)
{
    DeskBench bench;
    Member& ann = bench.signedIn(freshSecret(), "Ann");
    Member& bob = bench.signedIn(freshSecret(), "Bob");
    EXPECT_EQ(report(bench, ann, 10), ErrorCode::NotFromAMatch);

    bench.matches.find(ann, "g");
    bench.matches.find(bob, "g");
    const uint32_t matchId = ann.match.matchId();
    ASSERT_NE(matchId, 0u);
    bench.clock += 60;
    bench.matches.leave(bob);

    // Sixty seconds and a few for the way there and back: not seventy.
    EXPECT_EQ(report(bench, ann, 70), ErrorCode::NotFromAMatch);
    EXPECT_EQ(report(bench, ann, 50), ErrorCode::None);
    EXPECT_EQ(report(bench, ann, 50), ErrorCode::NotFromAMatch);

    // The writer could not keep the first: it is answered so, and may be sent again.
    ScoreWriter::Job failed;
    failed.owner = ann.serial;
    failed.paidBy = matchId;
    failed.write.kind = ScoreStore::Write::Kind::Report;
    failed.write.board = kOnlineBoard;
    failed.write.playerId = ann.signIn.playerId();
    failed.write.score = 50 * 1000;
    failed.write.report = ScoreStore::Report::Failed;
    bench.scores.settled(failed);
    EXPECT_EQ(bench.last(ann).code, ErrorCode::StoreUnavailable);
    EXPECT_EQ(report(bench, ann, 50), ErrorCode::None);
    // The other player's seconds were never the one who reported's.
    EXPECT_EQ(report(bench, bob, 50), ErrorCode::None);
    EXPECT_EQ(report(bench, bob, 50), ErrorCode::NotFromAMatch);
}
