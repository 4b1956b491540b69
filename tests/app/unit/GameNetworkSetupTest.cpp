/*
 * Checks how GameNetworkSetup turns a name into an online network and wires it in. start installs
 * the BridgeReceiver and GCHelper singletons around the chosen network, GameCenterBridge calls
 * reach the network through them, and the helper only sees answers when the scheduler ticks. stop
 * takes both singletons down again. makeNetwork maps names to BrokerGameNetwork, FakeGameNetwork
 * or NoGameNetwork, and turns an unknown name into a NoGameNetwork whose reason is also logged.
 * Each test that stores a player name destroys UserDefault at its end, so the next test starts
 * without it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/GameNetworkSetup.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "engine/base/UserDefault.h"
#include "engine/director/Director.h"
#include "services/BridgeReceiver.h"
#include "services/GameCenterBridge.h"
#include "services/net/BrokerGameNetwork.h"
#include "services/net/FakeGameNetwork.h"
#include "services/net/GCHelper.h"
#include "services/net/NoGameNetwork.h"

namespace {

// One scheduler tick of a 60th of a second, which is when GCHelper polls the network; tests call
// it wherever an answer is expected.
void frame()
{
    engine::Director::getInstance()->getScheduler()->update(1.0f / 60);
}

TEST(GameNetworkSetup, TheChosenNetworkSignsInThroughTheBridgeOnTheNextFrame)
{
    GameNetworkSetup::start(GameNetworkSetup::makeNetwork("fake"));
    ASSERT_NE(BridgeReceiver::get(), nullptr);
    ASSERT_NE(GCHelper::sharedInstance(), nullptr);
    EXPECT_TRUE(GCHelper::sharedInstance()->isGameCenterAvailable());
    GameCenterBridge::loginGameCenter();
    // Sign-in has been asked for but not yet seen, so the player id stays empty until the next
    // tick.
    EXPECT_EQ(GCHelper::sharedInstance()->playId(), "");
    frame(); // the helper polls the network from the scheduler
    EXPECT_EQ(GCHelper::sharedInstance()->playId(), "local");
    // The fake network's sign-in also stores a player name under OurPlayNameStr.
    EXPECT_FALSE(engine::UserDefault::getInstance()->getStringForKey("OurPlayNameStr").empty());
    GameNetworkSetup::stop();
    // stop clears both singletons, so a later start builds them afresh.
    EXPECT_EQ(BridgeReceiver::get(), nullptr);
    EXPECT_EQ(GCHelper::sharedInstance(), nullptr);
    frame(); // nothing left scheduled
    // Drops the stored player name so the next test's UserDefault starts empty.
    engine::UserDefault::destroyInstance();
}

TEST(GameNetworkSetup, WithoutAGameNetworkSignInStoresNothing)
{
    GameNetworkSetup::start(GameNetworkSetup::makeNetwork("none"));
    // With the none network the helper reports no game center, so neither the sign-in nor the
    // matchmaking below produces anything after the tick.
    EXPECT_FALSE(GCHelper::sharedInstance()->isGameCenterAvailable());
    GameCenterBridge::loginGameCenter();
    GameCenterBridge::quicklyFindMatch(2, 2);
    frame();
    EXPECT_EQ(engine::UserDefault::getInstance()->getStringForKey("OurPlayNameStr"), "");
    EXPECT_EQ(GCHelper::sharedInstance()->match(), nullptr);
    GameNetworkSetup::stop();
    engine::UserDefault::destroyInstance();
}

} // namespace

namespace {

// The empty name picks the broker just as 'broker' does; the LINEHEROES_BROKER setting is set only
// for this test and removed at its end.
TEST(GameNetworkSetup, NetworkNamesChooseTheImplementation)
{
    // A broker named by the setting is only connected to, never started.
    setenv("LINEHEROES_BROKER", "127.0.0.1:9", 1);
    EXPECT_NE(dynamic_cast<BrokerGameNetwork*>(GameNetworkSetup::makeNetwork("").get()), nullptr);
    EXPECT_NE(dynamic_cast<BrokerGameNetwork*>(GameNetworkSetup::makeNetwork("broker").get()), nullptr);
    EXPECT_NE(dynamic_cast<FakeGameNetwork*>(GameNetworkSetup::makeNetwork("fake").get()), nullptr);
    EXPECT_NE(dynamic_cast<NoGameNetwork*>(GameNetworkSetup::makeNetwork("none").get()), nullptr);
    unsetenv("LINEHEROES_BROKER");
}

} // namespace

namespace {

// A name the game does not know is not taken for the broker: online play is off, and the
// reason names the value and the names it knows.
std::vector<std::string> s_networkLogLines;

TEST(GameNetworkSetup, AnUnknownNetworkNameIsSaidAndGivesNoNetwork)
{
    // Every log line is collected, so the reason each unknown name gives can be looked for in what
    // was logged.
    engine::setLogSink([](const char* line) { s_networkLogLines.push_back(line); });
    // Each pair is a name and how the reason must show it: the control byte in the third name
    // appears as '?'.
    const std::pair<std::string, std::string> names[] = {
        {"bogus", "bogus"}, {"nnoe", "nnoe"}, {std::string("a\x01") + "b", "a?b"}};
    for (const auto& [name, shown] : names) {
        std::unique_ptr<GameNetwork> network = GameNetworkSetup::makeNetwork(name);
        ASSERT_NE(dynamic_cast<NoGameNetwork*>(network.get()), nullptr) << name;
        EXPECT_FALSE(network->isAvailable());
        const std::string reason = network->unavailableReason();
        EXPECT_NE(reason.find("LINEHEROES_GAME_NETWORK='" + shown + "'"), std::string::npos) << reason;
        // The reason lists every network name the game knows.
        for (const char* known : {"broker", "none", "fake"})
            EXPECT_NE(reason.find(known), std::string::npos) << reason;
        ASSERT_FALSE(s_networkLogLines.empty());
        // The same reason is the last line logged, so it is seen without asking the network.
        EXPECT_NE(s_networkLogLines.back().find(reason), std::string::npos) << s_networkLogLines.back();
    }
    engine::setLogSink(nullptr);
    // Choosing none on purpose is not an error: its reason is empty, unlike the unknown names
    // above.
    EXPECT_EQ(GameNetworkSetup::makeNetwork("none")->unavailableReason(), "");
}

} // namespace
