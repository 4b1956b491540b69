/*
 * Answers every request with a kNotAvailable failure, but never at once: each completion is queued
 * in _due and called on the next poll, so callers get the same asynchronous order as from a real
 * network. A request without a completion is dropped.
 */
#include "services/net/NoGameNetwork.h"

#include <utility>

namespace {
// Every queued answer carries this one error with its fixed message; the reason given at
// construction is reported only through unavailableReason.
NetError notAvailable()
{
    return NetError{NetError::kNotAvailable, "no game network on this machine"};
}
} // namespace

void NoGameNetwork::poll()
{
    // Callbacks may ask again; those answers wait for the next poll.
    std::vector<std::function<void()>> due;
    // Swapping first means a callback's push_back never touches the vector being walked, which
    // would invalidate the loop's iterators.
    due.swap(_due);
    for (auto& call : due)
        call();
}

void NoGameNetwork::authenticateLocalPlayer(Completion done)
{
    if (done)
        _due.push_back([done] { done(notAvailable()); });
}

void NoGameNetwork::reportScore(const std::string&, int64_t, Completion done)
{
    if (done)
        _due.push_back([done] { done(notAvailable()); });
}

void NoGameNetwork::loadScores(const std::string&, ScoresCompletion done)
{
    if (done)
        _due.push_back([done] { done({}, notAvailable()); });
}

void NoGameNetwork::findMatch(const MatchRequest&, MatchCompletion done)
{
    if (done)
        _due.push_back([done] { done(nullptr, notAvailable()); });
}

void NoGameNetwork::showMatchmaker(const MatchRequest&, MatchmakerCompletion done)
{
    if (done)
        _due.push_back([done] { done(MatchmakerOutcome::Failed, nullptr, notAvailable()); });
}

void NoGameNetwork::showMatchmakerForInvitation(const MatchInvitation&, MatchmakerCompletion done)
{
    if (done)
        _due.push_back([done] { done(MatchmakerOutcome::Failed, nullptr, notAvailable()); });
}

void NoGameNetwork::loadPlayers(const std::vector<std::string>&, PlayersCompletion done)
{
    if (done)
        _due.push_back([done] { done({}, notAvailable()); });
}

void NoGameNetwork::loadPhoto(const std::string&, PhotoCompletion done)
{
    if (done)
        _due.push_back([done] { done({}, notAvailable()); });
}

void NoGameNetwork::loadOnlinePlayers(const std::vector<std::string>&, PresenceCompletion done)
{
    if (done)
        _due.push_back([done] { done({}, notAvailable()); });
}

void NoGameNetwork::findPlayerByAlias(const std::string&, FindPlayerCompletion done)
{
    // The failed lookup hands back a default-constructed NetPlayer.
    if (done)
        _due.push_back([done] { done(NetPlayer(), notAvailable()); });
}
