#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "broker/server/BrokerLink.h"
#include "broker/server/Players.h"
#include "broker/server/ScoreDesk.h"
#include "broker/store/ScoreStore.h"
#include "broker/wire/BrokerWire.h"

// Signing players in, by challenge and response: the hello is answered with a fresh nonce, the
// proof is checked against the key the data file holds for the id (or, for a new id, against the
// key the hello named, once the id's form and the network's new-player allowance let it in), and
// a first sign-in waits until its key is on disk. Each connection's sign-in record is changed
// here alone.
class SignInDesk
{
public:
    // `countNewPlayersOnLoopback`: whether players on the broker's own machine count against
    // the new-player allowance.
    SignInDesk(bool countNewPlayersOnLoopback, Players& players, ScoreDesk& desk, const BrokerLink& link)
        : _countLoopback(countNewPlayersOnLoopback), _players(players), _desk(desk), _link(link)
    {
    }

    void hello(Member& c, const brokerwire::Message& m);
    void proof(Member& c, const brokerwire::Message& m);
    // The key of the member's first sign-in was written (or not); true when it is signed in now.
    bool keyStored(Member& c, ScoreStore::KeyResult result);
    // The connection goes; true when it was the one signed in as its id.
    bool left(Member& c);

private:
    enum class IdClaim
    {
        Allowed,
        OtherKeysId,     // a key's own id, claimed with another key
        UnknownRandomId, // an older random id this broker does not hold
    };

    // Whether a connection with `key` may sign in as `playerId` (`known`: the broker holds a key
    // for it); the proof is checked besides.
    static IdClaim checkIdClaim(const std::string& playerId, const std::vector<uint8_t>& key, bool known);
    // Whether the member's network may start one more new id now; counts it when so.
    bool mayStartNewPlayer(const Member& c);
    void storeNewPlayer(Member& c);
    void finish(Member& c);
    // Back to the start: the claimed id was never this connection's.
    static void forget(SignInRecord& r);

    const bool _countLoopback;
    Players& _players;
    ScoreDesk& _desk;
    const BrokerLink& _link;
};
