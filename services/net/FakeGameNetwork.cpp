/*
 * Simulates a game network inside one process, answering every request through callbacks that
 * defer queues and that run only when poll is called. Two fakes joined by pair meet when their
 * searches fit: tryMeet builds two FakeGameMatch objects, each owned by one fake and weakly linked
 * to the other, and a send on one side is queued on the other fake for its next poll. A
 * process-wide list of weak pointers lets a dying fake detach matches still held elsewhere. The
 * scripted match, lookup and matchmaker errors each affect one call, while the presence error
 * stays until cleared.
 */
#include "services/net/FakeGameNetwork.h"

#include <algorithm>
#include <utility>

namespace {
// Every match tryMeet made, held weakly so that this list never keeps a match alive; the
// destructor below walks it to find the matches this fake owns.
std::vector<std::weak_ptr<FakeGameMatch>>& liveMatches()
{
    static std::vector<std::weak_ptr<FakeGameMatch>> matches;
    return matches;
}
} // namespace

FakeGameNetwork::FakeGameNetwork(std::string playerId, std::string alias)
    : _playerId(std::move(playerId)), _alias(std::move(alias))
{
}

FakeGameNetwork::~FakeGameNetwork()
{
    // Only the peer's link back is cut, so the surviving fake stops reaching into this one; its
    // pending invitations and lookups then see no peer.
    if (_peer)
        _peer->_peer = nullptr;
    // Matches may outlive their network (their holder keeps them); they go quiet.
    auto& matches = liveMatches();
    for (auto& weak : matches) {
        if (auto match = weak.lock()) {
            // With a null owner, deliver drops every later event, so a match that outlives its
            // network calls no delegate through a dead queue.
            if (match->_owner == this)
                match->_owner = nullptr;
        }
    }
    // Pruning happens only here, so the list grows with each match until some fake is destroyed.
    matches.erase(std::remove_if(matches.begin(), matches.end(), [](auto& w) { return w.expired(); }), matches.end());
}

// Earlier peers of a or b are not unlinked; pairing one fake twice leaves its old partner pointing
// at it.
void FakeGameNetwork::pair(FakeGameNetwork& a, FakeGameNetwork& b)
{
    a._peer = &b;
    b._peer = &a;
}

void FakeGameNetwork::scriptMatchmaker(MatchmakerOutcome outcome, const NetError& error)
{
    // One-shot: the next showMatchmaker or showMatchmakerForInvitation consumes it, whichever
    // comes first.
    _matchmakerScripted = true;
    _matchmakerOutcome = outcome;
    _matchmakerError = error;
}

void FakeGameNetwork::receiveInvitationFromPeer()
{
    MatchInvitation invitation;
    invitation.id = 1;
    // Without a peer the invitation goes out with an empty inviter id and alias and group 0.
    if (_peer) {
        invitation.inviterId = _peer->_playerId;
        invitation.inviterAlias = _peer->_alias;
        invitation.playerGroup = _peer->_group;
    }
    const std::vector<std::string> players = {invitation.inviterId};
    defer([this, invitation, players] {
        // The handler is looked up when poll runs, not now, so one set after this call still hears
        // the invitation.
        if (_invitationHandler)
            _invitationHandler(invitation, players);
    });
}

void FakeGameNetwork::withdrawInvitationOfPeer()
{
    const std::string inviter = _peer ? _peer->_playerId : std::string();
    defer([this, inviter] {
        if (_withdrawnHandler)
            _withdrawnHandler(inviter);
    });
}

void FakeGameNetwork::declineInvitation(const MatchInvitation& invitation, InviteDecline why)
{
    // Only recorded for tests; nothing is sent to the peer.
    _declines.emplace_back(invitation.inviterId, why);
}

void FakeGameNetwork::loadOnlinePlayers(const std::vector<std::string>& playerIds, PresenceCompletion done)
{
    // Counted even when done is null or the presence error is set.
    ++_presenceQueryCount;
    std::vector<std::string> online;
    for (const std::string& id : playerIds) {
        for (const NetPlayer& p : _online) {
            // Output keeps the order of playerIds and drops repeats: asking for {"b","a","b"} with
            // a and b online gives {"b","a"}.
            if (p.playerId == id && std::find(online.begin(), online.end(), id) == online.end())
                online.push_back(id);
        }
    }
    const NetError error = _presenceError;
    // The presence error is not cleared here, so every query fails until it is scripted back to an
    // empty NetError.
    if (error)
        online.clear();
    if (done)
        defer([done, online, error] { done(online, error); });
}

