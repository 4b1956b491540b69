// Invitations are the inviter's traffic: bounded per inviter and per invitee asked (by player
// id, across connections), paid from the inviter's relay allowance, and never allowed to fill
// the invitee's output.
#include "broker/server/BrokerServer.h"

using brokerwire::ErrorCode;
using brokerwire::Message;

bool BrokerServer::inviteAllowed(Client& inviter, const std::string& inviteeId, const Message& invited)
{
    const double t = now();
    const size_t bytes = brokerwire::encode(invited).size();
    if (!takeAllowance(inviter, PlayerAllowances::Kind::Invitation) || !takeRelayAllowance(inviter, bytes)) {
        sendError(inviter, ErrorCode::TooManyInvitations, "too many invitations");
        if (!inviter.closing)
            writeTo(inviter);
        drop(inviter);
        return false;
    }
    if (!_players.allowances().takeSameInvitee(inviter.playerId, inviteeId, t)) {
        sendError(inviter, ErrorCode::TooManyInvitations, "this player was invited too often");
        return false;
    }
    return true;
}

bool BrokerServer::takeAllowance(Client& c, PlayerAllowances::Kind kind)
{
    return _players.allowances().take(kind, c.playerId, c.networks, now());
}
