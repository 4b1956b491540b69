#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "broker/server/AddressPrefix.h"
#include "broker/server/RateBucket.h"

// What players may still ask of the broker: who-is-online questions, invitations (in all, and
// to each one invitee), score reports and leaderboard questions. Kept per player id and per
// network, not per connection, so a player that signs in again, or under another id of the same
// network, finds them as it left them. An allowance that has refilled is what a new one would be, so it is
// forgotten: memory holds only those lately used.
class PlayerAllowances
{
public:
    enum class Kind
    {
        Question,
        Invitation,
        Report,
        BoardQuestion,
    };

    struct Rate
    {
        double burst = 0;
        double perSecond = 0;
    };

    struct Rates
    {
        Rate question{12, 0.5};
        Rate invitation{10, 0.5};
        Rate report{30, 5};
        // The game asks every board at once, a few times over.
        Rate boardQuestion{36, 4};
        // The same invitee, from the same inviter.
        Rate sameInvitee{3, 0.1};
        // A network's allowance is what this many players at their full rate use (times the
        // network's scale, see addressPrefixes).
        double networkShare = 16;
    };

    explicit PlayerAllowances(const Rates& rates) : _rates(rates) {}

    // Takes one of `kind` from the player and from each of its networks when all have one left;
    // false, taking nothing, otherwise.
    bool take(Kind kind, const std::string& playerId, const std::vector<NetworkPrefix>& networks, double now);
    // Takes one invitation of `inviterId` to `inviteeId` (whether or not that id is signed in).
    bool takeSameInvitee(const std::string& inviterId, const std::string& inviteeId, double now);
    // Forgets the allowances that have refilled by `now`.
    void forgetRefilled(double now);
    size_t size() const { return _buckets.size(); }

private:
    const Rate& rateOf(Kind kind) const;
    RateBucket& bucket(const std::string& key, const Rate& rate, double scale, double now);

    Rates _rates;
    std::unordered_map<std::string, RateBucket> _buckets;
};
