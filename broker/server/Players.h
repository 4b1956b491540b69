#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "broker/server/AddressPrefix.h"
#include "broker/server/NewPlayerLimit.h"
#include "broker/server/PlayerAllowances.h"

// The players: who is signed in (by id, and by alias for the one question that names an alias),
// what each player and each network may still ask, and how many new ids each network may still
// start. What belongs to a player rather than to one of its connections lives here.
class Players
{
public:
    Players(const PlayerAllowances::Rates& rates, size_t newPlayersPerNetworkPerHour)
        : _allowances(rates), _newPlayers(newPlayersPerNetworkPerHour, 3600)
    {
    }

    // The connection `serial` is signed in as `id`, in place of any other.
    void signedIn(const std::string& id, const std::string& alias, uint64_t serial);
    // The connection went; true when it was the one signed in as `id`.
    bool signedOut(const std::string& id, const std::string& alias, uint64_t serial);
    // The connection signed in as `id`; 0 when none is.
    uint64_t serialOf(const std::string& id) const;
    // Of the others with exactly that alias, the one signed in longest (the oldest connection);
    // 0 when none is.
    uint64_t withAlias(const std::string& alias, uint64_t asker) const;

    PlayerAllowances& allowances() { return _allowances; }
    // Whether the networks may start one more new id now; counts it when so.
    bool mayStartNew(const std::vector<NetworkPrefix>& networks, double now) { return _newPlayers.take(networks, now); }
    // Forgets what has refilled (at most every few seconds).
    void forgetIdle(double now);

private:
    std::unordered_map<std::string, uint64_t> _byId;
    std::map<std::string, std::set<uint64_t>> _byAlias; // serials by age
    PlayerAllowances _allowances;
    NewPlayerLimit _newPlayers;
    double _forgotAt = 0;
};
