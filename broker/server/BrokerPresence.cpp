// The broker's answers about who is signed in. It tells a player only about ids it already
// knows (its past opponents) and about one exact alias at a time, never a list of everyone,
// and a player may ask only so often.
#include <algorithm>

#include "broker/server/BrokerServer.h"

using brokerwire::ErrorCode;
using brokerwire::Message;
using brokerwire::Opcode;

void BrokerServer::handleQueryOnline(Client& c, const Message& m)
{
    if (!takeAllowance(c, PlayerAllowances::Kind::Question)) {
        sendError(c, ErrorCode::TooManyQueries, "too many questions about who is online");
        return;
    }
    Message reply;
    reply.op = Opcode::OnlineIds;
    for (const std::string& id : m.ids) {
        // The wire bounds the count; a repeated id is answered once.
        if (byPlayerId(id) && std::find(reply.ids.begin(), reply.ids.end(), id) == reply.ids.end())
            reply.ids.push_back(id);
    }
    send(c, reply);
}

void BrokerServer::handleFindPlayer(Client& c, const Message& m)
{
    if (!takeAllowance(c, PlayerAllowances::Kind::Question)) {
        sendError(c, ErrorCode::TooManyQueries, "too many questions about who is online");
        return;
    }
    Message reply;
    reply.op = Opcode::PlayerFound;
    reply.alias = m.alias;
    // Aliases are not unique: the longest signed-in of the others who use it, the same answer
    // every time while they stay.
    if (const Client* other = bySerial(_players.withAlias(m.alias, c.serial)))
        reply.playerId = other->playerId;
    send(c, reply);
}
