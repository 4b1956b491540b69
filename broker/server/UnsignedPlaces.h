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
// gives way when a newcomer needs a place. The one to go is in the networks that hold the most of
// their share of such places (the widest network first, then the narrower ones within it), so a
// flood from some networks pushes out its own connections and not a player from a network that
// holds few; among equals, one that has said nothing goes before one signing in, and the oldest
// first. One whose key is being stored has proven itself and stays. The loop's alone.
class UnsignedPlaces
{
public:
    // A new connection; `m` outlives its entry (it is removed before the member goes).
    void add(const Member& m, const std::vector<NetworkPrefix>& networks);
    // It signed in, or went.
    void remove(uint64_t serial);

    // The serial of the connection to give way: among those in `within` (any of them when
    // null). 0 when none may go.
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
    };

    // Whether `a` should go before `b`.
    static bool goesBefore(const Entry& a, const Entry& b);

    std::unordered_map<std::string, Network> _networks; // its values stay where they are
    std::map<uint64_t, Entry> _entries;                 // by serial: by age
};
