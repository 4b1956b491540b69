#include "broker/server/PlayerAllowances.h"

#include <algorithm>

namespace {

// Keys: what is counted, whose it is (a player or a network), then the name; the parts are
// separated by a byte no id, alias or address holds.
std::string keyOf(char what, char whose, const std::string& name)
{
    std::string key;
    key.reserve(name.size() + 3);
    key += what;
    key += whose;
    key += '\0';
    key += name;
    return key;
}

} // namespace

const PlayerAllowances::Rate& PlayerAllowances::rateOf(Kind kind) const
{
    switch (kind) {
    case Kind::Question:
        return _rates.question;
    case Kind::Invitation:
        return _rates.invitation;
    case Kind::Report:
        return _rates.report;
    case Kind::BoardQuestion:
        break;
    }
    return _rates.boardQuestion;
}

RateBucket& PlayerAllowances::bucket(const std::string& key, const Rate& rate, double scale, double now)
{
    auto found = _buckets.find(key);
    if (found == _buckets.end())
        found = _buckets.emplace(key, RateBucket(rate.burst * scale, rate.perSecond * scale, now)).first;
    return found->second;
}

RateBucket& PlayerAllowances::part(const std::string& key, const std::string& playerId, const Rate& rate, double scale,
                                   double now)
{
    Share& share = _shares[key];
    share.idleSeconds = rate.perSecond > 0 ? rate.burst / rate.perSecond : 0;
    auto found = share.parts.find(playerId);
    const size_t holders = share.parts.size() + (found == share.parts.end() ? 1 : 0);
    // Its rate is an equal part of the network's; its burst at least a player's own, so an id
    // that has asked little is answered at once however many others have spent theirs.
    const double burst = std::max(rate.burst, rate.burst * scale / static_cast<double>(holders));
    const double perSecond = rate.perSecond * scale / static_cast<double>(holders);
    if (found != share.parts.end()) {
        found->second.resize(burst, perSecond, now);
        return found->second;
    }
    // One more shares the rate: the others' parts shrink now, not when they next ask.
    for (auto& other : share.parts)
        other.second.resize(burst, perSecond, now);
    return share.parts.emplace(playerId, RateBucket(burst, perSecond, now)).first->second;
}

bool PlayerAllowances::take(Kind kind, const std::string& playerId, const std::vector<NetworkPrefix>& networks,
                            double now)
{
    const Rate& rate = rateOf(kind);
    const char what = static_cast<char>('0' + static_cast<int>(kind));
    RateBucket* buckets[8];
    size_t count = 0;
    buckets[count++] = &bucket(keyOf(what, 'p', playerId), rate, 1, now);
    for (const NetworkPrefix& network : networks) {
        if (count == 8)
            break;
        const double scale = _rates.networkShare * static_cast<double>(network.scale);
        buckets[count++] = &part(keyOf(what, 'n', network.text), playerId, rate, scale, now);
    }
    for (size_t i = 0; i < count; ++i) {
        if (!buckets[i]->has(now))
            return false;
    }
    for (size_t i = 0; i < count; ++i)
        buckets[i]->take(now);
    return true;
}

bool PlayerAllowances::takeSameInvitee(const std::string& inviterId, const std::string& inviteeId, double now)
{
    std::string pair = inviterId;
    pair += '\0';
    pair += inviteeId;
    return bucket(keyOf('i', 'p', pair), _rates.sameInvitee, 1, now).take(now);
}

void PlayerAllowances::forgetRefilled(double now)
{
    for (auto it = _buckets.begin(); it != _buckets.end();) {
        if (it->second.full(now))
            it = _buckets.erase(it);
        else
            ++it;
    }
    // An id whose part has refilled, or that has not asked for a while, uses it no longer: the
    // others' parts grow back.
    for (auto share = _shares.begin(); share != _shares.end();) {
        auto& parts = share->second.parts;
        const double idle = share->second.idleSeconds;
        for (auto it = parts.begin(); it != parts.end();) {
            if (it->second.full(now) || (idle > 0 && now - it->second.usedAt() >= idle))
                it = parts.erase(it);
            else
                ++it;
        }
        if (parts.empty())
            share = _shares.erase(share);
        else
            ++share;
    }
}
