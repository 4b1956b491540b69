#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "broker/server/BrokerServer.h"
#include "broker/store/ScoreStore.h"
#include "broker/wire/SignInProof.h"
#include "tests/broker_support/WireClient.h"
#include "tests/support/TestEnvironment.h"

using namespace brokerwire;
using broker_test::BrokerThread;
using broker_test::WireClient;

namespace {

std::vector<uint8_t> secretOf(uint8_t seed)
{
    return std::vector<uint8_t>(kSecretBytes, seed);
}

std::string keysIdOf(uint8_t seed)
{
    return playerIdForKey(publicKeyFor(secretOf(seed)));
}

// The answer to a sign-in that is not a welcome.
ErrorCode refusal(uint16_t port, const std::string& id, const std::vector<uint8_t>& secret)
{
    WireClient c(port);
    c.hello(id, "", secret);
    EXPECT_TRUE(c.answerChallenge(id, secret));
    Message m;
    EXPECT_TRUE(c.receive(m));
    return m.op == Opcode::Error ? m.code : ErrorCode::None;
}

TEST(BrokerIdentity, AKeysOwnIdIsTakenFromThatKeyAloneEvenOnItsFirstSignIn)
{
    BrokerThread broker;
    const std::string alices = keysIdOf(1);
    // Someone who read alice's id on a board comes first, with a key of their own.
    EXPECT_EQ(refusal(broker.port(), alices, secretOf(2)), ErrorCode::Refused);
    // Nothing was kept for them: alice signs in, and they are refused again afterwards.
    WireClient alice(broker.port());
    EXPECT_TRUE(alice.signIn(alices, "alice", secretOf(1)));
    EXPECT_EQ(refusal(broker.port(), alices, secretOf(2)), ErrorCode::Refused);
    // Their own key's id is theirs.
    WireClient mallory(broker.port());
    EXPECT_TRUE(mallory.signIn(keysIdOf(2), "mallory", secretOf(2)));
}

TEST(BrokerIdentity, AnOlderRandomIdIsTakenOnlyWhereItIsHeldAndKeepsItsKeyAndScores)
{
    const std::string data = engine_test::TestEnvironment::instance().makeTempDir("ids") + "/broker.sqlite";
    const std::string held = "P00112233445566778899aabbccddeeff";
    const std::string unknown = "Pffeeddccbbaa99887766554433221100";
    {
        ScoreStore store;
        ASSERT_TRUE(store.open(data));
        ASSERT_TRUE(store.addPlayer(held, publicKeyFor(secretOf(1))));
        ASSERT_EQ(store.report("Korvanth.Easy", held, "old", 4200, 1000), ScoreStore::Report::Stored);
    }
    BrokerServer server;
    ASSERT_TRUE(server.openData(data));
    ASSERT_TRUE(server.listen(0));
    std::thread serving([&] { server.run(); });

    // Nobody may start a random id here, whatever key: the game signs in with its key's own id.
    EXPECT_EQ(refusal(server.port(), unknown, secretOf(3)), ErrorCode::UnknownId);
    EXPECT_EQ(refusal(server.port(), unknown, secretOf(3)), ErrorCode::UnknownId);
    // The held one keeps its key, and its row.
    EXPECT_EQ(refusal(server.port(), held, secretOf(2)), ErrorCode::Refused);
    WireClient old(server.port());
    ASSERT_TRUE(old.signIn(held, "old", secretOf(1)));
    Message query;
    query.op = Opcode::QueryScores;
    query.leaderboard = "Korvanth.Easy";
    old.send(query);
    Message m;
    ASSERT_TRUE(old.receive(m));
    EXPECT_EQ(m.place, 1u);
    EXPECT_EQ(m.own.score, 4200);
    // Ids of other forms (not the game's) are taken first come, as before.
    WireClient other(server.port());
    EXPECT_TRUE(other.signIn("tester", "", secretOf(4)));

    server.requestStop();
    serving.join();
}

} // namespace
