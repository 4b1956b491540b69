#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "broker/server/AddressPrefix.h"
#include "broker/server/Places.h"
#include "broker/server/UnsignedPlaces.h"

namespace {

// Silent connections fill a wide network from a few narrow ones; a newcomer from another narrow
// one of it finds that network full, and one of the silent ones gives way, never a neighbour
// that holds few.
struct LockoutCase
{
    const char* what;
    std::vector<std::string> silent; // each address once per place it takes
    const char* neighbour;           // connected before the silent ones, from a quiet network
    const char* newcomer;
    size_t full; // the network of the newcomer found full: narrowest first
};

// The addresses taken in turn until `places` connections are made.
std::vector<std::string> inTurn(const std::vector<std::string>& addresses, size_t places)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < places; ++i)
        out.push_back(addresses[i % addresses.size()]);
    return out;
}

TEST(UnsignedPlaces, ANewcomerToANetworkFullOfSilentConnectionsTakesThePlaceOfOneOfThem)
{
    // With the neighbour, the silent ones take every place their wide network has for
    // connections not signed in (8 for a /24 or /64, 16 for a /56, 32 for a /16 or /48).
    const LockoutCase cases[] = {
        {"IPv4: four /24s fill their /16", inTurn({"10.1.1.1", "10.1.2.1", "10.1.3.1", "10.1.4.1"}, 31), "10.1.8.1",
         "10.1.9.1", 1},
        {"IPv6: two /64s fill their /56", inTurn({"2001:db8:1:1::1", "2001:db8:1:2::1"}, 15), "2001:db8:1:7::1",
         "2001:db8:1:9::1", 1},
        {"IPv6: four /64s fill their /48",
         inTurn({"2001:db8:1:100::1", "2001:db8:1:200::1", "2001:db8:1:300::1", "2001:db8:1:400::1"}, 31),
         "2001:db8:1:700::1", "2001:db8:1:900::1", 2},
        {"IPv4: one /24 full", inTurn({"10.2.2.1"}, 8), "10.2.3.1", "10.2.2.9", 0},
    };
    for (const LockoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        Places places(Places::Caps{1000, 32, 1000, 8});
        UnsignedPlaces waiting;
        std::deque<Member> members;
        std::vector<std::vector<NetworkPrefix>> networksOf;
        const auto connect = [&](const std::string& address) {
            const std::vector<NetworkPrefix> networks = addressPrefixes(address);
            ASSERT_EQ(places.checkAndAdd(networks), Places::Verdict::Take) << address;
            members.emplace_back();
            members.back().serial = members.size();
            networksOf.push_back(networks);
            waiting.add(members.back(), networks);
        };
        ASSERT_NO_FATAL_FAILURE(connect(c.neighbour));
        for (const std::string& address : c.silent)
            ASSERT_NO_FATAL_FAILURE(connect(address));

        const std::vector<NetworkPrefix> newcomer = addressPrefixes(c.newcomer);
        size_t full = 99;
        ASSERT_EQ(places.checkAndAdd(newcomer, &full), Places::Verdict::TakeIfOneOfItsNetworkGoes);
        ASSERT_EQ(full, c.full);
        const uint64_t going = waiting.toGiveWay(&newcomer[full]);
        ASSERT_GT(going, 1u) << "a silent one goes, not the neighbour who came first";
        EXPECT_EQ(going, 2u) << "the oldest of them";
        places.remove(networksOf[going - 1], false);
        waiting.remove(going);
        EXPECT_EQ(places.checkAndAdd(newcomer), Places::Verdict::Take);
    }
}

TEST(UnsignedPlaces, ANetworkWhosePlacesAreAllHeldBySignedInPlayersIsRefused)
{
    Places places(Places::Caps{1000, 2, 1000, 8});
    const std::vector<NetworkPrefix> network = addressPrefixes("10.3.3.1");
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(places.checkAndAdd(network), Places::Verdict::Take);
    }
    places.signedIn(network);
    EXPECT_EQ(places.check(network), Places::Verdict::TakeIfOneOfItsNetworkGoes) << "one not signed in";
    places.signedIn(network);
    EXPECT_EQ(places.check(network), Places::Verdict::RefuseNetwork);
}

// One connection from each of `count` /48s of `provider` ("2001:db8:"), from its /48 `first` on.
std::vector<std::string> thinFlood(const std::string& provider, int first, int count)
{
    std::vector<std::string> addresses;
    char group[8];
    for (int i = 0; i < count; ++i) {
        std::snprintf(group, sizeof(group), "%x", first + i);
        addresses.push_back(provider + group + "::1");
    }
    return addresses;
}

