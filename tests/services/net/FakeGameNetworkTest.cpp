/*
 * Checks the fake network's timing rules: two paired fakes meet only through matching requests,
 * and every answer, message or disconnect reaches a side on that side's own next poll, never
 * inside the call that caused it. Recorder turns each delegate callback into one line of text, so
 * a test can compare a whole run of events at once.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/net/FakeGameNetwork.h"

namespace {

// Writes down what a match tells its delegate.
class Recorder : public GameMatchDelegate
{
public:
    // The bytes are shown as text, so tests can send short strings and compare them directly.
    void matchDidReceiveData(GameMatch&, const std::vector<uint8_t>& data, const std::string& from) override
    {
        events.push_back("data " + std::string(data.begin(), data.end()) + " from " + from);
    }
    void matchPlayerDidChangeState(GameMatch&, const std::string& id, PeerState state) override
    {
        events.push_back(id + (state == PeerState::Connected ? " connected" : " disconnected"));
    }
    void matchConnectionWithPlayerFailed(GameMatch&, const std::string& id, const NetError&) override
    {
        events.push_back(id + " failed");
    }
    void matchDidFail(GameMatch&, const NetError& e) override { events.push_back("match failed " + e.message); }
    std::vector<std::string> events;
};

TEST(FakeGameNetwork, PairedSearchesMeetOnlyInTheSameGroupAndAnswerOnPoll)
{
    FakeGameNetwork a("a", "A"), b("b", "B");
    FakeGameNetwork::pair(a, b);
    std::shared_ptr<GameMatch> ma, mb;
    // These two requests differ only in the third field, 0 against 100, and the checks below show
    // they never meet.
    a.findMatch(MatchRequest{2, 2, 0, {}}, [&](std::shared_ptr<GameMatch> m, const NetError&) { ma = m; });
    b.findMatch(MatchRequest{2, 2, 100, {}}, [&](std::shared_ptr<GameMatch> m, const NetError&) { mb = m; });
    a.poll();
    b.poll();
    EXPECT_FALSE(ma);
    EXPECT_TRUE(a.isSearching());
    // Now b asks with the same fields as a, so the two can meet.
    b.findMatch(MatchRequest{2, 2, 0, {}}, [&](std::shared_ptr<GameMatch> m, const NetError&) { mb = m; });
    EXPECT_FALSE(ma); // never inside the call
    a.poll();
    ASSERT_TRUE(ma);
    // Each callback waits for its own side's poll: a's poll answered a, while b has heard nothing
    // yet.
    EXPECT_FALSE(mb);
    b.poll();
    ASSERT_TRUE(mb);
    EXPECT_EQ(ma->playerIds(), std::vector<std::string>{"b"});
}

TEST(FakeGameNetwork, SendsArriveInOrderOnThePeersNextPollAndALeaveShowsAsADisconnect)
{
    FakeGameNetwork a("a", "A"), b("b", "B");
    FakeGameNetwork::pair(a, b);
    // The matches exist once both sides have searched, so currentMatch() is used below without a
    // poll; only the callbacks wait.
    a.findMatch({}, nullptr);
    b.findMatch({}, nullptr);
    Recorder ra, rb;
    a.currentMatch()->setDelegate(&ra);
    b.currentMatch()->setDelegate(&rb);
    const std::string one = "one", two = "two";
    EXPECT_TRUE(a.currentMatch()->sendDataToAllPlayers(reinterpret_cast<const uint8_t*>(one.data()), one.size()));
    EXPECT_TRUE(a.currentMatch()->sendDataToAllPlayers(reinterpret_cast<const uint8_t*>(two.data()), two.size()));
    // A poll on the sending side delivers nothing; the data waits for b's poll.
    a.poll();
    EXPECT_TRUE(rb.events.empty());
    b.poll();
    EXPECT_EQ(rb.events, (std::vector<std::string>{"data one from a", "data two from a"}));

    // Once a disconnects, sends fail on both sides at once, before either side polls.
    a.currentMatch()->disconnect();
    EXPECT_FALSE(a.currentMatch()->sendDataToAllPlayers(reinterpret_cast<const uint8_t*>(one.data()), one.size()));
    EXPECT_FALSE(b.currentMatch()->sendDataToAllPlayers(reinterpret_cast<const uint8_t*>(one.data()), one.size()));
    b.poll();
    a.poll();
    EXPECT_EQ(rb.events.back(), "a disconnected");
    EXPECT_TRUE(ra.events.empty()); // the side that left hears nothing
}

TEST(FakeGameNetwork, ACancelledSearchNeverAnswers)
{
    FakeGameNetwork a("a", "A"), b("b", "B");
    FakeGameNetwork::pair(a, b);
    int answers = 0;
    a.findMatch({}, [&](std::shared_ptr<GameMatch>, const NetError&) { ++answers; });
    // The search is cancelled before b searches, so no answer is ever queued for a.
    a.cancelMatchRequest();
    b.findMatch({}, nullptr);
    a.poll();
    EXPECT_EQ(answers, 0);
    EXPECT_EQ(a.currentMatch(), nullptr);
}

} // namespace
