/*
 * Counts new ids per network prefix in a sliding window, with one deque of stamps per network,
 * oldest first. Stamps older than the window are trimmed on each take, and networks left empty are
 * dropped now and then.
 */
#include "broker/server/NewPlayerLimit.h"

bool NewPlayerLimit::take(const std::vector<NetworkPrefix>& networks, double now)
{
    // A full sweep runs at most once per sixteenth of the window (225 s with 3600); in between
    // only the asked networks are trimmed.
    if (now - _forgotAt > _windowSeconds / 16) {
        forgetOld(now);
        _forgotAt = now;
    }
    for (const NetworkPrefix& network : networks) {
        auto found = _byNetwork.find(network.text);
        if (found == _byNetwork.end())
            continue;
        forgetOld(found->second, now);
        // The bound grows with the scale: with 20 per window and a scale of 4, the network takes
        // 80.
        if (found->second.size() >= _perWindow * network.scale)
            return false;
    }
    // Counted only after every network has passed, so a refusal leaves all of them as they were.
    for (const NetworkPrefix& network : networks)
        _byNetwork[network.text].push_back(now);
    return true;
}

void NewPlayerLimit::forgetOld(std::deque<double>& times, double now) const
{
    while (!times.empty() && now - times.front() >= _windowSeconds)
        times.pop_front();
}

void NewPlayerLimit::forgetOld(double now)
{
    for (auto it = _byNetwork.begin(); it != _byNetwork.end();) {
        forgetOld(it->second, now);
        if (it->second.empty())
            it = _byNetwork.erase(it);
        else
            ++it;
    }
}
