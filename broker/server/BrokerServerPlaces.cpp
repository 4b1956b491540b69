// Who gets a place: per network, in all, and the smaller share of connections that have not
// signed in, one of which gives way (in the newcomer's full network, or in the networks holding
// the most of that share) so a player who signs in always finds one.

#include "broker/server/BrokerServer.h"

using brokerwire::ErrorCode;

namespace {

// Connections the loop takes per round; the others wait for the next round.
constexpr int kArrivalsPerRound = 4;

} // namespace

void BrokerServer::takeArrivals()
{
    // A few per round, within the round's share of work.
    BrokerDoor::Arrival a;
    for (int taken = 0; taken < kArrivalsPerRound; ++taken) {
        if (taken > 0 && _otherWorkEnds > 0 && steadyNow() >= _otherWorkEnds)
            return;
        if (!_door.take(&a))
            return;
        if (a.placed || placeArrival(a))
            acceptOne(a);
    }
}

bool BrokerServer::placeArrival(const BrokerDoor::Arrival& a)
{
    // A place freed here may be taken by the door meanwhile, and one network's place freed may
    // leave the broker full: a few tries, then it is turned away.
    constexpr int kTries = 3;
    for (int tried = 0; tried < kTries; ++tried) {
        size_t full = 0;
        switch (_places.checkAndAdd(a.networks, &full)) {
        case Places::Verdict::Take:
            return true;
        case Places::Verdict::RefuseNetwork:
            BrokerDoor::turnAway(a.fd, "too many connections from this network");
            return false;
        case Places::Verdict::TakeIfOneOfItsNetworkGoes:
            if (!giveWay(&a.networks[full])) {
                BrokerDoor::turnAway(a.fd, "too many connections from this network");
                return false;
            }
            break;
        case Places::Verdict::TakeIfOneGoes:
            if (!giveWay(nullptr)) {
                BrokerDoor::turnAway(a.fd, "the broker is full");
                return false;
            }
            break;
        }
    }
    BrokerDoor::turnAway(a.fd, "the broker is full");
    return false;
}

bool BrokerServer::giveWay(const NetworkPrefix* within)
{
    // Taken from the networks that hold the most places not signed in, not the oldest anywhere:
    // a player from a network holding few is not the one to go (UnsignedPlaces.h).
    Client* giving = bySerial(_unsigned.toGiveWay(within));
    if (!giving)
        return false;
    dismiss(*giving, ErrorCode::Full,
            within ? "too many connections from this network; a newer one took this place"
                   : "the broker is full; a newer connection took this place");
    return true;
}
