#include "broker/server/NewPlayerLimit.h"

bool NewPlayerLimit::take(const std::string& network, double now)
{
    if (now - _forgotAt > _windowSeconds / 16) {
        forgetOld(now);
        _forgotAt = now;
    }
    std::deque<double>& times = _byNetwork[network];
    while (!times.empty() && now - times.front() >= _windowSeconds)
        times.pop_front();
    if (times.size() >= _perWindow) {
        return false;
    }
    times.push_back(now);
    return true;
}

void NewPlayerLimit::forgetOld(double now)
{
    for (auto it = _byNetwork.begin(); it != _byNetwork.end();) {
        std::deque<double>& times = it->second;
        while (!times.empty() && now - times.front() >= _windowSeconds)
            times.pop_front();
        if (times.empty())
            it = _byNetwork.erase(it);
        else
            ++it;
    }
}
