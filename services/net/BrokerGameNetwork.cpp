/*
 * Adapts the broker client to the game's network interface: it is the client's listener, turns
 * sign-in, score, matchmaking, presence and player requests into broker messages, and keeps the
 * completions of open requests in queues that the broker's answers settle, oldest first. A
 * completion that can be decided at once is never called inside the request; later() queues it,
 * and poll() runs it after the client's own poll has delivered the events. Scores are written to
 * the outbox before anything is sent, and whatever it still holds goes out again at each sign-in.
 * A BrokerMatch reaches the network through a back-pointer, which is cleared whenever that match
 * stops being the current one or the network is destroyed.
 */
#include "services/net/BrokerGameNetwork.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "broker/wire/SignInProof.h"
#include "engine/base/AtomicFile.h"
#include "engine/base/Log.h"
#include "services/net/PastOpponents.h"
#include "services/net/PlayerIdentity.h"
#include "services/net/PlayerSecret.h"

// Both sides must agree on the alias limit, so an alias the broker sends always fits the game's
// player record.
static_assert(NetPlayer::kMaxAliasBytes == brokerwire::kMaxAliasBytes, "the game looks for every alias the wire carries");
#include "services/net/PrivateFile.h"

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
    // More than 11 characters cannot be an int32 ("-2147483648" is 11). "42" gives 42; "42x" stops
    // at 'x' and is refused; an empty name is refused before strtol runs.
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

// A size of 0 with a null pointer is allowed and sends an empty data message; a match that is no
// longer current has a null network and sends nothing.
bool BrokerMatch::sendDataToAllPlayers(const uint8_t* data, size_t size)
{
    if (!_network || (size > 0 && !data) || size > brokerwire::kMaxDataBytes)
        return false;
    return _network->sendMatchData(data, size);
}

void BrokerMatch::disconnect()
{
    // Only the current match leaves on the broker; a match that was replaced or ended just loses
    // its back-pointer, so later calls on it do nothing.
    if (_network && _network->_match.get() == this)
        _network->leaveCurrentMatch();
    _network = nullptr;
}

// ---- BrokerGameNetwork ----

BrokerGameNetwork::BrokerGameNetwork(BrokerClient::Config config, const std::string& outboxDirectory)
    : _client(std::move(config)), _outbox(outboxDirectory)
{
    // Events raised inside _client.poll() come back to this object through the listener callbacks
    // below.
    _client.setListener(this);
}

BrokerGameNetwork::~BrokerGameNetwork()
{
    // A BrokerMatch held elsewhere by shared_ptr can outlive the network, so its back-pointer is
    // cleared and it sends nothing after this.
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
    // With auto-start off, the broker program, the socket path and the log path all stay empty, so
    // the client only ever connects to host:port and never starts a broker.
    config.brokerPath = settings.autoStart ? settings.brokerPath : std::string();
    config.socketPath = settings.autoStart ? settings.socketPath : std::string();
    config.brokerLogPath = config.brokerPath.empty() ? std::string() : settings.brokerLogPath;
    config.alias = settings.alias;
    PlayerSecret::Problem keyProblem = PlayerSecret::Problem::None;
    // keyProblem is only read further down, once the network exists, to choose the refusal text.
    config.secret = PlayerSecret::loadOrCreate(writableDirectory, &keyProblem);
    const std::vector<uint8_t> publicKey = brokerwire::publicKeyFor(config.secret);
    config.playerId = PlayerIdentity::loadOrCreate(writableDirectory, publicKey);
    // The fallback id the client signs in with when the broker does not hold the configured
    // playerId for this key.
    config.keyPlayerId = brokerwire::playerIdForKey(publicKey);
    // A broker the game starts keeps its players and scores in the user's one place for them,
    // whatever settings directory this game uses; only without a home beside the game's files.
    if (config.brokerPath.size() > 0) {
        config.brokerDataPath = settings.brokerDataPath.empty()
                                    ? PrivateFile::pathIn(writableDirectory, "broker.sqlite")
                                    : settings.brokerDataPath;
        config.formerBrokerDataPath = settings.formerBrokerDataPath;
    }
    auto network = std::make_unique<BrokerGameNetwork>(std::move(config), writableDirectory);
    // A refusal from the settings wins over a key problem; either one keeps
    // authenticateLocalPlayer from ever starting the client.
    network->_refusal = settings.problem;
    // Without a key the broker can only refuse the sign-in: none is tried, and the player is
    // told it is the key (the log said what is wrong with it).
    if (network->_refusal.empty() && keyProblem != PlayerSecret::Problem::None)
        network->_refusal = keyProblem == PlayerSecret::Problem::Unusable           ? kPlayerKeyUnusable
                            : keyProblem == PlayerSecret::Problem::FolderNotWritable ? kPlayerKeyFolderNotWritable
                                                                                     : kPlayerKeyNotSaved;
    // What a save of the players met, cut short by a crash, left behind.
    if (!writableDirectory.empty())
        engine::removeStaleTemporaries(PrivateFile::pathIn(writableDirectory, PastOpponents::kFileName));
    return network;
}

