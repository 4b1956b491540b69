/*
 * Tests two games that talk through a broker running on its own thread: they sign in, meet by
 * quick search, elect one host, pass a record and end together. A game whose mode differs from the
 * other's is not matched with it. When the broker goes away during a search, that search ends as a
 * lost connection. Each Device pairs a broker-backed network with a shared match state and a
 * helper. framesUntil drives both helpers frame by frame until a condition holds or the real-time
 * deadline passes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "engine/base/UserDefault.h"
#include "services/net/BrokerGameNetwork.h"
#include "services/net/GCHelper.h"
#include "tests/broker_support/WireClient.h"
#include "tests/services/net/NetTestSupport.h"

namespace {

using net_test::NotificationLog;
using net_test::TestMatchState;

// Joins each posted notification's name and MessageType into one line, so a failed wait can show
// what was posted.
std::string posted(const NotificationLog& log)
{
    std::string s;
    for (const auto& p : log.all())
        s += p.name + " " + p["MessageType"] + "; ";
    return s;
}

// One game over the broker: its network, its shared state and its match helper.
struct Device
{
    // The number the lambda returns is this device's election number. In the fixture, a's
    // 0x80000000 is the larger unsigned value, so a is expected to host.
    Device(uint16_t port, const std::string& id, uint32_t number)
    {
        BrokerClient::Config c;
        c.port = port;
        c.playerId = id;
        c.secret = broker_test::WireClient::secretFor(id);
        c.alias = "alias of " + id;
        net = std::make_unique<BrokerGameNetwork>(c);
        helper = std::make_unique<GCHelper>(*net, state, [number] { return number; });
        helper->setFieldSize(1136, 640);
        helper->setPlayId(id);
        net->authenticateLocalPlayer(nullptr);
    }
    // The helper is released before the network it was built on.
    ~Device()
    {
        helper.reset();
        net.reset();
    }

    std::unique_ptr<BrokerGameNetwork> net;
    // Declared before the helper, so it already exists when the constructor passes it to the
    // helper.
    TestMatchState state;
    std::unique_ptr<GCHelper> helper;
};

class GCHelperOverBroker : public ::testing::Test
{
protected:
    void TearDown() override { engine::UserDefault::destroyInstance(); }

    // Runs frames of 1/60 s on both games until the condition holds (bounded in real time:
    // the broker serves on its own thread).
    bool framesUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(broker_test::kWaitMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            a.helper->update(1.0f / 60);
            b.helper->update(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Declared before both devices, so its port is known when they are built and it outlives them.
    broker_test::BrokerThread broker;
    NotificationLog log;
    Device a{broker.port(), "Palice", 0x80000000u};
    Device b{broker.port(), "Pbob", 0x7FFFFFFFu};
};

TEST_F(GCHelperOverBroker, TwoGamesMeetElectOneHostAndPlayUntilOneLeaves)
{
    ASSERT_TRUE(framesUntil([&] { return a.helper->userAuthenticated() && b.helper->userAuthenticated(); }));
    // Only the host's draw should decide the match; the guest is then checked to play 6.
    a.state.draws = {6};
    a.helper->quicklyFindMatch(2, 2);
    b.helper->quicklyFindMatch(2, 2);
    // Two ready notifications are expected, one from each device.
    ASSERT_TRUE(framesUntil([&] { return log.count("MATCH_READY__NOTIFICATION") == 2; })) << posted(log);
    EXPECT_TRUE(a.state.isPlayer1());
    EXPECT_FALSE(b.state.isPlayer1());
    EXPECT_EQ(b.state.difficulty(), 6) << "the guest plays the host's difficulty";
    EXPECT_EQ(log.kinds(kMatchPlayersFound), 2);

    // A record from the host reaches the guest as its notification.
    a.helper->sendGameStart();
    ASSERT_TRUE(framesUntil([&] { return log.count("MATCH_START__NOTIFICATION") == 1; }));

    // The host leaves: the guest's match ends too.
    a.helper->matchEnded();
    // Both ends report the match ending: the host that left and the guest.
    ASSERT_TRUE(framesUntil([&] { return log.kinds(kMatchEnded) == 2; }));
    EXPECT_EQ(b.helper->match(), nullptr);
}

TEST_F(GCHelperOverBroker, PlayersOfDifferentModesDoNotMeet)
{
    ASSERT_TRUE(framesUntil([&] { return a.helper->userAuthenticated() && b.helper->userAuthenticated(); }));
    a.state.setMode(0);
    b.state.setMode(100);
    a.helper->quicklyFindMatch(2, 2);
    b.helper->quicklyFindMatch(2, 2);
    // A third game in a's mode is who a meets.
    Device c{broker.port(), "Pcarol", 1};
    ASSERT_TRUE(framesUntil([&] {
        c.helper->update(1.0f / 60);
        return c.helper->userAuthenticated();
    }));
    c.state.setMode(0);
    c.helper->quicklyFindMatch(2, 2);
    ASSERT_TRUE(framesUntil([&] {
        c.helper->update(1.0f / 60);
        return a.helper->matchStarted() && c.helper->matchStarted();
    }));
    EXPECT_FALSE(b.helper->matchStarted());
}

// The broker goes while a search waits: for a partner (the quick search) or for the invited
// player's answer. Either ends as a lost connection, not as nobody found.
struct LostSearch
{
    const char* name;
    std::function<void(GCHelper& searcher)> search;
};

void PrintTo(const LostSearch& c, std::ostream* os)
{
    *os << c.name;
}

class GCHelperOverLostBroker : public ::testing::TestWithParam<LostSearch>
{
};

// The broker is held by a unique_ptr so it can be destroyed partway through. The devices live in
// an inner scope so they are gone before UserDefault is destroyed; this fixture has no TearDown to
// do that.
TEST_P(GCHelperOverLostBroker, ASearchCutByTheLostBrokerEndsAsTheConnectionLost)
{
    NotificationLog log;
    auto broker = std::make_unique<broker_test::BrokerThread>();
    {
        Device a{broker->port(), "Palice", 1};
        Device b{broker->port(), "Pbob", 2}; // signed in, and never answers an invitation
        auto framesUntil = [&](const std::function<bool()>& done) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(broker_test::kWaitMs);
            while (!done()) {
                if (std::chrono::steady_clock::now() > deadline)
                    return false;
                a.helper->update(1.0f / 60);
                b.helper->update(1.0f / 60);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return true;
        };
        ASSERT_TRUE(framesUntil([&] { return a.helper->userAuthenticated() && b.helper->userAuthenticated(); }));
        GetParam().search(*a.helper);
        // Runs ten frames of the search on a before the broker is cut.
        for (int i = 0; i < 10; ++i)
            a.helper->update(1.0f / 60);
        broker.reset();
        // Waits for any game message, then checks it is the lost connection and not a failed
        // match.
        ASSERT_TRUE(framesUntil([&] { return log.count("MATCH_GAME_MESSAGE") > 0; })) << posted(log);
        EXPECT_EQ(log.kinds(kMatchConnectionLost), 1) << posted(log);
        EXPECT_EQ(log.kinds(kMatchFailed), 0) << posted(log);
    }
    engine::UserDefault::destroyInstance();
}

// Each case is named by its name field, which is either QuickSearch or Invitation.
INSTANTIATE_TEST_SUITE_P(Searches, GCHelperOverLostBroker,
                         ::testing::Values(LostSearch{"QuickSearch", [](GCHelper& h) { h.quicklyFindMatch(2, 2); }},
                                           LostSearch{"Invitation", [](GCHelper& h) { h.invitePlayer("Pbob"); }}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