void FakeGameNetwork::findPlayerByAlias(const std::string& alias, FindPlayerCompletion done)
{
    ++_presenceQueryCount;
    NetPlayer found;
    for (const NetPlayer& p : _online) {
        // The local player never finds itself; the first online entry with that alias wins, else
        // an empty NetError-free NetPlayer unless the error is set.
        if (p.alias == alias && p.playerId != _playerId) {
            found = p;
            break;
        }
    }
    const NetError error = _presenceError;
    if (error)
        found = NetPlayer();
    if (done)
        defer([done, found, error] { done(found, error); });
}

void FakeGameNetwork::defer(std::function<void()> call)
{
    _due.push_back(std::move(call));
}

// Swapping the queue out first means callbacks that queue more work during this poll run on the
// next poll, and the loop never walks a vector that is growing.
void FakeGameNetwork::poll()
{
    // What the callbacks queue waits for the next poll.
    std::vector<std::function<void()>> due;
    due.swap(_due);
    for (auto& call : due)
        call();
}

void FakeGameNetwork::authenticateLocalPlayer(Completion done)
{
    // The scripted result is taken at call time; changing it later affects only the next sign-in.
    const NetError result = _authResult;
    defer([this, result, done] {
        const bool was = _authenticated;
        // A NetError that tests false is success, so the player counts as signed in exactly when
        // result is empty.
        _authenticated = !result;
        // The change handler runs only when the signed-in state flips, not on repeated sign-ins
        // with the same result.
        if (was != _authenticated && _authChanged)
            _authChanged();
        if (done)
            done(result);
    });
}

void FakeGameNetwork::reportScore(const std::string& category, int64_t value, Completion done)
{
    // Every reported value is kept; loadScores takes the best of them.
    _scores[category].push_back(value);
    if (done)
        defer([done] { done(NetError()); });
}

void FakeGameNetwork::loadScores(const std::string& category, ScoresCompletion done)
{
    std::vector<LeaderboardEntry> entries;
    // Only this fake and its peer appear, one entry each with their highest value: local {5, 9}
    // and peer {7} give the local player at 9 with rank 1 and the peer at 7 with rank 2.
    auto add = [&](const FakeGameNetwork& who) {
        auto it = who._scores.find(category);
        if (it == who._scores.end() || it->second.empty())
            return;
        LeaderboardEntry entry;
        entry.playerId = who._playerId;
        entry.alias = who._alias;
        entry.value = *std::max_element(it->second.begin(), it->second.end());
        entries.push_back(entry);
    };
    add(*this);
    if (_peer)
        add(*_peer);
    // std::sort is not stable, so two equal bests may come out in either order, though ranks stay
    // 1, 2, and so on.
    std::sort(entries.begin(), entries.end(), [](auto& l, auto& r) { return l.value > r.value; });
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i].rank = static_cast<int64_t>(i) + 1;
    if (done)
        defer([done, entries] { done(entries, NetError()); });
}

void FakeGameNetwork::findMatch(const MatchRequest& request, MatchCompletion done)
{
    ++_findMatchCount;
    _lastRequest = request;
    // The scripted error is spent by this call and no search starts, so the fake does not count as
    // searching.
    if (_matchError) {
        const NetError error = _matchError;
        _matchError = NetError();
        if (done)
            defer([done, error] { done(nullptr, error); });
        return;
    }
    _waiting = Waiting::Automatch;
    _group = request.playerGroup;
    _searching = true;
    _matchDone = std::move(done);
    // A pending matchmaker completion is dropped, so only this search's completion can hear of a
    // match.
    _matchmakerDone = nullptr;
    tryMeet();
}

void FakeGameNetwork::cancelMatchRequest()
{
    ++_cancelCount;
    // Only an automatch search is cancelled; a matchmaker search goes on, though the call is
    // counted.
    if (_waiting == Waiting::Automatch) {
        _waiting = Waiting::None;
        _searching = false;
        _matchDone = nullptr;
    }
}

