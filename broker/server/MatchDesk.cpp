#include "broker/server/MatchDesk.h"

#include <algorithm>
#include <vector>

using brokerwire::ErrorCode;
using brokerwire::Message;
using brokerwire::Opcode;

namespace {

// What a relayed block costs a sender besides its bytes: the frame around it.
constexpr size_t kRelayOverheadBytes = 16;
// How often matches that ended long ago are looked for.
constexpr double kPruneSeconds = 60;

} // namespace

void MatchDesk::joined(Member& c)
{
    c.match._relayAllowance = static_cast<double>(_limits.relayBurstBytes);
    c.match._relayCheckedAt = _link.now();
}

bool MatchDesk::takeRelayAllowance(Member& c, size_t bytes)
{
    MatchSeat& s = c.match;
    const double t = _link.now();
    const double refill = std::max(0.0, t - s._relayCheckedAt) * static_cast<double>(_limits.relayBytesPerSecond);
    s._relayAllowance = std::min(static_cast<double>(_limits.relayBurstBytes), s._relayAllowance + refill);
    s._relayCheckedAt = t;
    if (s._relayAllowance < static_cast<double>(bytes))
        return false;
    s._relayAllowance -= static_cast<double>(bytes);
    return true;
}

void MatchDesk::relay(Member& c, const Message& m)
{
    const std::vector<uint64_t>* match = c.match._matchId != 0 ? _table.members(c.match._matchId) : nullptr;
    if (!match) {
        _link.sendError(c, ErrorCode::NotInMatch, "not in a match");
        return;
    }
    if (!takeRelayAllowance(c, m.data.size() + kRelayOverheadBytes)) {
        // More than any game sends: the sender is the one that goes, not its partner.
        _link.dismiss(c, ErrorCode::BadRequest, "too much data for the partner");
        return;
    }
    Message relayed;
    relayed.op = Opcode::Relayed;
    relayed.playerId = c.signIn.playerId();
    relayed.data = m.data;
    const std::vector<uint64_t> members = *match;
    for (uint64_t serial : members) {
        Member* other = _link.member(serial);
        if (other && other != &c)
            _link.send(*other, relayed);
    }
}

bool MatchDesk::refuseInMatch(Member& c)
{
    if (c.match._matchId == 0)
        return false;
    _link.sendError(c, ErrorCode::AlreadyInMatch, "already in a match");
    return true;
}

void MatchDesk::find(Member& c, const std::string& group)
{
    if (refuseInMatch(c))
        return;
    stopWaiting(c);
    const uint64_t first = _table.takeWaiter(group, [this](uint64_t serial) {
        Member* waiter = _link.member(serial);
        return waiter && _link.isOpen(*waiter) && waiter->match._matchId == 0;
    });
    if (Member* waiter = first != 0 ? _link.member(first) : nullptr) {
        waiter->match._waitingGroup.clear();
        start(*waiter, c);
        return;
    }
    _table.wait(group, c.serial);
    c.match._waitingGroup = group;
}

void MatchDesk::invite(Member& c, const Message& m)
{
    if (refuseInMatch(c))
        return;
    if (c.match._invitee == m.playerId && c.match._inviteGroup == m.group)
        return; // asked already: a repeat would only flood the invitee
    Message invited;
    invited.op = Opcode::Invited;
    invited.playerId = c.signIn.playerId();
    invited.alias = c.signIn.alias();
    invited.group = m.group;
    if (!inviteAllowed(c, m.playerId, invited))
        return;
    Member* invitee = _link.signedInAs(m.playerId);
    if (!invitee || invitee == &c) {
        _link.sendError(c, ErrorCode::NoSuchPlayer, "no such player");
        return;
    }
    // An invitee that is not reading now is not dropped for what others send it.
    if (_link.queuedOutput(*invitee) + brokerwire::encode(invited).size() > _limits.inviteeOutputRoom) {
        _link.sendError(c, ErrorCode::TooManyInvitations, "the player cannot take an invitation now");
        return;
    }
    stopWaiting(c);
    c.match._invitee = m.playerId;
    c.match._inviteGroup = m.group;
    _inviters[m.playerId].insert(c.serial);
    _link.send(*invitee, invited);
}

// Invitations are the inviter's traffic: bounded per inviter and per invitee asked (by player
// id, across connections), paid from the inviter's relay allowance, and never allowed to fill
// the invitee's output.
bool MatchDesk::inviteAllowed(Member& inviter, const std::string& inviteeId, const Message& invited)
{
    const double t = _link.now();
    const size_t bytes = brokerwire::encode(invited).size();
    if (!_players.allowances().take(PlayerAllowances::Kind::Invitation, inviter.signIn.playerId(),
                                    _link.networksOf(inviter), t) ||
        !takeRelayAllowance(inviter, bytes)) {
        _link.dismiss(inviter, ErrorCode::TooManyInvitations, "too many invitations");
        return false;
    }
    if (!_players.allowances().takeSameInvitee(inviter.signIn.playerId(), inviteeId, t)) {
        _link.sendError(inviter, ErrorCode::TooManyInvitations, "this player was invited too often");
        return false;
    }
    return true;
}

void MatchDesk::accept(Member& c, const std::string& inviterId)
{
    if (refuseInMatch(c))
        return;
    Member* inviter = _link.signedInAs(inviterId);
    if (!inviter || inviter->match._invitee != c.signIn.playerId() || inviter->match._matchId != 0) {
        _link.sendError(c, ErrorCode::InviteGone, "the invitation is gone");
        return;
    }
    stopWaiting(c);
    start(*inviter, c);
}

