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
        if (placeArrival(a))
            acceptOne(a);
    }
}

bool BrokerServer::placeArrival(const BrokerDoor::Arrival& a)
{
    // The loop alone takes places, so the one that goes hands its place to the arrival at once;
    // a second may have to go when the first freed a place of the broker but the arrival's
    // network is full too.
    constexpr int kTries = 3;
    size_t full = 0;
    Places::Verdict verdict = _places.checkAndAdd(a.networks, &full);
    for (int tried = 0; verdict != Places::Verdict::Take && verdict != Places::Verdict::RefuseNetwork &&
                        tried < kTries;
         ++tried) {
        const NetworkPrefix* within =
            verdict == Places::Verdict::TakeIfOneOfItsNetworkGoes ? &a.networks[full] : nullptr;
        if (!giveWay(within))
            break;
        verdict = _places.checkAndAdd(a.networks, &full);
    }
    switch (verdict) {
    case Places::Verdict::Take:
        return true;
    case Places::Verdict::TakeIfOneGoes:
        BrokerDoor::turnAway(a.fd, "the broker is full");
        return false;
    case Places::Verdict::TakeIfOneOfItsNetworkGoes:
    case Places::Verdict::RefuseNetwork:
        break;
    }
    BrokerDoor::turnAway(a.fd, "too many connections from this network");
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

void BrokerServer::challenged(Client& c)
{
    if (c.challengedPlace || c.signIn.signedIn())
        return;
    _places.challenged(c.networks);
    _unsigned.challenged(c.serial);
    c.challengedPlace = true;
}

bool BrokerServer::proven(Client& c)
{
    constexpr int kTries = 3;
    for (int tried = 0; c.challengedPlace && tried < kTries; ++tried) {
        size_t full = 0;
        const Places::Verdict verdict = _places.proven(c.networks, &full);
        if (verdict == Places::Verdict::Take) {
            c.challengedPlace = false;
            _unsigned.proven(c.serial);
            return true;
        }
        if (verdict != Places::Verdict::TakeIfOneOfItsNetworkGoes || !giveWay(&c.networks[full]))
            return false;
    }
    return !c.challengedPlace;
}