void BrokerGameNetwork::later(std::function<void()> call)
{
    // Deferred calls run in poll(), so a completion never runs inside the request that it
    // completes.
    _due.push_back(std::move(call));
}

void BrokerGameNetwork::poll()
{
    // The client's events come first, so completions that they queue through later() run in this
    // same poll.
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
    // Already signed in: success is reported on the next poll, and the client is not touched.
    if (_authenticated) {
        if (done)
            later([done] { done(NetError()); });
        return;
    }
    // A known refusal fails every request with kNotAvailable and never starts the client.
    if (!_refusal.empty()) {
        if (done)
            later([done, reason = _refusal] { done(NetError{NetError::kNotAvailable, reason}); });
        return;
    }
    if (done)
        _signInWaiters.push_back(std::move(done));
    // start() does nothing while connecting or signed in, so repeated calls only add waiters, and
    // one sign-in answers them all.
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
    // The waiters are swapped out before any is called: a waiter may start a search, which can add
    // new waiters that belong to the next sign-in.
    _authenticated = true;
    std::vector<Completion> waiters;
    waiters.swap(_signInWaiters);
    for (auto& done : waiters)
        done(NetError());
    if (_authenticationChanged)
        _authenticationChanged();
    // Runs after the waiters and the change handler, so outbox reports go out behind anything
    // those callbacks queued.
    resendScores();
}

void BrokerGameNetwork::brokerSignInFailed(const std::string& reason)
{
    engine::log("match broker: sign-in failed: %s", reason.c_str());
    std::vector<Completion> waiters;
    waiters.swap(_signInWaiters);
    // kFull only when the client says the broker was full; every other reason reaches the waiters
    // as kNotAvailable.
    const int code = _client.turnedAwayFull() ? NetError::kFull : NetError::kNotAvailable;
    for (auto& done : waiters)
        done(NetError{code, reason});
}

void BrokerGameNetwork::brokerConnectionLost()
{
    // Every open request fails here: its answer can only come on the connection that is now gone.
    _authenticated = false;
    const NetError lost{NetError::kConnectionLost, "the connection to the match broker was lost"};
    // A search under way ends as the round does: the connection was lost, nobody was missing.
    finishSearch(nullptr, lost);
    std::deque<std::pair<std::string, ScoresCompletion>> queries;
    queries.swap(_scoreQueries);
    for (auto& query : queries) {
        if (query.second)
            query.second({}, failed("the connection to the match broker was lost"));
    }
    std::deque<PendingReport> reports;
    reports.swap(_pendingReports);
    for (auto& report : reports) {
        if (report.done)
            report.done(failed("the connection to the match broker was lost before the score was kept"));
    }
    failPresenceQueries(failed("the connection to the match broker was lost"), false);
    // _match is emptied before the delegate runs, so a delegate that starts a new search or match
    // does not find the old one still current.
    if (std::shared_ptr<BrokerMatch> match = std::move(_match)) {
        match->_network = nullptr;
        if (GameMatchDelegate* delegate = match->delegate())
            delegate->matchDidFail(*match, lost);
    }
    if (_authenticationChanged)
        _authenticationChanged();
}

