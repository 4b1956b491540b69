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
        TakeIfOneGoes,   // full, or the unsigned share is: an unsigned connection must go
        // One of its networks is full, and holds connections that have not signed in: one of
        // them must go (silent connections cannot lock their neighbours out).
        TakeIfOneOfItsNetworkGoes,
        RefuseNetwork,   // one of its networks has all the places it may have, signed in
    };

    explicit Places(const Caps& caps) : _caps(caps) {}

    // With TakeIfOneOfItsNetworkGoes, `full` is the index in `networks` of the narrowest one
    // that is full: a connection of it that goes frees a place in every network that is.
    Verdict check(const std::vector<NetworkPrefix>& networks, size_t* full = nullptr) const;
    // A new connection (not signed in).
    void add(const std::vector<NetworkPrefix>& networks);
    // Checks, and adds the connection when there is room (the verdict is Take), at once.
    Verdict checkAndAdd(const std::vector<NetworkPrefix>& networks, size_t* full = nullptr);
    // It said hello and has its challenge: until it answers it holds no place of its networks,
    // only one of the unsigned share of all (where the networks holding most give way first), so
    // neighbours saying hello cannot push out a player while it proves its key.
    void challenged(const std::vector<NetworkPrefix>& networks);
    // It answered its challenge: it takes a place of its networks again when they have one
    // (Take); otherwise the verdict says whether one of them must go first or none may.
    Verdict proven(const std::vector<NetworkPrefix>& networks, size_t* full = nullptr);
    // It signed in: it leaves the unsigned share.
    void signedIn(const std::vector<NetworkPrefix>& networks);
    // A connection goes; `wasChallenged`: it had its challenge and not yet answered it, so it held
    // no place of its networks.
    void remove(const std::vector<NetworkPrefix>& networks, bool wasSignedIn, bool wasChallenged = false);

    size_t total() const;
    size_t unsignedTotal() const;

private:
    struct Count
    {
        size_t all = 0;
        size_t notSignedIn = 0;
    };

    Verdict checkLocked(const std::vector<NetworkPrefix>& networks, size_t* full) const;
    // Whether one of the networks is full: the verdict for it (Take when none is).
    Verdict checkNetworksLocked(const std::vector<NetworkPrefix>& networks, size_t* full) const;
    void addLocked(const std::vector<NetworkPrefix>& networks);
    void addToNetworksLocked(const std::vector<NetworkPrefix>& networks);
    void removeLocked(const std::vector<NetworkPrefix>& networks, bool wasSignedIn, bool wasChallenged);
    // Its networks count one connection less; false when none of them counted it.
    bool removeFromNetworksLocked(const std::vector<NetworkPrefix>& networks, bool wasSignedIn);

    bool networkFull(const NetworkPrefix& network) const;

    Caps _caps;
    mutable std::mutex _mutex;
    size_t _total = 0;
    size_t _unsigned = 0;
    std::unordered_map<std::string, Count> _byNetwork;
};