void MatchDesk::decline(Member& c, const Message& m)
{
    // Only an invitation that stands is answered: nobody else hears of the invitee.
    Member* inviter = _link.signedInAs(m.playerId);
    if (!inviter || inviter->match._invitee != c.signIn.playerId() || inviter->match._matchId != 0)
        return;
    forgetInvitation(*inviter, false);
    Message declined;
    declined.op = Opcode::Declined;
    declined.playerId = c.signIn.playerId();
    declined.reason = static_cast<uint8_t>(brokerwire::declineReasonOf(m.reason));
    _link.send(*inviter, declined);
}

void MatchDesk::inviteeLeft(const std::string& playerId)
{
    auto inviters = _inviters.find(playerId);
    if (inviters == _inviters.end())
        return;
    // Oldest first; each is told once, as its invitation is forgotten.
    const std::set<uint64_t> serials = std::move(inviters->second);
    _inviters.erase(inviters);
    for (uint64_t serial : serials) {
        Member* other = _link.member(serial);
        if (!other || !_link.isOpen(*other) || other->match._invitee != playerId)
            continue;
        other->match._invitee.clear();
        other->match._inviteGroup.clear();
        _link.sendError(*other, ErrorCode::NoSuchPlayer, "the invited player left");
    }
}

void MatchDesk::forgetInvitation(Member& c, bool tellInvitee)
{
    MatchSeat& s = c.match;
    if (s._invitee.empty())
        return;
    auto inviters = _inviters.find(s._invitee);
    if (inviters != _inviters.end()) {
        inviters->second.erase(c.serial);
        if (inviters->second.empty())
            _inviters.erase(inviters);
    }
    const std::string invitee = std::move(s._invitee);
    s._invitee.clear();
    s._inviteGroup.clear();
    if (!tellInvitee)
        return;
    // The invitee's offer goes at once rather than stand until its own time runs out. Once per
    // invitation sent (which the inviter's allowance bounds), and never into a full output: the
    // offer then goes when its time runs out.
    Member* offered = _link.signedInAs(invitee);
    if (!offered || offered == &c)
        return;
    Message gone;
    gone.op = Opcode::Uninvited;
    gone.playerId = c.signIn.playerId();
    if (_link.queuedOutput(*offered) + brokerwire::encode(gone).size() <= _limits.inviteeOutputRoom)
        _link.send(*offered, gone);
}

void MatchDesk::start(Member& first, Member& second)
{
    stopWaiting(first, &second);
    stopWaiting(second, &first);
    const uint32_t id = _table.start(first.serial, second.serial,
                                     {first.signIn.playerId(), second.signIn.playerId()}, _link.now());
    first.match._matchId = id;
    second.match._matchId = id;

    Message m;
    m.op = Opcode::Matched;
    m.matchId = id;
    m.index = 0;
    m.peers = {{second.signIn.playerId(), second.signIn.alias()}};
    _link.send(first, m);
    m.index = 1;
    m.peers = {{first.signIn.playerId(), first.signIn.alias()}};
    _link.send(second, m);
}

void MatchDesk::leave(Member& c)
{
    stopWaiting(c);
    leaveMatch(c);
}

void MatchDesk::leaveMatch(Member& c)
{
    if (c.match._matchId == 0)
        return;
    // A two-player match cannot go on without one of them: it ends for everyone.
    Message state;
    state.op = Opcode::PeerState;
    state.playerId = c.signIn.playerId();
    state.connected = false;
    for (Member* other : endMatch(c, _link.now()))
        _link.send(*other, state);
}

void MatchDesk::silent(Member& c, double quiet)
{
    // The partner learns how long ago the silent one was last heard, so that nothing it did
    // after that counts; the silent one, should it come back, finds its partner gone.
    Message gone;
    gone.op = Opcode::PeerSilent;
    gone.playerId = c.signIn.playerId();
    gone.score = static_cast<int64_t>(quiet * 1000);
    // The match lasted until the silent player was last heard: no longer pays for scores.
    for (Member* other : endMatch(c, _link.now() - quiet)) {
        _link.send(*other, gone);
        Message left;
        left.op = Opcode::PeerState;
        left.playerId = other->signIn.playerId();
        left.connected = false;
        _link.send(c, left);
    }
}

std::vector<Member*> MatchDesk::endMatch(Member& c, double endedAt)
{
    const std::vector<uint64_t> members = _table.end(c.match._matchId, endedAt);
    c.match._matchId = 0;
    std::vector<Member*> others;
    for (uint64_t serial : members) {
        Member* other = _link.member(serial);
        if (!other || other == &c)
            continue;
        other->match._matchId = 0;
        others.push_back(other);
    }
    return others;
}

void MatchDesk::stopWaiting(Member& c, const Member* partner)
{
    MatchSeat& s = c.match;
    if (!s._waitingGroup.empty()) {
        _table.stopWaiting(s._waitingGroup, c.serial);
        s._waitingGroup.clear();
    }
    // The invitee that accepted is told of its match instead.
    forgetInvitation(c, !(partner && partner->signIn.playerId() == s._invitee));
}

void MatchDesk::forgetOld(double now)
{
    if (now - _prunedAt < kPruneSeconds)
        return;
    _table.ledger().prune(now);
    _prunedAt = now;
}
