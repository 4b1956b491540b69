// Invitations are the inviter's traffic: bounded per inviter and per invitee asked, paid from
// the inviter's relay allowance, and never allowed to fill the invitee's output.
#include "broker/server/BrokerServer.h"

using brokerwire::ErrorCode;
using brokerwire::Message;

namespace {

// Invitees an inviter's per-pair budgets are kept for; beyond it they start over (the
// inviter's own budget still holds).
constexpr size_t kInviteesTracked = 16;

} // namespace

bool BrokerServer::inviteAllowed(Client& inviter, Client& invitee, const Message& invited)
{
    const double t = now();
    const size_t bytes = brokerwire::encode(invited).size();
    if (!inviter.invites.take(t) || !takeRelayAllowance(inviter, bytes)) {
        sendError(inviter, ErrorCode::TooManyInvitations, "too many invitations");
        if (!inviter.closing)
            writeTo(inviter);
        drop(inviter);
        return false;
    }
    if (inviter.invitesPerInvitee.size() >= kInviteesTracked &&
        inviter.invitesPerInvitee.find(invitee.playerId) == inviter.invitesPerInvitee.end())
        inviter.invitesPerInvitee.clear();
    auto pair = inviter.invitesPerInvitee.try_emplace(invitee.playerId, _limits.pairInviteBurst,
                                                      _limits.pairInvitesPerSecond, t);
    if (!pair.first->second.take(t)) {
        sendError(inviter, ErrorCode::TooManyInvitations, "this player was invited too often");
        return false;
    }
    // An invitee that is not reading now is not dropped for what others send it.
    if (invitee.output.size() - invitee.outputSent + bytes > _limits.maxPendingOutput / 2) {
        sendError(inviter, ErrorCode::TooManyInvitations, "the player cannot take an invitation now");
        return false;
    }
    return true;
}