// ---- scores ----

void BrokerGameNetwork::reportScore(const std::string& category, int64_t value, Completion done)
{
    // Kept before anything is sent: from here on, quitting or a kill loses nothing.
    _outbox.add(category, value);
    // The outbox already holds the score, so every path below reports a result but never loses it;
    // a failed send is retried at the next sign-in.
    NetError result;
    if (!_authenticated) {
        result = NetError{NetError::kNotAuthenticated, "not signed in; the score is sent at the next sign-in"};
    } else {
        if (sendScore(category, value)) {
            // Completed by the broker's answer, once the score is committed (or refused).
            _pendingReports.push_back(PendingReport{category, value, std::move(done)});
            return;
        }
        result = failed("the score cannot be sent now; it is sent at the next sign-in");
    }
    if (done)
        later([done, result] { done(result); });
}

bool BrokerGameNetwork::sendScore(const std::string& leaderboard, int64_t score)
{
    Message m;
    m.op = Opcode::ReportScore;
    m.leaderboard = leaderboard;
    m.score = score;
    return _client.send(m);
}

// Only these two codes settle a refused score in the outbox; any other refusal keeps it there for
// the next sign-in.
bool BrokerGameNetwork::isFinalRefusal(ErrorCode code)
{
    // Not a board, not a possible time, or more than any match of the player's paid for: no later
    // attempt is taken either. Everything else (busy, too many at once, too soon) may be.
    return code == ErrorCode::BadScore || code == ErrorCode::NotFromAMatch;
}

void BrokerGameNetwork::resendScores()
{
    // Stops at the first send that fails (queue full or connection lost), leaving that report and
    // the rest in the outbox for the next sign-in.
    for (const ScoreOutbox::Report& report : _outbox.pending()) {
        if (!_authenticated || !sendScore(report.leaderboard, report.score))
            return; // the rest waits for the next sign-in
    }
}

void BrokerGameNetwork::setScoreAnswerHandler(std::function<void(const ScoreAnswer&)> handler)
{
    _scoreAnswered = std::move(handler);
}

void BrokerGameNetwork::brokerScoreAnswer(const Message& answer)
{
    if (answer.code != ErrorCode::None)
        engine::log("match broker: score %lld on %s not kept: %s", static_cast<long long>(answer.score),
                    answer.leaderboard.c_str(), answer.text.c_str());
    // Answers come in the order the reports went out.
    auto pending = _pendingReports.begin();
    while (pending != _pendingReports.end() &&
           (pending->leaderboard != answer.leaderboard || pending->score != answer.score))
        ++pending;
    Completion done;
    if (pending != _pendingReports.end()) {
        done = std::move(pending->done);
        _pendingReports.erase(pending);
    }
    // Taken, or refused for good: the outbox is done with it. Refused for now: it stays, and goes
    // again at the next sign-in.
    if (answer.code == ErrorCode::None || isFinalRefusal(answer.code))
        _outbox.settle(answer.leaderboard, answer.score);
    if (_scoreAnswered)
        _scoreAnswered(ScoreAnswer{answer.leaderboard, answer.score, answer.code, answer.text});
    if (done)
        done(answer.code == ErrorCode::None ? NetError() : failed(answer.text));
}

// The query is remembered only after the send succeeds; the Scores answer, or a
// TooManyBoardQueries error, completes it later.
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
    // A new search first leaves any current match and drops the old search's completions without
    // calling them.
    leaveCurrentMatch();
    Message m;
    // Only the first player to invite is asked; any others in the request are ignored.
    if (!request.playersToInvite.empty()) {
        m.op = Opcode::Invite;
        m.playerId = request.playersToInvite.front();
    } else {
        m.op = Opcode::Find;
    }
    m.group = std::to_string(request.playerGroup);
    // A new search replaces an older one on the broker, whose completion is dropped.
    dropSearch();
    // Empty for a Find; the Declined handler compares against this value, so only an invited
    // player's decline can end the wait.
    _invitee = m.playerId;
    return _client.send(m);
}

