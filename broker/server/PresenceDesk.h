#pragma once

#include "broker/server/BrokerLink.h"
#include "broker/server/Players.h"
#include "broker/wire/BrokerWire.h"

// The broker's answers about who is signed in. It tells a player only about ids it already
// knows (its past opponents) and about one exact alias at a time, never a list of everyone,
// and a player may ask only so often.
class PresenceDesk
{
public:
    PresenceDesk(Players& players, const BrokerLink& link) : _players(players), _link(link) {}

    // Which of the asked ids are signed in.
    void queryOnline(Member& c, const brokerwire::Message& m);
    // Who has an exact alias.
    void findPlayer(Member& c, const brokerwire::Message& m);

private:
    // One question of the player's (and its networks') allowance; when none is left it is told.
    bool takeQuestion(Member& c);

    Players& _players;
    const BrokerLink& _link;
};
