#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "services/net/GameNetwork.h"

class FakeGameMatch;

// A scripted game network in the same process, for tests. Two fakes can be paired: matches
// they find join them, and one side's sends reach the other side's delegate on the other's
// next poll. Sign-in results, failures, disconnects and invitations are scripted; everything is
// delivered only from poll(), in the order it was queued.
class FakeGameNetwork : public GameNetwork
{
public:
    FakeGameNetwork(std::string playerId, std::string alias);
    ~FakeGameNetwork() override;

    // Joins two fakes; searches of one can then meet searches of the other.
    static void pair(FakeGameNetwork& a, FakeGameNetwork& b);

    // ---- scripting ----
    void setAvailable(bool available) { _available = available; }
    // The result of the next sign-in (success by default).
    void scriptAuthentication(const NetError& result) { _authResult = result; }
    // The next automatch fails with this error instead of searching.
    void scriptMatchError(const NetError& error) { _matchError = error; }
    // The next matchmaker view, for a request or for an invitation, ends this way instead of
    // searching (cancelled or failed).
    void scriptMatchmaker(MatchmakerOutcome outcome, const NetError& error);
    // The next player lookup fails with this error.
    void scriptLookupError(const NetError& error) { _lookupError = error; }
    // This player's photo, as the bytes of an image file.
    void setPhoto(std::vector<uint8_t> imageFile) { _photo = std::move(imageFile); }
    // New matches expect this many more players, who connect only on connectExpectedPlayers.
    void scriptExpectedPlayers(int count) { _expectedPlayers = count; }
    // The paired player invites this one: the invitation handler runs on the next poll.
    void receiveInvitationFromPeer();
    // The paired player calls its invitation off: the withdrawn handler runs on the next poll.
    void withdrawInvitationOfPeer();
    // The players this fake says are signed in (presence questions and finding by alias).
    void setOnlinePlayers(std::vector<NetPlayer> players) { _online = std::move(players); }
    // Presence questions and alias searches fail with this error until it is cleared.
    void scriptPresenceError(const NetError& error) { _presenceError = error; }
    int presenceQueryCount() const { return _presenceQueryCount; }
    // The invitations turned down, with why, in order.
    const std::vector<std::pair<std::string, InviteDecline>>& declines() const { return _declines; }
    // The running match (the latest one found), or null.
    FakeGameMatch* currentMatch() const { return _match.get(); }
    std::shared_ptr<FakeGameMatch> currentMatchShared() const { return _match; }

    // What was asked of the network, for tests.
    int findMatchCount() const { return _findMatchCount; }
    int cancelCount() const { return _cancelCount; }
    int matchmakerCount() const { return _matchmakerCount; }
    int invitationMatchmakerCount() const { return _invitationMatchmakerCount; }
    int dismissCount() const { return _dismissCount; }
    bool isSearching() const { return _searching; }
    const MatchRequest& lastRequest() const { return _lastRequest; }
    const std::map<std::string, std::vector<int64_t>>& reportedScores() const { return _scores; }
    // Queues a callback for this fake's next poll.
    void defer(std::function<void()> call);

    // ---- GameNetwork ----
    bool isAvailable() const override { return _available; }
    void poll() override;

    void authenticateLocalPlayer(Completion done) override;
    bool isAuthenticated() const override { return _authenticated; }
    std::string localPlayerId() const override { return _playerId; }
    std::string localPlayerAlias() const override { return _alias; }
    void setAuthenticationChangedHandler(std::function<void()> handler) override { _authChanged = std::move(handler); }

    void reportScore(const std::string& category, int64_t value, Completion done) override;
    void loadScores(const std::string& category, ScoresCompletion done) override;

    void findMatch(const MatchRequest& request, MatchCompletion done) override;
    void cancelMatchRequest() override;
    void showMatchmaker(const MatchRequest& request, MatchmakerCompletion done) override;
    void showMatchmakerForInvitation(const MatchInvitation& invitation, MatchmakerCompletion done) override;
    void dismissMatchmaker() override;
    void setInvitationHandler(InvitationHandler handler) override { _invitationHandler = std::move(handler); }
    void setInvitationWithdrawnHandler(InvitationWithdrawnHandler handler) override
    {
        _withdrawnHandler = std::move(handler);
    }
    void declineInvitation(const MatchInvitation& invitation, InviteDecline why) override;