bool BrokerGameNetwork::signInAgainFirst(std::function<void(const NetError&)> then)
{
    // Idle means never started or stopped: the caller then fails the request at once instead of
    // waiting for a sign-in.
    if (_client.state() == BrokerClient::State::Idle)
        return false;
    _client.retryNow();
    // A search cancelled, or replaced by another, while signing in is not started after it.
    const uint64_t ticket = ++_deferredSearch;
    // Errors other than kFull are turned into kNotAuthenticated, so the deferred request reports
    // not being signed in, with the client's reason as its message.
    _signInWaiters.push_back([this, ticket, then](const NetError& error) {
        if (ticket != _deferredSearch)
            return;
        if (!error)
            then(error);
        else
            then(error.code == NetError::kFull ? error : NetError{NetError::kNotAuthenticated, error.message});
    });
    return true;
}

void BrokerGameNetwork::findMatch(const MatchRequest& request, MatchCompletion done)
{
    if (!_authenticated) {
        // The player asked now: sign in at once rather than after the back-off, then search.
        if (signInAgainFirst([this, request, done](const NetError& error) {
                if (error) {
                    if (done)
                        done(nullptr, error);
                } else {
                    findMatch(request, done);
                }
            }))
            return;
        if (done)
            later([done] { done(nullptr, notSignedIn()); });
        return;
    }
    if (!startSearch(request)) {
        if (done)
            later([done] { done(nullptr, failed("the search cannot be sent")); });
        return;
    }
    // The kind is set only after a successful send; startSearch's dropSearch left it None.
    _search = SearchKind::Automatch;
    _automatchDone = std::move(done);
}

void BrokerGameNetwork::cancelMatchRequest()
{
    // Stale-marks any search still waiting for sign-in, then cancels on the broker only if an
    // automatch is the search under way.
    ++_deferredSearch;
    cancelSearch(SearchKind::Automatch);
}

