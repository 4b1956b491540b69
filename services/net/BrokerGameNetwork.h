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
#include "services/net/ScoreOutbox.h"

class BrokerMatch;

// The game network over the loopback match broker. Signing in connects (starting the broker
// when none answers and the settings allow it); the player group of a request is the broker's
// group; match data travels as opaque blocks; scores live on the broker. The matchmaker has no
// screen here: with players to invite it invites the first of them, otherwise it searches like
// automatch. An invitation that arrives is handed to the invitation handler as accepted.
class BrokerGameNetwork : public GameNetwork, private BrokerClient::Listener
{
public:
    // Score reports the broker has not acknowledged are kept in outboxDirectory (empty: in
    // memory only).
    explicit BrokerGameNetwork(BrokerClient::Config config, const std::string& outboxDirectory = std::string());
    ~BrokerGameNetwork() override;

    // The settings of the environment with the persistent id kept in writableDirectory.
    static std::unique_ptr<BrokerGameNetwork> fromSettings(const BrokerSettings& settings,
                                                           const std::string& writableDirectory);

    bool isAvailable() const override { return true; }
    void poll() override;

    void authenticateLocalPlayer(Completion done) override;
    bool isAuthenticated() const override { return _authenticated; }
    std::string localPlayerId() const override { return _client.playerId(); }
    std::string localPlayerAlias() const override { return _client.config().alias; }
    void setAuthenticationChangedHandler(std::function<void()> handler) override;
    std::string unavailableReason() const override;

    // The report goes into the outbox first and stays there until the broker takes it or
    // refuses it for good; it is sent now when signed in, and again after every sign-in. The
    // completion tells the broker's answer, or that the report waits (not signed in, the
    // connection lost before the answer).
    void reportScore(const std::string& category, int64_t value, Completion done) override;
    void loadScores(const std::string& category, ScoresCompletion done) override;

    void findMatch(const MatchRequest& request, MatchCompletion done) override;
    void cancelMatchRequest() override;
    void showMatchmaker(const MatchRequest& request, MatchmakerCompletion done) override;
    void showMatchmakerForInvitation(const MatchInvitation& invitation, MatchmakerCompletion done) override;
    void dismissMatchmaker() override;
    void setInvitationHandler(InvitationHandler handler) override;
    void setInvitationWithdrawnHandler(InvitationWithdrawnHandler handler) override;
    void declineInvitation(const MatchInvitation& invitation, InviteDecline why) override;

    void loadPlayers(const std::vector<std::string>& playerIds, PlayersCompletion done) override;
    void loadPhoto(const std::string& playerId, PhotoCompletion done) override;
    void loadOnlinePlayers(const std::vector<std::string>& playerIds, PresenceCompletion done) override;
    void findPlayerByAlias(const std::string& alias, FindPlayerCompletion done) override;

    // Presence questions waiting for the broker's answer; more are refused at once.
    static constexpr size_t kMaxPresenceQueries = 8;

    BrokerClient& client() { return _client; }
    const ScoreOutbox& scoreOutbox() const { return _outbox; }

    // The broker's answer to one reported score: committed, or refused and why.
    struct ScoreAnswer
    {
        std::string leaderboard;
        int64_t score = 0;
        brokerwire::ErrorCode code = brokerwire::ErrorCode::None;
        std::string text;
        bool committed() const { return code == brokerwire::ErrorCode::None; }
        // Refused for now (the broker is busy or cannot write): the same report may be sent later.
        bool worthRetrying() const
        {
            return code == brokerwire::ErrorCode::StoreUnavailable || code == brokerwire::ErrorCode::TooManyReports;
        }
    };
    // Told every score answer, on the main thread from inside poll().
    void setScoreAnswerHandler(std::function<void(const ScoreAnswer&)> handler);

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
    void brokerScoreAnswer(const brokerwire::Message& answer) override;

    bool startSearch(const MatchRequest& request);
    // Not signed in after an earlier try: tries again now and calls `then` with the outcome
    // (kNotAuthenticated or kFull when it fails). False when sign-in was never started.
    bool signInAgainFirst(std::function<void(const NetError&)> then);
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
    bool sendScore(const std::string& leaderboard, int64_t score);
    // Every report still in the outbox, once signed in.
    void resendScores();
    // A refusal that sending the report again cannot change.
    static bool isFinalRefusal(brokerwire::ErrorCode code);
    // The broker answers presence questions in order: each answer (or refusal) is the oldest's.
    struct PresenceQuery
    {
        std::string alias; // empty for a question about ids
        std::vector<std::string> ids; // the ids asked about
        PresenceCompletion online;
        FindPlayerCompletion found;
    };
    bool sendPresenceQuery(const brokerwire::Message& question, PresenceQuery query);
    void presenceAnswered(const brokerwire::Message& answer);
    void failPresenceQueries(const NetError& error, bool onlyOldest);

    BrokerClient _client;
    // Set when the settings name no usable broker: sign-in fails with it, nothing is reached.
    std::string _refusal;
    bool _authenticated = false;
    std::vector<Completion> _signInWaiters;
    std::function<void()> _authenticationChanged;
    std::function<void(const ScoreAnswer&)> _scoreAnswered;
    InvitationHandler _invitationHandler;
    InvitationWithdrawnHandler _withdrawnHandler;
    uint64_t _nextInvitationId = 1;
    uint64_t _deferredSearch = 0; // the search waiting for a sign-in; bumped when it is called off

    SearchKind _search = SearchKind::None;
    std::string _invitee; // whom the current search invites; empty for an automatch
    MatchCompletion _automatchDone;
    MatchmakerCompletion _matchmakerDone;

    std::shared_ptr<BrokerMatch> _match; // the match the broker has us in, while it lasts
    std::map<std::string, std::string> _knownAliases; // player id -> alias, as the broker told us
    std::deque<std::pair<std::string, ScoresCompletion>> _scoreQueries;
    ScoreOutbox _outbox;
    struct PendingReport
    {
        std::string leaderboard;
        int64_t score = 0;
        Completion done;
    };
    std::deque<PendingReport> _pendingReports; // sent, waiting for the broker's answer
    std::vector<std::function<void()>> _due;
    std::deque<PresenceQuery> _presenceQueries;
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
