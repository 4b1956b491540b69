/*
 * Checks how a client address is reduced to the networks it is counted under, and how Places and
 * NewPlayerLimit bound what one network may take. addressPrefix gives the /24 of an IPv4 address,
 * also when written IPv4-mapped, and the /64 of an IPv6 one, and it returns anything unparseable
 * unchanged. addressPrefixes adds wider networks, each weighted by how many single-network shares
 * it may hold.
 */
#include <gtest/gtest.h>

#include "broker/server/AddressPrefix.h"
#include "broker/server/NewPlayerLimit.h"
#include "broker/server/Places.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

TEST(AddressPrefix, IPv4CountsBy24AndIPv6By64)
{
    struct Case
    {
        const char* address;
        const char* network;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.0/24"},
        {"127.0.0.254", "127.0.0.0/24"},
        {"127.0.1.1", "127.0.1.0/24"},
        {"203.0.113.77", "203.0.113.0/24"},
        {"::ffff:203.0.113.9", "203.0.113.0/24"},
        {"::1", "::/64"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::5", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::5", "2001:db8:1:3::/64"},
        {"not an address", "not an address"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(addressPrefix(c.address), c.network) << c.address;
}

TEST(AddressPrefix, AnAddressLiesInNestedNetworksEachWiderOneHoldingMore)
{
    struct Case
    {
        const char* address;
        std::vector<NetworkPrefix> networks;
    };
    // The weights: an IPv4 /16 holds 4 shares, an IPv6 /56 holds 2 and a /48 holds 4, while an
    // unparseable name is a single network of weight 1.
    const Case cases[] = {
        {"203.0.113.77", {{"203.0.113.0/24", 1}, {"203.0.0.0/16", 4}}},
        {"::ffff:203.0.113.9", {{"203.0.113.0/24", 1}, {"203.0.0.0/16", 4}}},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd",
         {{"2001:db8:1:2::/64", 1}, {"2001:db8:1::/56", 2}, {"2001:db8:1::/48", 4}}},
        {"2001:db8:1:2ff::1", {{"2001:db8:1:2ff::/64", 1}, {"2001:db8:1:200::/56", 2}, {"2001:db8:1::/48", 4}}},
        {"local", {{"local", 1}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(addressPrefixes(c.address), c.networks) << c.address;
}

// The networks of a made-up address: a single one named `name`.
std::vector<NetworkPrefix> only(const char* name)
{
    return {{name, 1}};
}

TEST(Places, OneNetworkOfAnyShapeHoldsABoundedShare)
{
    struct Case
    {
        const char* what;
        std::string (*address)(int i);
        int taken;
    };
    const Case cases[] = {
        {"IPv4 /24s of one /16", [](int i) { return "10.1." + std::to_string(i) + ".1"; }, 8},
        {"IPv6 /64s of one /56", [](int i) { return "2001:db8:1:" + std::to_string(i) + "::1"; }, 4},
        {"IPv6 /56s of one /48", [](int i) { return "2001:db8:1:" + std::to_string(i * 100) + "::1"; }, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The totals of 1000 never bind, so each count is the bound of 2 times the weight of the
        // wider network all the addresses share. The /16 gives 2 times 4 = 8. The decimal strings
        // 0 to 49 are all hex groups below 0x100, so they lie in one /56, which gives 2 times 2 =
        // 4. The groups 0, 100, 200 and on are separate /56s of one /48, which gives 2 times 4 =
        // 8.
        Places places(Places::Caps{1000, 2, 1000, 2});
        int taken = 0;
        for (int i = 0; i < 50; ++i) {
            if (places.checkAndAdd(addressPrefixes(c.address(i))) == Places::Verdict::Take)
                ++taken;
        }
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(places.total(), static_cast<size_t>(c.taken));
        // Another network altogether still finds room, and a place given back is found again.
        EXPECT_EQ(places.check(addressPrefixes("192.0.2.1")), Places::Verdict::Take);
        // Freeing the place of address 0 lets address 49, which was refused above, in again.
        places.remove(addressPrefixes(c.address(0)), false);
        EXPECT_EQ(places.check(addressPrefixes(c.address(49))), Places::Verdict::Take);
    }
}

TEST(NewPlayerLimit, TheNetworksOfOneCustomerStartOnlyABoundedNumberOfIds)
{
    NewPlayerLimit limit(2, 3600);
    int started = 0;
    // Every /64 of one /48 once, and the /56s among them: the /48 holds four times a /64's share.
    for (int i = 0; i < 300; ++i) {
        char address[64];
        // %x makes i a hex group: 0 to 0xff lie in one /56 and 0x100 to 0x12b in a second. Each
        // /56 of weight 2 starts 2 times 2 = 4 ids, and together they reach the /48's bound of 2
        // times 4 = 8.
        std::snprintf(address, sizeof(address), "2001:db8:7:%x::1", i);
        if (limit.take(addressPrefixes(address), 0))
            ++started;
    }
    EXPECT_EQ(started, 8);
    EXPECT_TRUE(limit.take(addressPrefixes("2001:db8:8::1"), 0)) << "another /48";
    // At time 3600, an hour after the first takes, the same full /48 may start an id again.
    EXPECT_TRUE(limit.take(addressPrefixes("2001:db8:7::1"), 3600)) << "an hour later";
}

TEST(Places, UnsignedConnectionsHaveASmallerShareAndEachNetworkItsOwnBound)
{
    // Four places in all; two unsigned ones from a fill both a's unsigned bound and the whole
    // unsigned share, so a waits for one of its own network and b for any place.
    Places places(Places::Caps{4, 3, 2, 2});
    EXPECT_EQ(places.check(only("a")), Places::Verdict::Take);
    places.add(only("a"));
    places.add(only("a"));
    EXPECT_EQ(places.check(only("a")), Places::Verdict::TakeIfOneOfItsNetworkGoes) << "two unsigned from a";
    EXPECT_EQ(places.check(only("b")), Places::Verdict::TakeIfOneGoes) << "the unsigned share is full";
    places.signedIn(only("a"));
    EXPECT_EQ(places.check(only("b")), Places::Verdict::Take);
    places.add(only("a"));
    EXPECT_EQ(places.check(only("a")), Places::Verdict::TakeIfOneOfItsNetworkGoes) << "three from a, one unsigned";
    places.signedIn(only("a"));
    places.add(only("b"));
    EXPECT_EQ(places.total(), 4u);
    EXPECT_EQ(places.check(only("c")), Places::Verdict::TakeIfOneGoes) << "every place is taken";
    places.remove(only("b"), false);
    // Removing unsigned b and signed-in a leaves 2 of the 4 places taken, one of them still
    // unsigned.
    places.remove(only("a"), true);
    EXPECT_EQ(places.total(), 2u);
    EXPECT_EQ(places.unsignedTotal(), 1u);
    EXPECT_EQ(places.check(only("a")), Places::Verdict::Take);
}

} // namespace