void FakeGameNetwork::showMatchmaker(const MatchRequest& request, MatchmakerCompletion done)
{
    ++_matchmakerCount;
    _lastRequest = request;
    // The scripted outcome comes with a null match and replaces the search entirely.
    if (_matchmakerScripted) {
        _matchmakerScripted = false;
        const MatchmakerOutcome outcome = _matchmakerOutcome;
        const NetError error = _matchmakerError;
        if (done)
            defer([done, outcome, error] { done(outcome, nullptr, error); });
        return;
    }
    _waiting = Waiting::Inviting;
    _group = request.playerGroup;
    _searching = true;
    _matchmakerDone = std::move(done);
    _matchDone = nullptr;
    tryMeet();
}

void FakeGameNetwork::showMatchmakerForInvitation(const MatchInvitation& invitation, MatchmakerCompletion done)
{
    ++_invitationMatchmakerCount;
    if (_matchmakerScripted) {
        _matchmakerScripted = false;
        const MatchmakerOutcome outcome = _matchmakerOutcome;
        const NetError error = _matchmakerError;
        if (done)
            defer([done, outcome, error] { done(outcome, nullptr, error); });
        return;
    }
    _waiting = Waiting::Invited;
    _group = invitation.playerGroup;
    _searching = true;
    _matchmakerDone = std::move(done);
    _matchDone = nullptr;
    tryMeet();
}

void FakeGameNetwork::dismissMatchmaker()
{
    ++_dismissCount;
    // An automatch search is left running; only the two matchmaker states end here.
    if (_waiting == Waiting::Inviting || _waiting == Waiting::Invited) {
        _waiting = Waiting::None;
        _searching = false;
        _matchmakerDone = nullptr;
    }
}

void FakeGameNetwork::tryMeet()
{
    if (!_peer)
        return;
    FakeGameNetwork& other = *_peer;
    // Automatching needs both sides in the same player group; an invitation pairing ignores the
    // groups.
    const bool automatch = _waiting == Waiting::Automatch && other._waiting == Waiting::Automatch &&
                           _group == other._group;
    const bool invited = (_waiting == Waiting::Inviting && other._waiting == Waiting::Invited) ||
                         (_waiting == Waiting::Invited && other._waiting == Waiting::Inviting);
    if (!automatch && !invited)
        return;
    // Each side's match names the other player as its remote and takes its own side's
    // expected-player count.
    auto mine = std::make_shared<FakeGameMatch>(this, other._playerId, _expectedPlayers);
    auto theirs = std::make_shared<FakeGameMatch>(&other, _playerId, other._expectedPlayers);
    mine->_other = theirs;
    theirs->_other = mine;
    // Both are registered so that either network's destructor can detach the one it owns.
    liveMatches().push_back(mine);
    liveMatches().push_back(theirs);
    // Each completion lands on its own fake's queue, so each side learns of the match on its own
    // poll.
    found(mine);
    other.found(theirs);
}

void FakeGameNetwork::found(std::shared_ptr<FakeGameMatch> match)
{
    _match = match;
    _waiting = Waiting::None;
    _searching = false;
    // At most one of the two completions is set, since each search clears the other kind.
    if (_matchDone) {
        MatchCompletion done = std::move(_matchDone);
        _matchDone = nullptr;
        defer([done, match] { done(match, NetError()); });
    } else if (_matchmakerDone) {
        MatchmakerCompletion done = std::move(_matchmakerDone);
        _matchmakerDone = nullptr;
        defer([done, match] { done(MatchmakerOutcome::Found, match, NetError()); });
    }
}

void FakeGameNetwork::loadPlayers(const std::vector<std::string>& playerIds, PlayersCompletion done)
{
    // Returning before the error check leaves a scripted lookup error unspent for the next call
    // that has a completion.
    if (!done)
        return;
    if (_lookupError) {
        const NetError error = _lookupError;
        _lookupError = NetError();
        defer([done, error] { done({}, error); });
        return;
    }
    std::vector<NetPlayer> players;
    for (const std::string& id : playerIds) {
        // The peer is checked before the local player; any other id comes back with its id as its
        // alias.
        if (_peer && id == _peer->_playerId)
            players.push_back({id, _peer->_alias});
        else if (id == _playerId)
            players.push_back({id, _alias});
        else
            players.push_back({id, id});
    }
    defer([done, players] { done(players, NetError()); });
}

