/*
 * Maps signed-in players to their connection serials, by id and by alias. Rate allowances and
 * new-id limits are owned here and reached through accessors, and forgetIdle prunes the allowances
 * at most every kForgetSeconds.
 */
#include "broker/server/Players.h"

namespace {

// How often refilled allowances are looked for: each look walks them all.
constexpr double kForgetSeconds = 10;

} // namespace

void Players::signedIn(const std::string& id, const std::string& alias, uint64_t serial)
{
    _byId[id] = serial;
    _byAlias[alias].insert(serial);
}

bool Players::signedOut(const std::string& id, const std::string& alias, uint64_t serial)
{
    auto named = _byAlias.find(alias);
    if (named != _byAlias.end()) {
        named->second.erase(serial);
        if (named->second.empty())
            _byAlias.erase(named);
    }
    auto it = _byId.find(id);
    // The alias entry is always removed, but the id's mapping only when it is still this serial: a
    // connection that signed in as the id later has replaced it, and keeps it.
    if (it == _byId.end() || it->second != serial)
        return false;
    _byId.erase(it);
    return true;
}

uint64_t Players::serialOf(const std::string& id) const
{
    auto it = _byId.find(id);
    return it == _byId.end() ? 0 : it->second;
}

uint64_t Players::withAlias(const std::string& alias, uint64_t asker) const
{
    auto named = _byAlias.find(alias);
    if (named == _byAlias.end())
        return 0;
    // std::set iterates in ascending order, so this is the lowest serial other than the asker's.
    for (uint64_t serial : named->second) {
        if (serial != asker)
            return serial;
    }
    return 0;
}

void Players::forgetIdle(double now)
{
    // Skipped within kForgetSeconds of the last run; a clock that has gone back (now below
    // _forgotAt) runs it at once, so forgetting is not held up by the step back.
    if (now - _forgotAt < kForgetSeconds && now >= _forgotAt)
        return;
    _forgotAt = now;
    _allowances.forgetRefilled(now);
}
