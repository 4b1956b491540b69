/*
 * Every public method takes the mutex and then calls a Locked helper. The helpers never lock, so
 * they must not call the public methods: std::mutex is not recursive. A connection is added
 * unsigned, may be challenged (it leaves its networks' counts but keeps its totals), proven (it
 * rejoins them), signed in (it leaves the unsigned counts), and finally removed. Each network
 * keeps two counts, all and notSignedIn, beside the two totals.
 */
#include "broker/server/Places.h"

Places::Verdict Places::check(const std::vector<NetworkPrefix>& networks, size_t* full) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return checkLocked(networks, full);
}

Places::Verdict Places::checkAndAdd(const std::vector<NetworkPrefix>& networks, size_t* full)
{
    std::lock_guard<std::mutex> lock(_mutex);
    const Verdict verdict = checkLocked(networks, full);
    if (verdict == Verdict::Take)
        addLocked(networks);
    return verdict;
}

void Places::add(const std::vector<NetworkPrefix>& networks)
{
    std::lock_guard<std::mutex> lock(_mutex);
    addLocked(networks);
}

size_t Places::total() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _total;
}

size_t Places::unsignedTotal() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _unsigned;
}

Places::Verdict Places::checkNetworksLocked(const std::vector<NetworkPrefix>& networks, size_t* full) const
{
    // Narrowest first: the first full one lies within every other that is.
    for (size_t i = 0; i < networks.size(); ++i) {
        // The networks are taken narrowest first, so full names the narrowest full one.
        if (!networkFull(networks[i]))
            continue;
        if (full)
            *full = i;
        // The entry is always there: networkFull is true only for networks it found.
        auto it = _byNetwork.find(networks[i].text);
        // A full network holding unsigned connections can free a place by dropping one; one whose
        // places are all signed in cannot.
        return it->second.notSignedIn > 0 ? Verdict::TakeIfOneOfItsNetworkGoes : Verdict::RefuseNetwork;
    }
    return Verdict::Take;
}

Places::Verdict Places::checkLocked(const std::vector<NetworkPrefix>& networks, size_t* full) const
{
    const Verdict verdict = checkNetworksLocked(networks, full);
    if (verdict != Verdict::Take)
        return verdict;
    // A network verdict comes before the totals, so a full network is reported as such even when
    // the totals are full too.
    if (_total >= _caps.total || _unsigned >= _caps.unsignedTotal)
        return Verdict::TakeIfOneGoes;
    return Verdict::Take;
}

void Places::addToNetworksLocked(const std::vector<NetworkPrefix>& networks)
{
    for (const NetworkPrefix& network : networks) {
        // operator[] makes the entry for a network's first connection.
        Count& c = _byNetwork[network.text];
        ++c.all;
        ++c.notSignedIn;
    }
}

void Places::addLocked(const std::vector<NetworkPrefix>& networks)
{
    addToNetworksLocked(networks);
    ++_total;
    ++_unsigned;
}

void Places::challenged(const std::vector<NetworkPrefix>& networks)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // Passing false lowers notSignedIn as well as all; _total and _unsigned are left alone.
    removeFromNetworksLocked(networks, false);
}

Places::Verdict Places::proven(const std::vector<NetworkPrefix>& networks, size_t* full)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // Only the networks are checked: the connection never gave up its place in the totals.
    const Verdict verdict = checkNetworksLocked(networks, full);
    if (verdict == Verdict::Take)
        addToNetworksLocked(networks);
    return verdict;
}

void Places::signedIn(const std::vector<NetworkPrefix>& networks)
{
    std::lock_guard<std::mutex> lock(_mutex);
    bool counted = false;
    for (const NetworkPrefix& network : networks) {
        auto it = _byNetwork.find(network.text);
        // _unsigned falls only when some network still counted the connection as unsigned; with no
        // networks, nothing changes.
        if (it == _byNetwork.end() || it->second.notSignedIn == 0)
            continue;
        --it->second.notSignedIn;
        counted = true;
    }
    if (counted && _unsigned > 0)
        --_unsigned;
}

void Places::remove(const std::vector<NetworkPrefix>& networks, bool wasSignedIn, bool wasChallenged)
{
    std::lock_guard<std::mutex> lock(_mutex);
    removeLocked(networks, wasSignedIn, wasChallenged);
}

bool Places::removeFromNetworksLocked(const std::vector<NetworkPrefix>& networks, bool wasSignedIn)
{
    bool counted = false;
    for (const NetworkPrefix& network : networks) {
        auto it = _byNetwork.find(network.text);
        if (it == _byNetwork.end())
            continue;
        counted = true;
        // A signed-in connection was already taken out of notSignedIn by signedIn.
        if (!wasSignedIn && it->second.notSignedIn > 0)
            --it->second.notSignedIn;
        if (it->second.all > 0)
            --it->second.all;
        // An entry goes once all reaches 0, and networkFull reads a missing one as empty.
        if (it->second.all == 0)
            _byNetwork.erase(it);
    }
    return counted;
}

void Places::removeLocked(const std::vector<NetworkPrefix>& networks, bool wasSignedIn, bool wasChallenged)
{
    // It held no network place, so only the totals fall.
    if (wasChallenged) {
        // Counted in the shares of all only.
        if (_unsigned > 0)
            --_unsigned;
        if (_total > 0)
            --_total;
        return;
    }
    // When none of its networks has an entry, the totals are left as they are.
    if (!removeFromNetworksLocked(networks, wasSignedIn))
        return;
    if (!wasSignedIn && _unsigned > 0)
        --_unsigned;
    if (_total > 0)
        --_total;
}

bool Places::networkFull(const NetworkPrefix& network) const
{
    auto it = _byNetwork.find(network.text);
    // With perNetwork 32, unsignedPerNetwork 8 and a scale of 4, the network is full at 128
    // connections or at 32 unsigned ones.
    return it != _byNetwork.end() && (it->second.all >= _caps.perNetwork * network.scale ||
                                      it->second.notSignedIn >= _caps.unsignedPerNetwork * network.scale);
}
