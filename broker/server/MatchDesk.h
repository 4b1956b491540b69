#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "broker/server/BrokerLink.h"
#include "broker/server/MatchTable.h"
#include "broker/server/Players.h"
#include "broker/wire/BrokerWire.h"

// The matches as the players see them: looking for one in a group, inviting a player and
// answering an invitation, relaying a match's data to its other player, and telling each player
// when the other goes or falls silent. It keeps the table of queues, matches and their ledger,
// and each connection's seat (changed here alone).
class MatchDesk
{
public:
    struct Limits
    {
        // Data a player may have relayed: a burst, refilled at a steady rate. A player beyond
        // it floods its partner and is dismissed. Kept per connection: the player's new
        // connection ends its match, so a fresh allowance never carries on the one it flooded.
        size_t relayBurstBytes = 512 * 1024;
        size_t relayBytesPerSecond = 128 * 1024;
        // Output an invitee may have queued for an invitation to reach it.
        size_t inviteeOutputRoom = 512 * 1024;
        MatchLedger::Limits ledger;
    };

    MatchDesk(const Limits& limits, Players& players, const BrokerLink& link)
        : _limits(limits), _table(limits.ledger), _players(players), _link(link)
    {
    }

    // A new connection: its relay allowance starts full.
    void joined(Member& c);
    // Waits for another player of the group, or plays the one waiting longest.
    void find(Member& c, const std::string& group);
    // No longer waits for a match or an invited player; the player it invited is told, unless
    // that is the `partner` it now plays.
    void stopWaiting(Member& c, const Member* partner = nullptr);
    // Stops waiting and leaves its match (its partner is told).
    void leave(Member& c);
    // Relays the data to the others of the member's match.
    void relay(Member& c, const brokerwire::Message& m);
    void invite(Member& c, const brokerwire::Message& m);
    void accept(Member& c, const std::string& inviterId);
    // The invitee turned the invitation down: its inviter is told why (a reason the broker does
    // not know is passed on as a plain NO) and waits no more.
    void decline(Member& c, const brokerwire::Message& m);
    // Ends the match of a player heard from `quiet` seconds ago, telling its partner.
    void silent(Member& c, double quiet);
    // The player `playerId` signed out: whoever was inviting it is told and waits no more.
    void inviteeLeft(const std::string& playerId);
    // Forgets matches that ended long ago (at most once a minute).
    void forgetOld(double now);

    MatchTable& table() { return _table; }
    const MatchTable& table() const { return _table; }

private:
    // False when the invitation is not sent (the inviter is told why, or dismissed). Charged
    // before the invitee is looked for, so the answer costs the same whether that player is
    // signed in or not.
    bool inviteAllowed(Member& inviter, const std::string& inviteeId, const brokerwire::Message& invited);
    bool takeRelayAllowance(Member& c, size_t bytes);
    void start(Member& first, Member& second);
    void leaveMatch(Member& c);
    // Ends the member's match as of `endedAt`; its other players, out of it too.
    std::vector<Member*> endMatch(Member& c, double endedAt);
    // It no longer waits for the player it invited; that player is told when `tellInvitee`.
    void forgetInvitation(Member& c, bool tellInvitee = true);
    // Refuses what a member in a match may not ask; true when it was refused.
    bool refuseInMatch(Member& c);

    Limits _limits;
    MatchTable _table;
    Players& _players;
    const BrokerLink& _link;
    // Who is inviting each player id (by serial, oldest first): told when that player leaves.
    std::unordered_map<std::string, std::set<uint64_t>> _inviters;
    double _prunedAt = 0;
};