// Every unsigned place is taken; whoever gives way is in the network that holds the most of
// them, at whatever level, and not the oldest anywhere.
struct FloodCase
{
    const char* what;
    const char* honest; // first to come
    std::vector<std::string> flood;
    std::string expected; // the address of the one to go
};

TEST(UnsignedPlaces, WhenPlacesRunOutTheNetworkHoldingMostGivesWayOldestFirstThere)
{
    const FloodCase cases[] = {
        {"IPv4: /24s of one /16", "10.9.0.1", {"10.1.1.1", "10.1.2.1", "10.1.3.1", "10.2.1.1"}, "10.1.1.1"},
        {"IPv4: the /24 holding most within the /16 holding most", "10.9.0.1",
         {"10.1.1.1", "10.1.2.1", "10.1.2.2", "10.2.1.1", "10.2.1.2"}, "10.1.2.1"},
        {"IPv4: a neighbour in a quiet /24 of the flood's /16", "10.1.9.1",
         {"10.1.1.1", "10.1.1.2", "10.1.1.3", "10.2.1.1"}, "10.1.1.1"},
        // Down to the address: neighbours with a few addresses of the player's own /24.
        {"IPv4: a few addresses of the player's own /24", "10.1.1.9", {"10.1.1.1", "10.1.1.2", "10.1.1.2"},
         "10.1.1.2"},
        {"IPv4 mapped into IPv6: the same", "::ffff:10.1.1.9", {"::ffff:10.1.1.1", "::ffff:10.1.1.2", "::ffff:10.1.1.2"},
         "::ffff:10.1.1.2"},
        {"IPv6: /64s of one /48", "2001:db8:9::1", {"2001:db8:1:1::1", "2001:db8:1:2::1", "2001:db8:2::1"},
         "2001:db8:1:1::1"},
        {"IPv6: the /56 holding most within the /48", "2001:db8:9::1",
         {"2001:db8:1:100::1", "2001:db8:1:200::1", "2001:db8:1:201::1", "2001:db8:2::1"}, "2001:db8:1:200::1"},
        // A thin flood, one connection from each of many /48s: their provider's /32 holds them all.
        {"IPv6: 256 /48s of one /32, a player of a quiet IPv4 /16", "10.9.0.1", thinFlood("2001:db8:", 0, 256),
         "2001:db8:0::1"},
        {"IPv6: 256 /48s of one /32, a player of another /32", "2001:db9:5::1", thinFlood("2001:db8:", 0, 256),
         "2001:db8:0::1"},
        {"IPv6: 576 /48s inside one /38, a player of a quiet IPv4 /16", "10.9.0.1",
         thinFlood("2001:db8:", 0x400, 576), "2001:db8:400::1"},
    };
    for (const FloodCase& c : cases) {
        SCOPED_TRACE(c.what);
        UnsignedPlaces waiting;
        std::deque<Member> members;
        std::vector<std::string> addresses;
        const auto connect = [&](const std::string& address) {
            members.emplace_back();
            members.back().serial = members.size();
            addresses.push_back(address);
            waiting.add(members.back(), addressPrefixes(address), address);
        };
        connect(c.honest);
        for (const std::string& address : c.flood)
            connect(address);
        const uint64_t going = waiting.toGiveWay();
        ASSERT_GT(going, 0u);
        EXPECT_EQ(addresses[going - 1], c.expected);
    }
}

TEST(UnsignedPlaces, OnlyThoseNotSignedInAreCountedAndGone)
{
    UnsignedPlaces waiting;
    std::deque<Member> members(3);
    for (size_t i = 0; i < members.size(); ++i) {
        members[i].serial = i + 1;
        waiting.add(members[i], addressPrefixes("10.1.1." + std::to_string(i + 1)));
    }
    EXPECT_EQ(waiting.count("10.1.1.0/24"), 3u);
    EXPECT_EQ(waiting.count("10.1.0.0/16"), 3u);
    waiting.remove(1); // signed in
    EXPECT_EQ(waiting.count("10.1.1.0/24"), 2u);
    EXPECT_EQ(waiting.toGiveWay(), 2u);
    const NetworkPrefix elsewhere{"10.2.0.0/16", 4};
    EXPECT_EQ(waiting.toGiveWay(&elsewhere), 0u) << "nobody of that network to go";
    waiting.remove(2);
    waiting.remove(3);
    EXPECT_EQ(waiting.size(), 0u);
    EXPECT_EQ(waiting.count("10.1.0.0/16"), 0u);
    EXPECT_EQ(waiting.toGiveWay(), 0u);
}

} // namespace