void FakeGameNetwork::loadPhoto(const std::string& playerId, PhotoCompletion done)
{
    if (!done)
        return;
    std::vector<uint8_t> photo;
    // An unknown player gets an empty photo with no error.
    if (_peer && playerId == _peer->_playerId)
        photo = _peer->_photo;
    else if (playerId == _playerId)
        photo = _photo;
    defer([done, photo] { done(photo, NetError()); });
}

// ---- FakeGameMatch ----

FakeGameMatch::FakeGameMatch(FakeGameNetwork* owner, std::string remotePlayerId, int expectedPlayers)
    : _owner(owner), _remotePlayerId(std::move(remotePlayerId)), _expected(expectedPlayers)
{
}

void FakeGameMatch::deliver(std::function<void(GameMatchDelegate&, GameMatch&)> call)
{
    // A match detached by its network's destructor delivers nothing.
    if (!_owner)
        return;
    // The queued call holds the match only weakly, so a match destroyed before the poll is skipped
    // rather than kept alive.
    std::weak_ptr<FakeGameMatch> weak = shared_from_this();
    _owner->defer([weak, call] {
        auto self = weak.lock();
        // A match left locally hears nothing more.
        if (!self || self->_disconnected || !self->_delegate)
            return;
        call(*self->_delegate, *self);
    });
}

// Data with no sender named comes from the remote player.
void FakeGameMatch::receive(std::vector<uint8_t> data)
{
    receive(std::move(data), _remotePlayerId);
}

void FakeGameMatch::receive(std::vector<uint8_t> data, const std::string& fromPlayerId)
{
    deliver([data, fromPlayerId](GameMatchDelegate& d, GameMatch& m) { d.matchDidReceiveData(m, data, fromPlayerId); });
}

void FakeGameMatch::dropPeer()
{
    const std::string id = _remotePlayerId;
    deliver([id](GameMatchDelegate& d, GameMatch& m) { d.matchPlayerDidChangeState(m, id, PeerState::Disconnected); });
}

void FakeGameMatch::peerWentSilent(double seconds)
{
    const std::string id = _remotePlayerId;
    deliver([id, seconds](GameMatchDelegate& d, GameMatch& m) { d.matchPlayerWentSilent(m, id, seconds); });
}

void FakeGameMatch::failConnection(const NetError& error)
{
    const std::string id = _remotePlayerId;
    deliver([id, error](GameMatchDelegate& d, GameMatch& m) { d.matchConnectionWithPlayerFailed(m, id, error); });
}

void FakeGameMatch::failMatch(const NetError& error)
{
    deliver([error](GameMatchDelegate& d, GameMatch& m) { d.matchDidFail(m, error); });
}

void FakeGameMatch::connectExpectedPlayers()
{
    // The count drops to zero at once, before the delegate hears "connected" on the next poll.
    _expected = 0;
    const std::string id = _remotePlayerId;
    deliver([id](GameMatchDelegate& d, GameMatch& m) { d.matchPlayerDidChangeState(m, id, PeerState::Connected); });
}

bool FakeGameMatch::sendDataToAllPlayers(const uint8_t* data, size_t size)
{
    auto other = _other.lock();
    // A send fails when this side refuses or left, or when the other side is gone or disconnected;
    // nothing is recorded then.
    if (_refuse || _disconnected || !other || other->_disconnected)
        return false;
    std::vector<uint8_t> bytes(data, data + size);
    _sent.push_back(bytes);
    // The other side's remote player is this side's player, so the receiver sees the bytes as
    // coming from us.
    const std::string from = other->_remotePlayerId;
    other->receive(std::move(bytes), from);
    return true;
}

void FakeGameMatch::disconnect()
{
    // Repeated calls do nothing, so the other side hears "disconnected" only once.
    if (_disconnected)
        return;
    _disconnected = true;
    // The other side sees its peer go, as a closed connection would show.
    if (auto other = _other.lock())
        other->dropPeer();
}
