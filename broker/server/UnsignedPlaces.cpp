#include "broker/server/UnsignedPlaces.h"

#include <algorithm>

namespace {

// Said nothing yet (0), signing in (1), or proven and staying (-1).
int standing(const Member& m)
{
    switch (m.signIn.stage()) {
    case SignInStage::None:
        return 0;
    case SignInStage::Challenged:
        return 1;
    default:
        return -1;
    }
}

} // namespace

void UnsignedPlaces::add(const Member& m, const std::vector<NetworkPrefix>& networks, const std::string& address)
{
    Entry& e = _entries[m.serial];
    if (e.member)
        return;
    e.member = &m;
    std::vector<NetworkPrefix> counted;
    NetworkPrefix host;
    if (!networks.empty() && hostPrefix(address, &host))
        counted.push_back(host);
    counted.insert(counted.end(), networks.begin(), networks.end());
    if (!networks.empty()) {
        NetworkPrefix provider;
        if (providerPrefix(networks.back(), &provider))
            counted.push_back(provider);
    }
    for (auto network = counted.rbegin(); network != counted.rend(); ++network) {
        Network& n = _networks[network->text];
        n.scale = std::max<size_t>(1, network->scale);
        n.serials.insert(m.serial);
        e.networks.push_back(&n);
        e.names.push_back(network->text);
    }
}

void UnsignedPlaces::remove(uint64_t serial)
{
    auto e = _entries.find(serial);
    if (e == _entries.end())
        return;
    for (const std::string& name : e->second.names) {
        auto n = _networks.find(name);
        if (n == _networks.end())
            continue;
        n->second.serials.erase(serial);
        if (n->second.serials.empty())
            _networks.erase(n);
    }
    _entries.erase(e);
}

void UnsignedPlaces::challenged(uint64_t serial)
{
    auto e = _entries.find(serial);
    if (e != _entries.end())
        e->second.holdsNetworkPlace = false;
}

void UnsignedPlaces::proven(uint64_t serial)
{
    auto e = _entries.find(serial);
    if (e != _entries.end())
        e->second.holdsNetworkPlace = true;
}

size_t UnsignedPlaces::count(const std::string& network) const
{
    auto n = _networks.find(network);
    return n == _networks.end() ? 0 : n->second.serials.size();
}

bool UnsignedPlaces::goesBefore(const Entry& a, const Entry& b)
{
    // The widest networks by how many they hold: an IPv4 /16 and an IPv6 /32 are both what one
    // provider may hand out, whatever the bounds of their narrower networks.
    if (!a.networks.empty() && !b.networks.empty()) {
        const size_t heldA = a.networks.front()->serials.size();
        const size_t heldB = b.networks.front()->serials.size();
        if (heldA != heldB)
            return heldA > heldB;
    }
    // Within: the share of its places a network holds, what it counts over its scale; only
    // between addresses of one kind, whose narrower networks match.
    const size_t levels = a.networks.size() == b.networks.size() ? a.networks.size() : 0;
    for (size_t i = 1; i < levels; ++i) {
        const Network& na = *a.networks[i];
        const Network& nb = *b.networks[i];
        const size_t heldA = na.serials.size() * nb.scale;
        const size_t heldB = nb.serials.size() * na.scale;
        if (heldA != heldB)
            return heldA > heldB;
    }
    const int standingA = standing(*a.member);
    const int standingB = standing(*b.member);
    if (standingA != standingB)
        return standingA < standingB;
    return a.member->serial < b.member->serial;
}

uint64_t UnsignedPlaces::toGiveWay(const NetworkPrefix* within) const
{
    const Entry* chosen = nullptr;
    const auto consider = [&](const Entry& e) {
        // Within a network, only one holding a place of it frees one: a silent connection (one
        // signing in holds none, one being stored stays).
        const int s = standing(*e.member);
        const bool may = within ? s == 0 && e.holdsNetworkPlace : s >= 0;
        if (may && (!chosen || goesBefore(e, *chosen)))
            chosen = &e;
    };
    if (!within) {
        for (const auto& entry : _entries)
            consider(entry.second);
    } else if (auto n = _networks.find(within->text); n != _networks.end()) {
        for (uint64_t serial : n->second.serials)
            consider(_entries.at(serial));
    }
    return chosen ? chosen->member->serial : 0;
}
