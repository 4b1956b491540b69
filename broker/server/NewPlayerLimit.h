#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>

// How many new player ids one network (an address prefix) may start in a while: an id costs
// nothing to make, and each stays in the broker's file for good, so one host making thousands
// would fill it and crowd the boards.
class NewPlayerLimit
{
public:
    explicit NewPlayerLimit(size_t perWindow = 20, double windowSeconds = 3600)
        : _perWindow(perWindow), _windowSeconds(windowSeconds)
    {
    }

    // Counts one new id for the network when it has room for one at `now`; false otherwise.
    bool take(const std::string& network, double now);
    size_t networkCount() const { return _byNetwork.size(); }

private:
    void forgetOld(double now);

    size_t _perWindow;
    double _windowSeconds;
    std::unordered_map<std::string, std::deque<double>> _byNetwork;
    double _forgotAt = 0;
};
