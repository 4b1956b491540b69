#include "broker/server/PresenceDesk.h"

#include <algorithm>

using brokerwire::ErrorCode;
using brokerwire::Message;
using brokerwire::Opcode;

bool PresenceDesk::takeQuestion(Member& c)
{
    if (_players.allowances().take(PlayerAllowances::Kind::Question, c.signIn.playerId(), _link.networksOf(c),
                                   _link.now()))
        return true;
    _link.sendError(c, ErrorCode::TooManyQueries, "too many questions about who is online");
    return false;
}

void PresenceDesk::queryOnline(Member& c, const Message& m)
{
    if (!takeQuestion(c))
        return;
    Message reply;
    reply.op = Opcode::OnlineIds;
    for (const std::string& id : m.ids) {
        // The wire bounds the count; a repeated id is answered once.
        if (_link.signedInAs(id) && std::find(reply.ids.begin(), reply.ids.end(), id) == reply.ids.end())
            reply.ids.push_back(id);
    }
    _link.send(c, reply);
}

void PresenceDesk::findPlayer(Member& c, const Message& m)
{
    if (!takeQuestion(c))
        return;
    Message reply;
    reply.op = Opcode::PlayerFound;
    reply.alias = m.alias;
    // Aliases are not unique: the longest signed-in of the others who use it, the same answer
    // every time while they stay.
    if (const Member* other = _link.member(_players.withAlias(m.alias, c.serial)))
        reply.playerId = other->signIn.playerId();
    _link.send(c, reply);
}
