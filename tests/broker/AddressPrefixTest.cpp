#include <gtest/gtest.h>

#include "broker/server/AddressPrefix.h"
#include "broker/server/Places.h"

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

TEST(Places, UnsignedConnectionsHaveASmallerShareAndEachNetworkItsOwnBound)
{
    Places places(Places::Caps{4, 3, 2, 2});
    EXPECT_EQ(places.check("a"), Places::Verdict::Take);
    places.add("a");
    places.add("a");
    EXPECT_EQ(places.check("a"), Places::Verdict::RefuseNetwork) << "two unsigned from a";
    EXPECT_EQ(places.check("b"), Places::Verdict::TakeIfOneGoes) << "the unsigned share is full";
    places.signedIn("a");
    EXPECT_EQ(places.check("b"), Places::Verdict::Take);
    places.add("a");
    EXPECT_EQ(places.check("a"), Places::Verdict::RefuseNetwork) << "three from a in all";
    places.signedIn("a");
    places.add("b");
    EXPECT_EQ(places.total(), 4u);
    EXPECT_EQ(places.check("c"), Places::Verdict::TakeIfOneGoes) << "every place is taken";
    places.remove("b", false);
    places.remove("a", true);
    EXPECT_EQ(places.total(), 2u);
    EXPECT_EQ(places.unsignedTotal(), 1u);
    EXPECT_EQ(places.check("a"), Places::Verdict::Take);
}

} // namespace
