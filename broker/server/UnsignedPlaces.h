#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "broker/server/AddressPrefix.h"
#include "broker/server/Member.h"

// The connections that have not signed in yet, by the networks they come from, and which of them
// gives way when a newcomer needs a place. When one of the newcomer's networks is full, one of
// the connections holding a place of it goes: one that has said nothing (a connection that has
// its challenge holds no such place until it answers), the oldest first. When the places of all
// run out, the one to go is in the networks that hold the most of them: the widest first (an
// IPv4 /16, or the IPv6 /32 a provider's customers share, counted here alone), then, for
// addresses of one kind, the narrower ones within it by the share of their places they hold,
// down to an IPv4 address (hostPrefix); so a flood from some networks, or from a few addresses
// of a player's own, pushes out its own connections and not a player that holds few. Among equals, one that has said nothing goes before one signing in, and the
// oldest first. One whose key is being stored has proven itself and stays. The loop's alone.
class UnsignedPlaces
{
public:
    // A new connection from `address`; `m` outlives its entry (it is removed before the member
    // goes).
    void add(const Member& m, const std::vector<NetworkPrefix>& networks, const std::string& address = "");
    // It signed in, or went.
    void remove(uint64_t serial);
    // It has its challenge, and holds no place of its networks until it answers; it answered.
    void challenged(uint64_t serial);
    void proven(uint64_t serial);

    // The serial of the connection to give way: among those holding a place of `within`, or
    // of the places of all when null. 0 when none may go.
    uint64_t toGiveWay(const NetworkPrefix* within = nullptr) const;

    size_t size() const { return _entries.size(); }
    // Connections not signed in from the network (by its text).
    size_t count(const std::string& network) const;

private:
    struct Network
    {
        size_t scale = 1;
        std::set<uint64_t> serials; // by age
    };
    struct Entry
    {
        const Member* member = nullptr;
        std::vector<Network*> networks; // widest first
        std::vector<std::string> names;
        bool holdsNetworkPlace = true; // false while it has a challenge to answer
    };

    // Whether `a` should go before `b`.
    static bool goesBefore(const Entry& a, const Entry& b);

    std::unordered_map<std::string, Network> _networks; // its values stay where they are
    std::map<uint64_t, Entry> _entries;                 // by serial: by age
};