void BrokerGameNetwork::showMatchmaker(const MatchRequest& request, MatchmakerCompletion done)
{
    // Same deferral as findMatch: a sign-in is started first, and this request runs again once it
    // succeeds.
    if (!_authenticated && signInAgainFirst([this, request, done](const NetError& error) {
            if (error) {
                if (done)
                    done(MatchmakerOutcome::Failed, nullptr, error);
            } else {
                showMatchmaker(request, done);
            }
        }))
        return;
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

// Unlike a search, answering an invitation is not deferred behind a new sign-in; it fails at once
// when not signed in.
void BrokerGameNetwork::showMatchmakerForInvitation(const MatchInvitation& invitation, MatchmakerCompletion done)
{
    if (!_authenticated) {
        if (done)
            later([done] { done(MatchmakerOutcome::Failed, nullptr, notSignedIn()); });
        return;
    }
    leaveCurrentMatch();
    // dropSearch clears _invitee, so a Declined message never ends this wait; only Matched or an
    // error does.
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
    ++_deferredSearch;
    cancelSearch(SearchKind::Matchmaker);
}

void BrokerGameNetwork::setInvitationHandler(InvitationHandler handler)
{
    _invitationHandler = std::move(handler);
}

void BrokerGameNetwork::setInvitationWithdrawnHandler(InvitationWithdrawnHandler handler)
{
    _withdrawnHandler = std::move(handler);
}

void BrokerGameNetwork::declineInvitation(const MatchInvitation& invitation, InviteDecline why)
{
    Message m;
    m.op = Opcode::Decline;
    m.playerId = invitation.inviterId;
    // The reason byte is left unset for a plain no; each other choice maps onto the wire's decline
    // reason.
    switch (why) {
    case InviteDecline::No:
        break; // a plain NO writes no reason
    case InviteDecline::Playing:
        m.reason = static_cast<uint8_t>(brokerwire::DeclineReason::Playing);
        break;
    case InviteDecline::NoAnswer:
        m.reason = static_cast<uint8_t>(brokerwire::DeclineReason::NoAnswer);
        break;
    case InviteDecline::Busy:
        m.reason = static_cast<uint8_t>(brokerwire::DeclineReason::Busy);
        break;
    }
    // The send result is not checked; declining reports nothing back to the caller.
    _client.send(m);
}

void BrokerGameNetwork::dropSearch()
{
    _search = SearchKind::None;
    _automatchDone = nullptr;
    _matchmakerDone = nullptr;
    _invitee.clear();
}

void BrokerGameNetwork::cancelSearch(SearchKind kind)
{
    // Sends Cancel only when the named kind is the search under way, so dismissing the matchmaker
    // leaves an automatch running.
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
    // The peer's alias is recorded even when the match is refused, so loadPlayers can name that
    // peer afterwards.
    if (_search == SearchKind::None) {
        // Paired just before our cancel reached the broker: nobody here wants this match.
        Message leave;
        leave.op = Opcode::Leave;
        _client.send(leave);
        return;
    }
    // A match that is replaced loses its back-pointer, so it can no longer send or leave through
    // the network.
    if (_match)
        _match->_network = nullptr;
    auto match = std::make_shared<BrokerMatch>(this, message.matchId, NetPlayer{peer.playerId, peer.alias});
    _match = match;
    finishSearch(match, NetError());
}

// Detaching first means a leave never goes through a stale match; the Leave message carries no
// match id.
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
    // Data is copied only when there is some; a size of 0 sends a data message with no bytes.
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
    // Only the current match's peer counts; a state for anyone else is ignored.
    case Opcode::PeerState: {
        std::shared_ptr<BrokerMatch> match = _match;
        if (!match || match->peer().playerId != message.playerId)
            break;
        // A disconnect ends the match here before the delegate is told, so the delegate sees no
        // current match.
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
    case Opcode::Declined: {
        // Only the player this game invited, while it waits for that answer, ends the wait.
        if (_search != SearchKind::Matchmaker || message.playerId != _invitee)
            break;
        // Each decline reason ends the wait with its own error code; none gives kDeclined.
        switch (brokerwire::declineReasonOf(message.reason)) {
        case brokerwire::DeclineReason::Playing:
            finishSearch(nullptr, NetError{NetError::kPlaying, "the invited player is playing"});
            break;
        case brokerwire::DeclineReason::NoAnswer:
            finishSearch(nullptr, NetError{NetError::kNoAnswer, "the invited player did not answer"});
            break;
        case brokerwire::DeclineReason::Busy:
            finishSearch(nullptr, NetError{NetError::kBusy, "the invited player's game has another offer up"});
            break;
        case brokerwire::DeclineReason::None:
            finishSearch(nullptr, NetError{NetError::kDeclined, "the invited player declined"});
            break;
        }
        break;
    }
    // The peer going silent ends the match before the delegate hears of it.
    case Opcode::PeerSilent: {
        std::shared_ptr<BrokerMatch> match = _match;
        if (!match || match->peer().playerId != message.playerId)
            break;
        match->_network = nullptr;
        _match.reset();
        if (GameMatchDelegate* delegate = match->delegate())
            delegate->matchPlayerWentSilent(*match, message.playerId, static_cast<double>(message.score) / 1000.0);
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
        // These three end whatever search is under way as a plain failure carrying the broker's
        // text.
        switch (message.code) {
        case ErrorCode::AlreadyInMatch:
        case ErrorCode::NoSuchPlayer:
        case ErrorCode::InviteGone:
            finishSearch(nullptr, failed(message.text));
            break;
        case ErrorCode::TooManyInvitations:
            // The player is online; the broker only wants the inviter to wait.
            finishSearch(nullptr, NetError{NetError::kTooOften, message.text});
            break;
        case ErrorCode::NotInMatch:
            break; // data sent as the match ended; the peer's departure is reported already
        case ErrorCode::TooManyQueries:
            // Only the oldest open presence question fails; the rest keep waiting for their
            // answers.
            failPresenceQueries(failed(message.text), true);
            break;
        case ErrorCode::TooManyBoardQueries:
            // Answers come in the order asked: the refused question is the oldest still open.
            if (!_scoreQueries.empty()) {
                ScoresCompletion done = std::move(_scoreQueries.front().second);
                _scoreQueries.erase(_scoreQueries.begin());
                if (done)
                    done({}, failed(message.text));
            }
            break;
        default:
            engine::log("match broker: %s", message.text.c_str());
            break;
        }
        break;
    case Opcode::Uninvited:
        if (_withdrawnHandler)
            _withdrawnHandler(message.playerId);
        break;
    case Opcode::Invited: {
        // An invitation with a group name that is not a decimal int32 is dropped whole; its alias
        // is not recorded either.
        int group = 0;
        if (!groupNumber(message.group, &group))
            break;
        _knownAliases[message.playerId] = message.alias;
        if (_invitationHandler) {
            MatchInvitation invitation;
            // Invitation ids are handed out locally and only grow; the broker sends none.
            invitation.id = _nextInvitationId++;
            invitation.inviterId = message.playerId;
            invitation.inviterAlias = message.alias;
            invitation.playerGroup = group;
            _invitationHandler(invitation, {});
        }
        break;
    }
    case Opcode::OnlineIds:
    case Opcode::PlayerFound:
        presenceAnswered(message);
        break;
    case Opcode::Scores: {
        // The first open query for the same board is answered; queries for other boards stay open.
        auto query = _scoreQueries.begin();
        while (query != _scoreQueries.end() && query->first != message.leaderboard)
            ++query;
        if (query == _scoreQueries.end())
            break;
        ScoresCompletion done = std::move(query->second);
        _scoreQueries.erase(query);
        std::vector<LeaderboardEntry> scores;
        // The rank counts every row, shown or not: scores 1200, -5, 1500 become ranks 1 and 3,
        // because the -5 row is skipped but keeps its place.
        int64_t rank = 0;
        const int64_t total = message.total;
        // Only rows a round can have are taken: a broker (or whoever sits on the way) answering
        // other times is not shown them. The others keep the places the broker gave them.
        const auto possible = [](const brokerwire::ScoreEntry& e) {
            return e.score >= 0 && e.score < brokerwire::kRoundTimeBoundMs;
        };
        for (const brokerwire::ScoreEntry& e : message.entries) {
            ++rank;
            if (!possible(e))
                continue;
            _knownAliases[e.playerId] = e.alias;
            scores.push_back(LeaderboardEntry{e.playerId, e.alias, e.score, rank, total});
        }
        // The broker answers the top rows; the player's own row below them comes last.
        if (message.place > message.entries.size() && possible(message.own))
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
    // Without a completion nothing is looked up at all.
    if (!done)
        return;
    std::vector<NetPlayer> players;
    NetError error;
    // All or nothing: one unknown id fails the whole call with an empty list. The local player is
    // named from its own alias, never from _knownAliases.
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

// The completion still runs later, never inside this call.
void BrokerGameNetwork::loadPhoto(const std::string&, PhotoCompletion done)
{
    // The broker keeps no pictures: every player is without one.
    if (done)
        later([done] { done({}, NetError()); });
}

// ---- who is online ----

bool BrokerGameNetwork::sendPresenceQuery(const Message& question, PresenceQuery query)
{
    // The question is queued only after it went out; at most kMaxPresenceQueries wait at once, and
    // a further one fails at once.
    if (!_authenticated || _presenceQueries.size() >= kMaxPresenceQueries || !_client.send(question))
        return false;
    _presenceQueries.push_back(std::move(query));
    return true;
}

void BrokerGameNetwork::loadOnlinePlayers(const std::vector<std::string>& playerIds, PresenceCompletion done)
{
    if (!done)
        return;
    if (!_authenticated) {
        later([done] { done({}, notSignedIn()); });
        return;
    }
    Message m;
    m.op = Opcode::QueryOnline;
    // Invalid ids are dropped, and at most kMaxPresenceIds go out; if none is left, the answer is
    // an empty list without asking.
    for (const std::string& id : playerIds) {
        // An id the wire cannot carry is nobody the broker knows.
        if (brokerwire::isValidPlayerId(id) && m.ids.size() < brokerwire::kMaxPresenceIds)
            m.ids.push_back(id);
    }
    if (m.ids.empty()) {
        later([done] { done({}, NetError()); });
        return;
    }
    // An empty alias marks this as an online query; presenceAnswered tells the two kinds apart by
    // it.
    if (!sendPresenceQuery(m, PresenceQuery{std::string(), m.ids, done, nullptr}))
        later([done] { done({}, failed("the question cannot be sent")); });
}

void BrokerGameNetwork::findPlayerByAlias(const std::string& alias, FindPlayerCompletion done)
{
    if (!done)
        return;
    if (!_authenticated) {
        later([done] { done(NetPlayer(), notSignedIn()); });
        return;
    }
    // A text no alias can be (empty, too long, a control character) is nobody's.
    if (alias.empty() || !brokerwire::isValidAlias(alias)) {
        later([done] { done(NetPlayer(), NetError()); });
        return;
    }
    Message m;
    m.op = Opcode::FindPlayer;
    m.alias = alias;
    if (!sendPresenceQuery(m, PresenceQuery{alias, {}, nullptr, done}))
        later([done] { done(NetPlayer(), failed("the question cannot be sent")); });
}

// Answers come in the order asked, so only the oldest open question can match this one.
void BrokerGameNetwork::presenceAnswered(const Message& answer)
{
    if (_presenceQueries.empty())
        return; // nobody asked
    PresenceQuery& oldest = _presenceQueries.front();
    const bool byAlias = answer.op == Opcode::PlayerFound;
    // A kind or alias that does not match leaves the oldest question queued, still waiting for its
    // own answer.
    if (byAlias != !oldest.alias.empty() || (byAlias && answer.alias != oldest.alias)) {
        engine::log("match broker: an answer to a question not asked");
        return;
    }
    PresenceQuery query = std::move(oldest);
    _presenceQueries.pop_front();
    if (byAlias) {
        NetPlayer player;
        // An empty id, or the local player's own, gives an empty player: nobody else has that
        // alias.
        if (!answer.playerId.empty() && answer.playerId != localPlayerId()) {
            player = NetPlayer{answer.playerId, answer.alias};
            _knownAliases[player.playerId] = player.alias;
        }
        query.found(player, NetError());
        return;
    }
    // Only ids that were asked about are passed on.
    std::vector<std::string> online;
    for (const std::string& id : answer.ids) {
        const bool asked = std::find(query.ids.begin(), query.ids.end(), id) != query.ids.end();
        if (asked && std::find(online.begin(), online.end(), id) == online.end())
            online.push_back(id);
    }
    query.online(online, NetError());
}

// onlyOldest fails just the front question, and does nothing when none is open; otherwise every
// open question fails.
void BrokerGameNetwork::failPresenceQueries(const NetError& error, bool onlyOldest)
{
    std::deque<PresenceQuery> failing;
    if (onlyOldest && !_presenceQueries.empty()) {
        failing.push_back(std::move(_presenceQueries.front()));
        _presenceQueries.pop_front();
    } else if (!onlyOldest) {
        failing.swap(_presenceQueries);
    }
    for (PresenceQuery& query : failing) {
        if (query.found)
            query.found(NetPlayer(), error);
        else if (query.online)
            query.online({}, error);
    }
}
