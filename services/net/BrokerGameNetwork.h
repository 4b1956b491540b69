#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/net/BrokerClient.h"
#include "services/net/BrokerSettings.h"
#include "services/net/GameNetwork.h"

class BrokerMatch;

// The game network over the loopback match broker. Signing in connects (starting the broker
// when none answers and the settings allow it); the player group of a request is the broker's
// group; match data travels as opaque blocks; scores live on the broker. The matchmaker has no
// screen here: with players to invite it invites the first of them, otherwise it searches like
// automatch. An invitation that arrives is handed to the invitation handler as accepted.
class BrokerGameNetwork : public GameNetwork, private BrokerClient::Listener
{
public:
    explicit BrokerGameNetwork(BrokerClient::Config config);
    ~BrokerGameNetwork() override;

    // The settings of the environment with the persistent id kept in writableDirectory.
    static std::unique_ptr<BrokerGameNetwork> fromSettings(const BrokerSettings& settings,
                                                           const std::string& writableDirectory);

    bool isAvailable() const override { return true; }
    void poll() override;

    void authenticateLocalPlayer(Completion done) override;
    bool isAuthenticated() const override { return _authenticated; }
    std::string localPlayerId() const override { return _client.config().playerId; }
    std::string localPlayerAlias() const override { return _client.config().alias; }
    void setAuthenticationChangedHandler(std::function<void()> handler) override;
    std::string unavailableReason() const override;

    void reportScore(const std::string& category, int64_t value, Completion done) override;
    void loadScores(const std::string& category, ScoresCompletion done) override;

    void findMatch(const MatchRequest& request, MatchCompletion done) override;
    void cancelMatchRequest() override;
    void showMatchmaker(const MatchRequest& request, MatchmakerCompletion done) override;
    void showMatchmakerForInvitation(const MatchInvitation& invitation, MatchmakerCompletion done) override;
    void dismissMatchmaker() override;
    void setInvitationHandler(InvitationHandler handler) override;

    void loadPlayers(const std::vector<std::string>& playerIds, PlayersCompletion done) override;
    void loadPhoto(const std::string& playerId, PhotoCompletion done) override;

    BrokerClient& client() { return _client; }

private:
    friend class BrokerMatch;

    enum class SearchKind
    {
        None,
        Automatch,
        Matchmaker,
    };

    // BrokerClient::Listener
    void brokerSignedIn() override;
    void brokerSignInFailed(const std::string& reason) override;
    void brokerConnectionLost() override;
    void brokerMessage(const brokerwire::Message& message) override;

    bool startSearch(const MatchRequest& request);
    // Forgets the search under way and its completion, telling nobody.
    void dropSearch();
    // Withdraws a search of `kind` from the broker, when that is the one under way.
    void cancelSearch(SearchKind kind);
    // Ends the search under way, telling its completion: `match` found, or `error`.
    void finishSearch(const std::shared_ptr<GameMatch>& match, const NetError& error);
    void matched(const brokerwire::Message& message);
    void leaveCurrentMatch();
    bool sendMatchData(const uint8_t* data, size_t size);
    void later(std::function<void()> call);

    BrokerClient _client;
    // Set when the settings name no usable broker: sign-in fails with it, nothing is reached.
    std::string _refusal;
    bool _authenticated = false;
    std::vector<Completion> _signInWaiters;
    std::function<void()> _authenticationChanged;
    InvitationHandler _invitationHandler;
    uint64_t _nextInvitationId = 1;

    SearchKind _search = SearchKind::None;
    MatchCompletion _automatchDone;
    MatchmakerCompletion _matchmakerDone;

    std::shared_ptr<BrokerMatch> _match; // the match the broker has us in, while it lasts
    std::map<std::string, std::string> _knownAliases; // player id -> alias, as the broker told us
    std::deque<std::pair<std::string, ScoresCompletion>> _scoreQueries;
    std::vector<std::function<void()>> _due;
};

// One two-player match on the broker.
class BrokerMatch : public GameMatch
{
public:
    BrokerMatch(BrokerGameNetwork* network, uint32_t matchId, NetPlayer peer);

    std::vector<std::string> playerIds() const override { return {_peer.playerId}; }
    int expectedPlayerCount() const override { return 0; }
    bool sendDataToAllPlayers(const uint8_t* data, size_t size) override;
    void disconnect() override;
    void setDelegate(GameMatchDelegate* delegate) override { _delegate = delegate; }
    GameMatchDelegate* delegate() const override { return _delegate; }

    uint32_t matchId() const { return _matchId; }
    const NetPlayer& peer() const { return _peer; }
    bool isActive() const { return _network != nullptr; }

private:
    friend class BrokerGameNetwork;

    BrokerGameNetwork* _network; // null once the match is over
    uint32_t _matchId;
    NetPlayer _peer;
    GameMatchDelegate* _delegate = nullptr;
};