    void loadPlayers(const std::vector<std::string>& playerIds, PlayersCompletion done) override;
    void loadPhoto(const std::string& playerId, PhotoCompletion done) override;
    void loadOnlinePlayers(const std::vector<std::string>& playerIds, PresenceCompletion done) override;
    void findPlayerByAlias(const std::string& alias, FindPlayerCompletion done) override;

private:
    enum class Waiting
    {
        None,
        Automatch,
        Inviting,
        Invited,
    };

    void tryMeet();
    void found(std::shared_ptr<FakeGameMatch> match);

    std::string _playerId;
    std::string _alias;
    bool _available = true;
    bool _authenticated = false;
    NetError _authResult;
    NetError _matchError;
    NetError _lookupError;
    bool _matchmakerScripted = false;
    MatchmakerOutcome _matchmakerOutcome = MatchmakerOutcome::Cancelled;
    NetError _matchmakerError;
    int _expectedPlayers = 0;
    std::vector<uint8_t> _photo;
    FakeGameNetwork* _peer = nullptr;

    Waiting _waiting = Waiting::None;
    int _group = 0;
    bool _searching = false;
    MatchCompletion _matchDone;
    MatchmakerCompletion _matchmakerDone;
    MatchRequest _lastRequest;

    std::shared_ptr<FakeGameMatch> _match;
    std::function<void()> _authChanged;
    InvitationHandler _invitationHandler;
    InvitationWithdrawnHandler _withdrawnHandler;
    std::map<std::string, std::vector<int64_t>> _scores;
    std::vector<std::function<void()>> _due;

    int _findMatchCount = 0;
    int _cancelCount = 0;
    int _matchmakerCount = 0;
    int _invitationMatchmakerCount = 0;
    int _dismissCount = 0;
    std::vector<NetPlayer> _online;
    NetError _presenceError;
    int _presenceQueryCount = 0;
    std::vector<std::pair<std::string, InviteDecline>> _declines;
};

// One side of a fake match. Its sends reach the other side's delegate on the other fake's poll.
class FakeGameMatch : public GameMatch, public std::enable_shared_from_this<FakeGameMatch>
{
public:
    FakeGameMatch(FakeGameNetwork* owner, std::string remotePlayerId, int expectedPlayers);

    // ---- scripting ----
    // Sends are refused from now on (or accepted again).
    void refuseSends(bool refuse) { _refuse = refuse; }
    // Bytes arriving from the remote player, as if sent; delivered on the owner's next poll.
    void receive(std::vector<uint8_t> data);
    void receive(std::vector<uint8_t> data, const std::string& fromPlayerId);
    // The remote player's connection drops: the delegate hears "disconnected" on the next poll.
    void dropPeer();
    // The network ends the match: the peer has said nothing for `seconds`.
    void peerWentSilent(double seconds);
    void failConnection(const NetError& error);
    void failMatch(const NetError& error);
    // The expected players connect: "connected" on the next poll.
    void connectExpectedPlayers();
    // Every block this side sent, in order.
    const std::vector<std::vector<uint8_t>>& sent() const { return _sent; }
    void clearSent() { _sent.clear(); }
    bool isDisconnected() const { return _disconnected; }

    // ---- GameMatch ----
    std::vector<std::string> playerIds() const override { return {_remotePlayerId}; }
    int expectedPlayerCount() const override { return _expected; }
    bool sendDataToAllPlayers(const uint8_t* data, size_t size) override;
    void disconnect() override;
    void setDelegate(GameMatchDelegate* delegate) override { _delegate = delegate; }
    GameMatchDelegate* delegate() const override { return _delegate; }

private:
    friend class FakeGameNetwork;
    void deliver(std::function<void(GameMatchDelegate&, GameMatch&)> call);

    FakeGameNetwork* _owner;
    std::string _remotePlayerId;
    int _expected;
    std::weak_ptr<FakeGameMatch> _other;
    GameMatchDelegate* _delegate = nullptr;
    bool _refuse = false;
    bool _disconnected = false;
    std::vector<std::vector<uint8_t>> _sent;
};
