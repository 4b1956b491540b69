/*
 * Judges reachability from the interface list alone: listInterfaces copies each getifaddrs entry
 * into an InterfaceState, and isReachable looks for one that is up, running, not loopback and has
 * an IPv4 or IPv6 address.
 */
#include "engine/platform/Reachability.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

namespace engine {

bool Reachability::isReachable(const std::vector<InterfaceState>& interfaces)
{
    const unsigned int needed = IFF_UP | IFF_RUNNING;
    for (const InterfaceState& i : interfaces) {
        // Both IFF_UP and IFF_RUNNING must be set; an interface with only one of them is skipped.
        if ((i.flags & needed) != needed || (i.flags & IFF_LOOPBACK))
            continue;
        if (i.family == AF_INET || i.family == AF_INET6)
            return true;
    }
    return false;
}

bool Reachability::listInterfaces(std::vector<InterfaceState>* out)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        InterfaceState s;
        s.name = a->ifa_name ? a->ifa_name : "";
        s.flags = a->ifa_flags;
        s.family = a->ifa_addr ? a->ifa_addr->sa_family : 0;
        // Appends to whatever out already holds, without clearing it first.
        out->push_back(s);
    }
    freeifaddrs(list);
    return true;
}

} // namespace engine
