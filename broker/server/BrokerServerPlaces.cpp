// Who gets a place: per network, in all, and the smaller share of connections that have not
// signed in, whose oldest gives way so a player who signs in always finds one.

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
    switch (_places.checkAndAdd(a.networks)) {
    case Places::Verdict::Take:
        return true;
    case Places::Verdict::RefuseNetwork:
        BrokerDoor::turnAway(a.fd, "too many connections from this network");
        return false;
    case Places::Verdict::TakeIfOneGoes:
        if (evictOldestUnsigned() && _places.checkAndAdd(a.networks) == Places::Verdict::Take)
            return true;
        BrokerDoor::turnAway(a.fd, "the broker is full");
        return false;
    }
    return false;
}

bool BrokerServer::evictOldestUnsigned()
{
    // By serial is by age. A connection that has started signing in (said who it is, answered
    // the challenge) keeps its place against those that have said nothing; only when every
    // unsigned one has started does the oldest of those go. One whose key is being stored has
    // proven itself and stays.
    Client* giving = nullptr;
    for (auto& entry : _clients) {
        Client& c = *entry.second;
        if (c.closing)
            continue;
        if (c.signIn.stage() == SignInStage::None) {
            giving = &c;
            break;
        }
        if (c.signIn.stage() == SignInStage::Challenged && !giving)
            giving = &c;
    }
    if (!giving)
        return false;
    dismiss(*giving, ErrorCode::Full, "the broker is full; a newer connection took this place");
    return true;
}
