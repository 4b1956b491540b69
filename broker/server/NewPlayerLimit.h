#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "broker/server/AddressPrefix.h"

// How many new player ids one network (each of an address's nested prefixes, a wider one its
// scale times as many) may start in a while: an id costs nothing to make, and each stays in the
// broker's file for good, so one host or one provider's customer making thousands would fill it
// and crowd the boards.
class NewPlayerLimit
{
public:
    explicit NewPlayerLimit(size_t perWindow = 20, double windowSeconds = 3600)
        : _perWindow(perWindow), _windowSeconds(windowSeconds)
    {
    }

    // Counts one new id for each of the networks when every one has room for it at `now`;
    // false (nothing counted) otherwise.
    bool take(const std::vector<NetworkPrefix>& networks, double now);
    size_t networkCount() const { return _byNetwork.size(); }

private:
    void forgetOld(double now);
    void forgetOld(std::deque<double>& times, double now) const;

    size_t _perWindow;
    double _windowSeconds;
    std::unordered_map<std::string, std::deque<double>> _byNetwork;
    double _forgotAt = 0;
};
