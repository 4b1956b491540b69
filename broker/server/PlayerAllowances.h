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
// network, finds them as it left them. A network's allowance bounds its ids together, never one
// by the others: its rate is shared out in equal parts among the ids lately using it, and each
// may still spend a player's burst, so ids that spend theirs at full rate get the network's rate
// between them, while an id asking within its own allowance and its part of the rate is answered
// however much the others ask. An allowance that
// has refilled is what a new one would be, so it is forgotten, and so is an id's part of a
// network once the id has not used it for as long as a player's burst takes to refill: memory
// holds only those lately used.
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
    // Allowances held: players' and networks' (a network's parts are one).
    size_t size() const { return _buckets.size() + _shares.size(); }

private:
    // A network's allowance of one kind: each id's part of it.
    struct Share
    {
        double idleSeconds = 0; // a part unused this long is given up
        std::unordered_map<std::string, RateBucket> parts;
    };

    const Rate& rateOf(Kind kind) const;
    RateBucket& bucket(const std::string& key, const Rate& rate, double scale, double now);
    // The id's part of the network's allowance (`key`), sized for the ids holding one now.
    RateBucket& part(const std::string& key, const std::string& playerId, const Rate& rate, double scale,
                     double now);

    Rates _rates;
    std::unordered_map<std::string, RateBucket> _buckets;
    std::unordered_map<std::string, Share> _shares;
};
