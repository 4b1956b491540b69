#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

// Counts the broker's open connections, in all and per network (see addressPrefix), and apart
// those that have not signed in yet: they have a smaller share of the places, so a flood of
// connections that never sign in cannot keep players out.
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
        RefuseNetwork,   // that network has all the places it may have
    };

    explicit Places(const Caps& caps) : _caps(caps) {}

    Verdict check(const std::string& network) const;
    // A new connection (not signed in).
    void add(const std::string& network);
    // Checks, and adds the connection when there is room (the verdict is Take), at once.
    Verdict checkAndAdd(const std::string& network);
    // It signed in: it leaves the unsigned share.
    void signedIn(const std::string& network);
    void remove(const std::string& network, bool wasSignedIn);

    size_t total() const;
    size_t unsignedTotal() const;

private:
    struct Count
    {
        size_t all = 0;
        size_t notSignedIn = 0;
    };

    Verdict checkLocked(const std::string& network) const;
    void addLocked(const std::string& network);

    Caps _caps;
    mutable std::mutex _mutex;
    size_t _total = 0;
    size_t _unsigned = 0;
    std::unordered_map<std::string, Count> _byNetwork;
};
