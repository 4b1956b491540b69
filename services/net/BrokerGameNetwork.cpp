#include "services/net/BrokerGameNetwork.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "engine/base/Log.h"
#include "services/net/PlayerIdentity.h"
#include "services/net/PlayerSecret.h"

using brokerwire::ErrorCode;
using brokerwire::Message;
using brokerwire::Opcode;

namespace {

NetError notSignedIn()
{
    return NetError{NetError::kNotAuthenticated, "the local player is not signed in"};
}

NetError failed(const std::string& why)
{
    return NetError{NetError::kFailed, why};
}

// The broker's group names are the request's player group in decimal.
bool groupNumber(const std::string& group, int* out)
{
    if (group.empty() || group.size() > 11)
        return false;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(group.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
        return false;
    *out = static_cast<int>(value);
    return true;
}

} // namespace

// ---- BrokerMatch ----

BrokerMatch::BrokerMatch(BrokerGameNetwork* network, uint32_t matchId, NetPlayer peer)
    : _network(network), _matchId(matchId), _peer(std::move(peer))
{
}

bool BrokerMatch::sendDataToAllPlayers(const uint8_t* data, size_t size)
{
    if (!_network || (size > 0 && !data) || size > brokerwire::kMaxDataBytes)
        return false;
    return _network->sendMatchData(data, size);
}

void BrokerMatch::disconnect()
{
    if (_network && _network->_match.get() == this)
        _network->leaveCurrentMatch();
    _network = nullptr;
}

// ---- BrokerGameNetwork ----

BrokerGameNetwork::BrokerGameNetwork(BrokerClient::Config config) : _client(std::move(config))
{
    _client.setListener(this);
}

BrokerGameNetwork::~BrokerGameNetwork()
{
    _client.setListener(nullptr);
    if (_match)
        _match->_network = nullptr;
}

std::unique_ptr<BrokerGameNetwork> BrokerGameNetwork::fromSettings(const BrokerSettings& settings,
                                                                   const std::string& writableDirectory)
{
    BrokerClient::Config config;
    config.host = settings.host;
    config.port = settings.port;
    config.brokerPath = settings.autoStart ? settings.brokerPath : std::string();
    config.socketPath = settings.autoStart ? settings.socketPath : std::string();
    config.brokerLogPath = config.brokerPath.empty() ? std::string() : settings.brokerLogPath;
    config.alias = settings.alias;
    config.playerId = PlayerIdentity::loadOrCreate(writableDirectory);
    config.secret = PlayerSecret::loadOrCreate(writableDirectory);
    // A broker the game starts keeps its players and scores beside the game's own files.
    std::string directory = writableDirectory;
    if (!directory.empty() && directory.back() != '/')
        directory += '/';
    if (config.brokerPath.size() > 0)
        config.brokerDataPath = directory + "broker.sqlite";
    auto network = std::make_unique<BrokerGameNetwork>(std::move(config));
    network->_refusal = settings.problem;
    return network;
}

void BrokerGameNetwork::later(std::function<void()> call)
{
    _due.push_back(std::move(call));
}

void BrokerGameNetwork::poll()
{
    _client.poll();
    // Calls queued by these calls wait for the next poll.
    std::vector<std::function<void()>> due;
    due.swap(_due);
    for (auto& call : due)
        call();
}

// ---- local player ----

void BrokerGameNetwork::authenticateLocalPlayer(Completion done)
{
    if (_authenticated) {
        if (done)
            later([done] { done(NetError()); });
        return;
    }
    if (!_refusal.empty()) {
        if (done)
            later([done, reason = _refusal] { done(NetError{NetError::kNotAvailable, reason}); });
        return;
    }
    if (done)
        _signInWaiters.push_back(std::move(done));
    _client.start();
}

std::string BrokerGameNetwork::unavailableReason() const
{
    return _refusal.empty() ? _client.startedBrokerFailure() : _refusal;
}

void BrokerGameNetwork::setAuthenticationChangedHandler(std::function<void()> handler)
{
    _authenticationChanged = std::move(handler);
}

void BrokerGameNetwork::brokerSignedIn()
{
    _authenticated = true;
    std::vector<Completion> waiters;
    waiters.swap(_signInWaiters);
    for (auto& done : waiters)
        done(NetError());
    if (_authenticationChanged)
        _authenticationChanged();
}

void BrokerGameNetwork::brokerSignInFailed(const std::string& reason)
{
    engine::log("match broker: sign-in failed: %s", reason.c_str());
    std::vector<Completion> waiters;
    waiters.swap(_signInWaiters);
    for (auto& done : waiters)
        done(NetError{NetError::kNotAvailable, reason});
}

void BrokerGameNetwork::brokerConnectionLost()
{
    _authenticated = false;
    finishSearch(nullptr, failed("the connection to the match broker was lost"));
    std::deque<std::pair<std::string, ScoresCompletion>> queries;
    queries.swap(_scoreQueries);
    for (auto& query : queries) {
        if (query.second)
            query.second({}, failed("the connection to the match broker was lost"));
    }
    if (std::shared_ptr<BrokerMatch> match = std::move(_match)) {
        match->_network = nullptr;
        if (GameMatchDelegate* delegate = match->delegate())
            delegate->matchDidFail(*match, failed("the connection to the match broker was lost"));
    }
    if (_authenticationChanged)
        _authenticationChanged();
}

// ---- scores ----

void BrokerGameNetwork::reportScore(const std::string& category, int64_t value, Completion done)
{
    NetError result;
    if (!_authenticated) {
        result = notSignedIn();
    } else {
        Message m;
        m.op = Opcode::ReportScore;
        m.leaderboard = category;
        m.score = value;
        if (!_client.send(m))
            result = failed("the score cannot be sent");
    }
    if (done)
        later([done, result] { done(result); });
}

void BrokerGameNetwork::loadScores(const std::string& category, ScoresCompletion done)
{
    if (!_authenticated) {
        if (done)
            later([done] { done({}, notSignedIn()); });
        return;
    }
    Message m;
    m.op = Opcode::QueryScores;
    m.leaderboard = category;
    if (!_client.send(m)) {
        if (done)
            later([done] { done({}, failed("the leaderboard cannot be asked for")); });
        return;
    }
    _scoreQueries.emplace_back(category, std::move(done));
}

// ---- matchmaking ----

bool BrokerGameNetwork::startSearch(const MatchRequest& request)
{
    leaveCurrentMatch();
    Message m;
    if (!request.playersToInvite.empty()) {
        m.op = Opcode::Invite;
        m.playerId = request.playersToInvite.front();
    } else {
        m.op = Opcode::Find;
    }
    m.group = std::to_string(request.playerGroup);
    // A new search replaces an older one on the broker, whose completion is dropped.
    dropSearch();
    return _client.send(m);
}

void BrokerGameNetwork::findMatch(const MatchRequest& request, MatchCompletion done)
{
    if (!_authenticated) {
        if (done)
            later([done] { done(nullptr, notSignedIn()); });
        return;
    }
    if (!startSearch(request)) {
        if (done)
            later([done] { done(nullptr, failed("the search cannot be sent")); });
        return;
    }
    _search = SearchKind::Automatch;
    _automatchDone = std::move(done);
}

void BrokerGameNetwork::cancelMatchRequest()
{
    cancelSearch(SearchKind::Automatch);
}

void BrokerGameNetwork::showMatchmaker(const MatchRequest& request, MatchmakerCompletion done)
{
    if (!_authenticated) {
        if (done)
            later([done] { done(MatchmakerOutcome::Failed, nullptr, notSignedIn()); });
        return;
    }
    if (!startSearch(request)) {
        if (done)
            later([done] { done(MatchmakerOutcome::Failed, nullptr, failed("the search cannot be sent")); });
        return;
    }
    _search = SearchKind::Matchmaker;
    _matchmakerDone = std::move(done);
}

void BrokerGameNetwork::showMatchmakerForInvitation(const MatchInvitation& invitation, MatchmakerCompletion done)
{
    if (!_authenticated) {
        if (done)
            later([done] { done(MatchmakerOutcome::Failed, nullptr, notSignedIn()); });
        return;
    }
    leaveCurrentMatch();
    dropSearch();
    Message m;
    m.op = Opcode::Accept;
    m.playerId = invitation.inviterId;
    if (!_client.send(m)) {
        if (done)
            later([done] { done(MatchmakerOutcome::Failed, nullptr, failed("the invitation cannot be answered")); });
        return;
    }
    _search = SearchKind::Matchmaker;
    _matchmakerDone = std::move(done);
}

void BrokerGameNetwork::dismissMatchmaker()
{
    cancelSearch(SearchKind::Matchmaker);
}

void BrokerGameNetwork::setInvitationHandler(InvitationHandler handler)
{
    _invitationHandler = std::move(handler);
}

void BrokerGameNetwork::dropSearch()
{
    _search = SearchKind::None;
    _automatchDone = nullptr;
    _matchmakerDone = nullptr;
}

void BrokerGameNetwork::cancelSearch(SearchKind kind)
{
    if (_search != kind)
        return;
    Message m;
    m.op = Opcode::Cancel;
    _client.send(m);
    dropSearch();
}

void BrokerGameNetwork::finishSearch(const std::shared_ptr<GameMatch>& match, const NetError& error)
{
    // Taken first: a completion may start the next search.
    const SearchKind kind = _search;
    MatchCompletion automatch = std::move(_automatchDone);
    MatchmakerCompletion matchmaker = std::move(_matchmakerDone);
    dropSearch();
    if (kind == SearchKind::Automatch && automatch)
        automatch(match, error);
    else if (kind == SearchKind::Matchmaker && matchmaker)
        matchmaker(match ? MatchmakerOutcome::Found : MatchmakerOutcome::Failed, match, error);
}

void BrokerGameNetwork::matched(const Message& message)
{
    const brokerwire::Peer& peer = message.peers.front();
    _knownAliases[peer.playerId] = peer.alias;
    if (_search == SearchKind::None) {
        // Paired just before our cancel reached the broker: nobody here wants this match.
        Message leave;
        leave.op = Opcode::Leave;
        _client.send(leave);
        return;
    }
    if (_match)
        _match->_network = nullptr;
    auto match = std::make_shared<BrokerMatch>(this, message.matchId, NetPlayer{peer.playerId, peer.alias});
    _match = match;
    finishSearch(match, NetError());
}

void BrokerGameNetwork::leaveCurrentMatch()
{
    if (!_match)
        return;
    _match->_network = nullptr;
    _match.reset();
    Message leave;
    leave.op = Opcode::Leave;
    _client.send(leave);
}

bool BrokerGameNetwork::sendMatchData(const uint8_t* data, size_t size)
{
    Message m;
    m.op = Opcode::Data;
    if (size > 0)
        m.data.assign(data, data + size);
    return _client.send(m);
}

// ---- messages from the broker ----

void BrokerGameNetwork::brokerMessage(const Message& message)
{
    switch (message.op) {
    case Opcode::Matched:
        matched(message);
        break;
    case Opcode::PeerState: {
        std::shared_ptr<BrokerMatch> match = _match;
        if (!match || match->peer().playerId != message.playerId)
            break;
        if (!message.connected) {
            // The broker ends a match when either player goes.
            match->_network = nullptr;
            _match.reset();
        }
        if (GameMatchDelegate* delegate = match->delegate())
            delegate->matchPlayerDidChangeState(*match, message.playerId,
                                                message.connected ? PeerState::Connected : PeerState::Disconnected);
        break;
    }
    case Opcode::Relayed: {
        std::shared_ptr<BrokerMatch> match = _match;
        if (!match || match->peer().playerId != message.playerId)
            break;
        if (GameMatchDelegate* delegate = match->delegate())
            delegate->matchDidReceiveData(*match, message.data, message.playerId);
        break;
    }
    case Opcode::Error:
        switch (message.code) {
        case ErrorCode::AlreadyInMatch:
        case ErrorCode::NoSuchPlayer:
        case ErrorCode::InviteGone:
            finishSearch(nullptr, failed(message.text));
            break;
        case ErrorCode::NotInMatch:
            break; // data sent as the match ended; the peer's departure is reported already
        default:
            engine::log("match broker: %s", message.text.c_str());
            break;
        }
        break;
    case Opcode::Invited: {
        int group = 0;
        if (!groupNumber(message.group, &group))
            break;
        _knownAliases[message.playerId] = message.alias;
        if (_invitationHandler) {
            MatchInvitation invitation;
            invitation.id = _nextInvitationId++;
            invitation.inviterId = message.playerId;
            invitation.inviterAlias = message.alias;
            invitation.playerGroup = group;
            _invitationHandler(invitation, {});
        }
        break;
    }
    case Opcode::Scores: {
        auto query = _scoreQueries.begin();
        while (query != _scoreQueries.end() && query->first != message.leaderboard)
            ++query;
        if (query == _scoreQueries.end())
            break;
        ScoresCompletion done = std::move(query->second);
        _scoreQueries.erase(query);
        std::vector<LeaderboardEntry> scores;
        int64_t rank = 0;
        const int64_t total = message.total;
        for (const brokerwire::ScoreEntry& e : message.entries) {
            _knownAliases[e.playerId] = e.alias;
            scores.push_back(LeaderboardEntry{e.playerId, e.alias, e.score, ++rank, total});
        }
        // The broker answers the top rows; the player's own row below them comes last.
        if (message.place > message.entries.size())
            scores.push_back(LeaderboardEntry{message.own.playerId, message.own.alias, message.own.score,
                                              static_cast<int64_t>(message.place), total});
        if (done)
            done(scores, NetError());
        break;
    }
    default:
        break;
    }
}

// ---- players ----

void BrokerGameNetwork::loadPlayers(const std::vector<std::string>& playerIds, PlayersCompletion done)
{
    if (!done)
        return;
    std::vector<NetPlayer> players;
    NetError error;
    for (const std::string& id : playerIds) {
        if (id == localPlayerId()) {
            players.push_back({id, localPlayerAlias()});
            continue;
        }
        auto known = _knownAliases.find(id);
        if (known == _knownAliases.end()) {
            error = failed("unknown player");
            players.clear();
            break;
        }
        players.push_back({id, known->second});
    }
    later([done, players, error] { done(players, error); });
}

void BrokerGameNetwork::loadPhoto(const std::string&, PhotoCompletion done)
{
    // The broker keeps no pictures: every player is without one.
    if (done)
        later([done] { done({}, NetError()); });
}
