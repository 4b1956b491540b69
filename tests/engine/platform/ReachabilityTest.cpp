/*
 * Checks the reachability rule on a table of interface states, each a name, flag bits and an
 * address family. Only a non-loopback interface that is both up and running and carries an IPv4 or
 * IPv6 address makes the machine reachable. It also checks that listInterfaces can read the
 * machine's own interfaces.
 */
#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/socket.h>

#include "engine/platform/Reachability.h"

using engine::InterfaceState;
using engine::Reachability;

namespace {

// Both bits are needed: the table shows that either one alone does not count.
const unsigned kUpRunning = IFF_UP | IFF_RUNNING;

TEST(Reachability, JudgedFromInterfaceFlagsAndAddresses)
{
    struct Case
    {
        std::vector<InterfaceState> interfaces;
        bool reachable;
    };
    const Case cases[] = {
        {{}, false},
        {{{"lo", kUpRunning | IFF_LOOPBACK, AF_INET}}, false},
        {{{"eth0", kUpRunning, AF_INET}}, true},
        {{{"wlan0", kUpRunning, AF_INET6}}, true},
        {{{"eth0", IFF_UP, AF_INET}}, false},        // cable out: up but not running
        {{{"eth0", IFF_RUNNING, AF_INET}}, false},   // administratively down
        {{{"eth0", kUpRunning, AF_PACKET}}, false},  // link only, no IP address
        {{{"eth0", kUpRunning, 0}}, false},
        {{{"lo", kUpRunning | IFF_LOOPBACK, AF_INET}, {"eth0", kUpRunning, AF_INET}}, true},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(Reachability::isReachable(cases[i].interfaces), cases[i].reachable) << "case " << i;
}

TEST(Reachability, ListsTheMachinesInterfaces)
{
    std::vector<InterfaceState> list;
    ASSERT_TRUE(Reachability::listInterfaces(&list));
    bool loopback = false;
    for (const InterfaceState& s : list)
        loopback = loopback || (s.flags & IFF_LOOPBACK);
    // A loopback interface is expected on any machine, so its absence points to an incomplete
    // listing.
    EXPECT_TRUE(loopback);
}

} // namespace
