#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "broker/server/AddressPrefix.h"

// Counts the broker's open connections, in all and per network (each of the nested networks of
// addressPrefixes, a wider one holding its scale times the bound of the narrowest), and apart
// those that have not signed in yet: they have a smaller share of the places, so a flood of
// connections that never sign in cannot keep players out, and one network of any shape holds a
// bounded share.
class Places
{
public:
    struct Caps
    {
        size_t total = 1024;
        size_t perNetwork = 32;
        size_t unsignedTotal = 256;
        size_t unsignedPerNetwork = 8;
    };

    enum class Verdict
    {
        Take,            // there is room
        TakeIfOneGoes,   // full, or the unsigned share is: the oldest unsigned connection must go
        RefuseNetwork,   // one of its networks has all the places it may have
    };

    explicit Places(const Caps& caps) : _caps(caps) {}

    Verdict check(const std::vector<NetworkPrefix>& networks) const;
    // A new connection (not signed in).
    void add(const std::vector<NetworkPrefix>& networks);
    // Checks, and adds the connection when there is room (the verdict is Take), at once.
    Verdict checkAndAdd(const std::vector<NetworkPrefix>& networks);
    // It signed in: it leaves the unsigned share.
    void signedIn(const std::vector<NetworkPrefix>& networks);
    void remove(const std::vector<NetworkPrefix>& networks, bool wasSignedIn);

    size_t total() const;
    size_t unsignedTotal() const;

private:
    struct Count
    {
        size_t all = 0;
        size_t notSignedIn = 0;
    };

    Verdict checkLocked(const std::vector<NetworkPrefix>& networks) const;
    void addLocked(const std::vector<NetworkPrefix>& networks);

    bool networkFull(const NetworkPrefix& network) const;

    Caps _caps;
    mutable std::mutex _mutex;
    size_t _total = 0;
    size_t _unsigned = 0;
    std::unordered_map<std::string, Count> _byNetwork;
};
