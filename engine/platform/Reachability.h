#pragma once

#include <string>
#include <vector>

namespace engine {

// One network interface address as the system lists it.
struct InterfaceState
{
    std::string name;
    unsigned int flags = 0; // IFF_* bits
    int family = 0;         // AF_INET, AF_INET6, or 0 without an address
};

// Whether the network is likely reachable, judged from the interfaces alone: no request is
// ever sent to any host.
class Reachability
{
public:
    // True when an interface other than loopback is up and running with an IP address.
    static bool isReachable(const std::vector<InterfaceState>& interfaces);

    // Lists the interfaces; false when the system cannot list them.
    static bool listInterfaces(std::vector<InterfaceState>* out);
};

} // namespace engine
