// What a player may ask about who is online is its id's, not its connection's: signing in
// again, whether the old connection went first or is replaced, does not refill it.
#include <gtest/gtest.h>

#include <vector>

#include "tests/broker_support/DeskBench.h"

using namespace brokerwire;
using broker_test::DeskBench;

namespace {

bool refused(DeskBench& bench, Member& asker)
{
    Message ask;
    ask.op = Opcode::QueryOnline;
    ask.ids = {"somebody"};
    bench.presence.queryOnline(asker, ask);
    const Message got = bench.last(asker);
    return got.op == Opcode::Error && got.code == ErrorCode::TooManyQueries;
}

} // namespace

TEST(PresenceDesk, AQuestionAllowanceOutlivesTheConnectionThatSpentIt)
{
    for (const bool oldGoesFirst : {true, false}) {
        SCOPED_TRACE(oldGoesFirst ? "the old connection went" : "the old connection is replaced");
        PlayerAllowances::Rates rates;
        rates.question = {2, 0.001};
        DeskBench bench(MatchDesk::Limits(), rates);
        const std::vector<uint8_t> secret = freshSecret();
        Member& first = bench.signedIn(secret, "Ann");
        EXPECT_FALSE(refused(bench, first));
        EXPECT_FALSE(refused(bench, first));
        EXPECT_TRUE(refused(bench, first));
        if (oldGoesFirst)
            bench.goes(first);

        Member& again = bench.signedIn(secret, "Ann");
        if (!oldGoesFirst) {
            EXPECT_EQ(bench.closed.count(first.serial), 1u);
            EXPECT_EQ(bench.last(first).code, ErrorCode::Replaced);
        }
        EXPECT_TRUE(refused(bench, again));
        // Another player of the same network still has its own.
        Member& other = bench.signedIn(freshSecret(), "Bob");
        EXPECT_FALSE(refused(bench, other));
    }
}
