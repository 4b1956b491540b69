#include "broker/server/PlayerAllowances.h"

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
        buckets[count++] = &bucket(keyOf(what, 'n', network.text), rate, scale, now);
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
}
