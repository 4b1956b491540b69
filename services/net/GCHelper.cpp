#include "services/net/GCHelper.h"

#include <algorithm>
#include <random>
#include <utility>

#include "engine/base/EngineContext.h"
#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/NotificationCenter.h"
#include "engine/base/RefDictionary.h"
#include "engine/base/RefString.h"
#include "engine/base/Scheduler.h"
#include "engine/base/UserDefault.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/TextureCache.h"
#include "services/net/MatchState.h"
#include "services/net/PastOpponents.h"

namespace {

GCHelper* s_shared = nullptr;

// Dropped records logged per match; the rest are only counted, so a peer cannot fill the log.
constexpr int kLoggedDropsPerMatch = 10;
// Invitations turned down that are logged; the rest are only answered.
constexpr int kLoggedDeclines = 10;

bool isOnlineMode(int mode)
{
    return mode == 0 || mode == 100;
}
// The opponent's photo is small and shown small: a lighter file will do.
constexpr float kPhotoJpegQuality = 0.7f;

uint32_t drawRandom()
{
    std::random_device device;
    return static_cast<uint32_t>(device());
}

void post(const char* name, engine::Ref* payload = nullptr)
{
    engine::__NotificationCenter::getInstance()->postNotification(name, payload);
}

// Cuts a UTF-8 text to at most `limit` bytes without splitting a character.
std::string capUtf8(const std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    size_t end = limit;
    while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace

GCHelper::GCHelper(GameNetwork& network, MatchState& state, RandomSource random)
    : _network(network), _state(state), _random(random ? std::move(random) : RandomSource(drawRandom))
{
    _ourRandom = _random();
    _gameCenterAvailable = _network.isAvailable();
    if (_gameCenterAvailable)
        _network.setAuthenticationChangedHandler([this] { authenticationChanged(); });
}

GCHelper::~GCHelper()
{
    *_alive = false;
    unscheduleUpdates();
    if (_match)
        _match->setDelegate(nullptr);
    if (_gameCenterAvailable) {
        _network.setAuthenticationChangedHandler(nullptr);
        _network.setInvitationHandler(nullptr);
    }
    if (s_shared == this)
        s_shared = nullptr;
}

GCHelper* GCHelper::sharedInstance()
{
    return s_shared;
}

void GCHelper::setSharedInstance(GCHelper* helper)
{
    s_shared = helper;
}

void GCHelper::scheduleUpdates()
{
    engine::EngineContext* context = engine::EngineContext::get();
    if (_scheduled || !context || !context->getScheduler())
        return;
    context->getScheduler()->schedulePerFrame([this](float dt) { update(dt); }, this, 0, false);
    _scheduled = true;
}

void GCHelper::unscheduleUpdates()
{
    if (!_scheduled)
        return;
    _scheduled = false;
    if (engine::EngineContext* context = engine::EngineContext::get()) {
        if (context->getScheduler())
            context->getScheduler()->unscheduleUpdate(this);
    }
}

void GCHelper::update(float dt)
{
    _now += dt;
    _session.tick(dt);
    // Timers may add timers; those wait for their own time.
    std::vector<Timer> due;
    auto split = std::stable_partition(_timers.begin(), _timers.end(),
                                       [this](const Timer& t) { return t.due > _now + 1e-9; });
    due.assign(std::make_move_iterator(split), std::make_move_iterator(_timers.end()));
    _timers.erase(split, _timers.end());
    for (Timer& timer : due) {
        if (timer.generation == _generation)
            timer.call();
    }
    // Kept apart from the timers: a search started meanwhile does not call the offer off.
    if (_hasPendingInvite && _offerDue >= 0 && _now + 1e-9 >= _offerDue)
        offerRanOut();
    _network.poll();
    readRecords();
}

void GCHelper::after(double seconds, std::function<void()> call)
{
    _timers.push_back(Timer{_now + seconds, _generation, std::move(call)});
}

void GCHelper::setFieldSize(float width, float height)
{
    _fieldWidth = width;
    _fieldHeight = height;
}

MatchRecords::Context GCHelper::recordContext() const
{
    MatchRecords::Context context;
    context.mode = _state.mode();
    context.difficulty = _state.difficulty();
    context.elapsed = roundElapsed();
    if (_fieldWidth >= 0) {
        context.fieldWidth = _fieldWidth;
        context.fieldHeight = _fieldHeight;
    } else if (engine::EngineContext* engineContext = engine::EngineContext::get()) {
        context.fieldWidth = engineContext->getWinSize().width;
        context.fieldHeight = engineContext->getWinSize().height;
    }
    return context;
}

void GCHelper::postMessage(int kind, const char* reason)
{
    engine::__Dictionary* payload = engine::__Dictionary::create();
    payload->setObject(engine::__String::createWithFormat("%d", kind), "MessageType");
    // Why a sign-in failed, when the network said ("full"), or what the player can do about it
    // (shown instead of "try again").
    const std::string why =
        reason ? std::string(reason) : kind == kMatchNotSignedIn ? _network.unavailableReason() : std::string();
    if (!why.empty())
        payload->setObject(engine::__String::create(why), "Reason");
    post("MATCH_GAME_MESSAGE", payload);
}

// ---- sign-in and invitations ----

void GCHelper::authenticationChanged()
{
    const bool authenticated = _network.isAuthenticated();
    if (authenticated && !_userAuthenticated) {
        engine::log("Authentication changed: player authenticated.");
        _userAuthenticated = true;
        _network.setInvitationHandler([this](const MatchInvitation& invitation, const std::vector<std::string>& players) {
            onInvitation(invitation, players);
        });
        _network.setInvitationWithdrawnHandler([this](const std::string& inviterId) { onInvitationWithdrawn(inviterId); });
    } else if (!authenticated && _userAuthenticated) {
        engine::log("Authentication changed: player not authenticated");
        _userAuthenticated = false;
    }
}

void GCHelper::onInvitation(const MatchInvitation& invitation, const std::vector<std::string>& playersToInvite)
{
    engine::log("Received invite");
    // Anyone who knows our id can invite us: an invitation never ends the match we are in,
    // and one offer is shown at a time; the others are turned down, their inviters told.
    if (_match || _hasPendingInvite) {
        if (_declinedLogged < kLoggedDeclines) {
            engine::log(_match ? "GCHelper: declined an invitation during a match"
                               : "GCHelper: declined an invitation while another is offered");
            if (++_declinedLogged == kLoggedDeclines)
                engine::log("GCHelper: further declined invitations are not logged");
        }
        // Not the player's answer: it was never asked.
        _network.declineInvitation(invitation, _match ? InviteDecline::Playing : InviteDecline::Busy);
        return;
    }
    _pendingInvite = invitation;
    _hasPendingInvite = true;
    _offerDue = _now + _invitationAnswerSeconds;
    _pendingPlayersToInvite = playersToInvite;
    // The player decides; the offer says who asks and for which mode.
    engine::__Dictionary* payload = engine::__Dictionary::create();
    payload->setObject(engine::__String::create(invitation.inviterAlias), "PlayerName");
    payload->setObject(engine::__String::create(invitation.inviterId), "PlayerId");
    payload->setObject(engine::__String::createWithFormat("%d", invitation.playerGroup), "Mode");
    post("MATCH_INVITATION", payload);
}

void GCHelper::onInvitationWithdrawn(const std::string& inviterId)
{
    // Only the offer on screen, and only its own inviter, can take it away.
    if (!_hasPendingInvite || inviterId != _pendingInvite.inviterId)
        return;
    engine::log("GCHelper: an invitation offered was called off by its inviter");
    _hasPendingInvite = false;
    _offerDue = -1;
    _pendingPlayersToInvite.clear();
    post(kInvitationGoneNotification);
}

void GCHelper::acceptInvitation()
{
    if (!_hasPendingInvite)
        return;
    if (_match) {
        // A match was made while the offer was open; it is not given up for the offer.
        engine::log("GCHelper: declined an invitation during a match");
        declineInvitation(InviteDecline::Playing);
        return;
    }
    findMatch(2, 2);
}

void GCHelper::declineInvitation(InviteDecline why)
{
    if (_hasPendingInvite)
        _network.declineInvitation(_pendingInvite, why);
    _hasPendingInvite = false;
    _pendingPlayersToInvite.clear();
}

void GCHelper::invitePlayer(const std::string& playerId)
{
    if (!_gameCenterAvailable || playerId.empty())
        return;
    if (_hasPendingInvite)
        declineInvitation();
    _pendingPlayersToInvite = {playerId};
    findMatch(2, 2);
    // A new search (which cancels the timers of the one before) or the answer ends the wait
    // first; otherwise it runs out here.
    _inviting = true;
    const uint64_t serial = ++_invitationSerial;
    after(_invitationAnswerSeconds, [this, serial] { invitationRanOut(serial); });
}

void GCHelper::invitationRanOut(uint64_t serial)
{
    if (!_inviting || serial != _invitationSerial)
        return;
    _inviting = false;
    engine::log("GCHelper: the invited player did not answer within %.0f s", _invitationAnswerSeconds);
    // Called off at the broker too, so a late YES finds the invitation gone; a match made just
    // before this reached it is left at once (nobody here waits for it).
    _network.dismissMatchmaker();
    postMessage(kMatchFailed, kInviteNoAnswerReason);
}

void GCHelper::offerRanOut()
{
    _offerDue = -1;
    engine::log("GCHelper: an invitation offered was left unanswered");
    declineInvitation(InviteDecline::NoAnswer);
    post(kInvitationGoneNotification);
}

void GCHelper::setInvitationAnswerSeconds(double seconds)
{
    if (seconds > 0)
        _invitationAnswerSeconds = seconds;
}

// ---- finding a match ----

void GCHelper::resetForNewSearch(bool quickPlay)
{
    _isQuickPlay = quickPlay;
    _inviting = false;
    _matchStarted = false;
    if (_match)
        _match->setDelegate(nullptr);
    _match = nullptr;
    _receivedRandom = false;
    _isPlay2receivedRandom = false;
    _startStage = StartStage::Idle;
    _session.reset();
    _inbox.clear();
    _droppedLogged = 0;
    // The counts of an opponent met before are not this one's.
    _state.setOpponentScoreBeforeRound(-1, -1);
    ++_generation; // timers of the search before are cancelled
}

void GCHelper::quicklyFindMatch(int minPlayers, int maxPlayers)
{
    if (!_gameCenterAvailable)
        return;
    resetForNewSearch(true);

    MatchRequest request;
    request.minPlayers = minPlayers;
    request.maxPlayers = maxPlayers;
    request.playerGroup = _state.mode();
    request.playersToInvite = _pendingPlayersToInvite;
    std::weak_ptr<bool> alive = _alive;
    _network.findMatch(request, [this, alive](std::shared_ptr<GameMatch> found, const NetError& error) {
        if (alive.expired())
            return;
        if (error || !found) {
            engine::log("Error finding match: %s code: %d", error.message.c_str(), error.code);
            if (error.code == NetError::kFull)
                postMessage(kMatchNotSignedIn, "full");
            else if (error.code == NetError::kConnectionLost)
                postMessage(kMatchConnectionLost);
            else
                postMessage(error.code == NetError::kNotAuthenticated ? kMatchNotSignedIn : kMatchFailed);
            return;
        }
        adoptMatch(std::move(found));
    });
    _hasPendingInvite = false;
    _pendingPlayersToInvite.clear();
}

void GCHelper::findMatch(int minPlayers, int maxPlayers)
{
    if (!_gameCenterAvailable)
        return;
    resetForNewSearch(false);
    _isPendingInviteMatch = false;
    _network.dismissMatchmaker();

    std::weak_ptr<bool> alive = _alive;
    auto done = [this, alive](MatchmakerOutcome outcome, std::shared_ptr<GameMatch> found, const NetError& error) {
        if (alive.expired())
            return;
        _inviting = false; // answered, one way or another
        switch (outcome) {
        case MatchmakerOutcome::Cancelled:
            _network.dismissMatchmaker();
            return;
        case MatchmakerOutcome::Failed:
            _network.dismissMatchmaker();
            engine::log("Error finding match: %s", error.message.c_str());
            // The wait on screen ends with the reason (no broker, the invitation gone, declined).
            switch (error.code) {
            case NetError::kNotAuthenticated:
                postMessage(kMatchNotSignedIn);
                return;
            case NetError::kDeclined:
                postMessage(kMatchFailed, kInviteDeclinedReason);
                return;
            case NetError::kPlaying:
                postMessage(kMatchFailed, kInvitePlayingReason);
                return;
            case NetError::kNoAnswer:
                postMessage(kMatchFailed, kInviteNoAnswerReason);
                return;
            case NetError::kBusy:
                postMessage(kMatchFailed, kInviteBusyReason);
                return;
            case NetError::kTooOften:
                postMessage(kMatchFailed, kInviteTooOftenReason);
                return;
            case NetError::kConnectionLost:
                postMessage(kMatchConnectionLost);
                return;
            default:
                postMessage(kMatchFailed);
                return;
            }
        case MatchmakerOutcome::Found:
            _network.dismissMatchmaker();
            if (found)
                adoptMatch(std::move(found));
            return;
        }
    };
    if (!_hasPendingInvite) {
        MatchRequest request;
        request.minPlayers = minPlayers;
        request.maxPlayers = maxPlayers;
        request.playerGroup = _state.mode();
        request.playersToInvite = _pendingPlayersToInvite;
        _network.showMatchmaker(request, done);
        _pendingPlayersToInvite.clear();
        return;
    }
    const MatchInvitation invitation = _pendingInvite;
    _network.showMatchmakerForInvitation(invitation, done);
    _hasPendingInvite = false;
    _pendingPlayersToInvite.clear();
    _isPendingInviteMatch = true;
}

void GCHelper::cancelMatchRequest()
{
    if (!_gameCenterAvailable)
        return;
    _inviting = false;
    _network.cancelMatchRequest();
    // The matchmaker's search (INVITE) is a search too; no screen here shows it.
    _network.dismissMatchmaker();
}

void GCHelper::adoptMatch(std::shared_ptr<GameMatch> found)
{
    _lookingUp = false;
    _match = std::move(found);
    _match->setDelegate(this);
    if (!_matchStarted && _match->expectedPlayerCount() == 0) {
        engine::log("Ready to start match!");
        lookupPlayers();
    }
}

void GCHelper::lookupPlayers()
{
    // A second "connected" before the answer must not look up (and elect) twice.
    if (!_match || _lookingUp)
        return;
    _lookingUp = true;
    const std::vector<std::string> ids = _match->playerIds();
    engine::log("Looking up %d players...", static_cast<int>(ids.size()));
    std::weak_ptr<GameMatch> lookedUp = _match;
    std::weak_ptr<bool> alive = _alive;
    _network.loadPlayers(ids, [this, alive, lookedUp](const std::vector<NetPlayer>& players, const NetError& error) {
        // A match that was left or replaced meanwhile is no longer ours to start.
        if (alive.expired() || lookedUp.lock() != _match || !_match)
            return;
        _lookingUp = false;
        if (error) {
            engine::log("Error retrieving player info: %s", error.message.c_str());
            _matchStarted = false;
            matchEnded();
            postMessage(kMatchFailed);
            return;
        }
        _playerIds.clear();
        engine::FileUtils* files = engine::FileUtils::getInstance();
        for (const NetPlayer& player : players) {
            engine::log("Found player: %s", player.alias.c_str());
            // Met online: offered again when the player invites, and known when it invites.
            if (files && !PastOpponents::remember(files->getWritablePath(), player))
                engine::log("GCHelper: the opponent cannot be kept in the list of past opponents");
            _playerIds.push_back(player.playerId);
            engine::UserDefault::getInstance()->setStringForKey("OtherPlayNameStr", player.alias);
            _network.loadPhoto(player.playerId, [this, alive](const std::vector<uint8_t>& file, const NetError& e) {
                if (!alive.expired() && !e)
                    onPhoto(file);
            });
        }
        postMessage(kMatchPlayersFound);
        _matchStarted = true;
        if (_isQuickPlay)
            after(kQuickPlayRandomDelay, [this] { sendRandomNumber(); sendOwnScore(); });
        else {
            sendRandomNumber();
            sendOwnScore();
        }
    });
}

void GCHelper::onPhoto(const std::vector<uint8_t>& file)
{
    if (file.empty())
        return;
    engine::Image image;
    if (!image.initWithImageData(file.data(), static_cast<ssize_t>(file.size())))
        return;
    // An older photo's texture goes, so the new file is read afresh.
    if (engine::EngineContext* context = engine::EngineContext::get()) {
        if (engine::TextureCache* cache = context->getTextureCache())
            cache->removeUnusedTextures();
    }
    engine::FileUtils* files = engine::FileUtils::getInstance();
    if (files)
        image.saveToFile(files->getWritablePath() + "otherplayerPhoto.jpg", true, kPhotoJpegQuality);
}

// ---- match callbacks ----

void GCHelper::matchPlayerWentSilent(GameMatch& match, const std::string&, double silentSeconds)
{
    if (&match != _match.get())
        return;
    engine::log("Player went silent %.1f s ago", silentSeconds);
    _matchStarted = false;
    endMatch(kMatchEnded, silentSeconds);
}

void GCHelper::matchPlayerDidChangeState(GameMatch& match, const std::string&, PeerState state)
{
    if (&match != _match.get())
        return;
    if (state == PeerState::Connected) {
        engine::log("Player connected!");
        if (!_matchStarted && _match->expectedPlayerCount() == 0) {
            engine::log("Ready to start match!");
            lookupPlayers();
        }
        return;
    }
    engine::log("Player disconnected!");
    _matchStarted = false;
    matchEnded();
}

void GCHelper::matchConnectionWithPlayerFailed(GameMatch& match, const std::string&, const NetError& error)
{
    if (&match != _match.get())
        return;
    engine::log("Failed to connect to player with error: %s", error.message.c_str());
    _matchStarted = false;
    matchEnded();
}

void GCHelper::matchDidFail(GameMatch& match, const NetError& error)
{
    if (&match != _match.get())
        return;
    engine::log("Match failed with error: %s", error.message.c_str());
    _matchStarted = false;
    // Our own link broke: the peer did not leave, and nobody won.
    endMatch(error.code == NetError::kConnectionLost ? kMatchConnectionLost : kMatchEnded, 0);
}

void GCHelper::matchEnded()
{
    endMatch(kMatchEnded, 0);
}

void GCHelper::pumpNetwork()
{
    _network.poll();
    readRecords();
}

void GCHelper::endMatch(int kind, double silentSeconds)
{
    if (_match) {
        _match->setDelegate(nullptr);
        _match->disconnect();
    }
    _match = nullptr;
    _lookingUp = false;
    // The delayed random record and any start under way belong to the match that ended.
    ++_generation;
    _startStage = StartStage::Idle;
    _inbox.clear();
    // A request to play again left with the peer.
    _state.setPeerWantsAgain(false);
    _selfAskedAgain = false;
    // The round's verdict is the session's, on its own clock: the scenes read it when told.
    if (kind == kMatchConnectionLost)
        _session.connectionLost();
    else
        _session.peerGone(silentSeconds);
    postMessage(kind);
}

// ---- sending ----

bool GCHelper::sendData(const std::vector<uint8_t>& bytes)
{
    const bool hadMatch = _match != nullptr;
    const bool accepted = hadMatch && _match->sendDataToAllPlayers(bytes.data(), bytes.size());
    const uint32_t sentType = _justSendType;
    _justSendType = 0xFFFFFFFFu;
    // A match that ended already was told once; a record the result screen sends after it
    // (its counts) must not tell the player again that the opponent left.
    if (!hadMatch)
        return false;
    if (!accepted) {
        matchEnded();
        return false;
    }
    if (sentType == kPacketChat)
        postMessage(kMatchChatSent);
    return true;
}

void GCHelper::sendOwnScore()
{
    // Told as the match begins, after the election record: a result then shows the opponent's
    // counts even when nothing more comes from it (it went silent at its own hit).
    int wins = 0;
    int losses = 0;
    if (_match && _state.ownScore(wins, losses))
        sendData(MatchRecords::score(wins, losses));
}

void GCHelper::sendRandomNumber()
{
    // The peer refuses a hero outside the eight.
    const int hero = std::min(7, std::max(0, engine::UserDefault::getInstance()->getIntegerForKey("KUserLikeHero", 0)));
    sendData(MatchRecords::random(_ourRandom, hero, _state.mode(), _state.difficulty()));
}

bool GCHelper::beginRound()
{
    // Only one game begin per round: a repeated start sequence would start a second round.
    if (_startStage == StartStage::BeginSent) {
        engine::log("GCHelper: a round is already starting; no second game begin");
        return false;
    }
    _startStage = StartStage::BeginSent;
    return true;
}

void GCHelper::sendGameBegin()
{
    if (!beginRound())
        return;
    _session.beginRound(_state.isPlayer1());
    _selfAskedAgain = false;
    _state.setPeerWantsAgain(false);
    sendData(MatchRecords::gameBegin(_state.pickMatchDifficulty()));
}

void GCHelper::tryStartGame()
{
    if (!_state.isPlayer1()) {
        sendRandomNumber();
        return;
    }
    if (_receivedRandom && _isPlay2receivedRandom) {
        if (!beginRound())
            return;
        _session.beginRound(true);
        if (sendData(MatchRecords::gameBegin(_state.pickMatchDifficulty())))
            post("MATCH_READY__NOTIFICATION");
    }
}

void GCHelper::sendGameStart()
{
    _startStage = StartStage::Idle;
    _session.start();
    sendData(MatchRecords::gameStart());
}

void GCHelper::sendNewBlock(float x, float y, float w, float h, int lineIndex)
{
    sendData(MatchRecords::newBlock(x, y, w, h, lineIndex));
}

void GCHelper::sendMoveHero(int heroIndex)
{
    sendData(MatchRecords::moveHero(heroIndex));
}

void GCHelper::sendJumpHeroToLine(int heroIndex, bool isGoToDownline)
{
    sendData(MatchRecords::jumpToLine(heroIndex, isGoToDownline));
}

void GCHelper::sendGameOver(bool player1Won, double useTime)
{
    // The game's own game over (its hit, or giving up with time 0) ends this side's round, in
    // the countdown too; the session places it on the match's clock and says what goes out.
    const MatchSession::Send send = _session.ownGameOver(player1Won == _state.isPlayer1(), useTime);
    if (send.send)
        _startStage = StartStage::Idle;
    sendOwnGameOver(send);
}

void GCHelper::sendOwnGameOver(const MatchSession::Send& send)
{
    if (!send.send)
        return;
    // The record's winner flag names the host or the guest: the claim is ours or the peer's.
    const bool host = _state.isPlayer1();
    sendData(MatchRecords::gameOver(send.claimsWin ? host : !host, send.time));
}

void GCHelper::sendAgain()
{
    _selfAskedAgain = true;
    sendData(MatchRecords::again());
}

void GCHelper::sendCancelAgain()
{
    _selfAskedAgain = false;
    withdrawStart();
    sendData(MatchRecords::cancelAgain());
}

void GCHelper::withdrawStart()
{
    // A withdrawal after all-ready stops that start (the host's step finds a flag cleared), so
    // the next request must be able to ready both again. Once game begin went, the round starts.
    if (_startStage == StartStage::AllReady)
        _startStage = StartStage::Idle;
}

void GCHelper::sendAgainAllReady()
{
    if (_startStage != StartStage::Idle) {
        engine::log("GCHelper: a round is already starting; no second all-ready");
        return;
    }
    _startStage = StartStage::AllReady;
    sendData(MatchRecords::againAllReady(_state.pickMatchDifficulty()));
}

void GCHelper::sendScoreToPlayer(int wins, int losses)
{
    sendData(MatchRecords::score(wins, losses));
}

void GCHelper::sendMessageToPlayer(const std::string& utf8Text)
{
    _justSendType = kPacketChat;
    // The receiver refuses longer texts; send what it will show.
    sendData(MatchRecords::chat(capUtf8(utf8Text, MatchRecords::kMaxChatBytes)));
}

// ---- receiving ----

void GCHelper::matchDidReceiveData(GameMatch& match, const std::vector<uint8_t>& data, const std::string& fromPlayerId)
{
    if (&match != _match.get() || data.empty())
        return;
    startRateWindow();
    // Records are read a bounded number a frame; one flooding peer ends its own match.
    if (++_arrivedInWindow > kFloodPerSecond || _inbox.size() >= kMaxQueued) {
        engine::log("GCHelper: the peer sends far more than a match needs; the match ends");
        _dropped += static_cast<int>(_inbox.size()) + 1;
        _matchStarted = false;
        matchEnded();
        return;
    }
    _inbox.push_back(Received{data, fromPlayerId});
}

void GCHelper::startRateWindow()
{
    if (_now - _windowStart < 1.0)
        return;
    _windowStart = _now;
    _arrivedInWindow = 0;
    _readInWindow = 0;
}

void GCHelper::readRecords()
{
    startRateWindow();
    int budget = std::min(kRecordsPerFrame, kRecordsPerSecond - _readInWindow);
    while (budget-- > 0 && !_inbox.empty() && _match) {
        Received received = std::move(_inbox.front());
        _inbox.pop_front();
        ++_readInWindow;
        ++_handled;
        MatchRecords::Record record;
        std::string why;
        if (!MatchRecords::decode(received.data.data(), received.data.size(), recordContext(), record, why)) {
            drop(received.data.size(), why);
            continue;
        }
        const char* refused = nullptr;
        if (!acceptable(record, refused)) {
            drop(received.data.size(), refused);
            continue;
        }
        handleRecord(record, received.from);
    }
}

void GCHelper::drop(size_t bytes, const std::string& why)
{
    ++_dropped;
    if (_droppedLogged < kLoggedDropsPerMatch) {
        engine::log("GCHelper: dropped a received record of %d bytes: %s", static_cast<int>(bytes), why.c_str());
        if (++_droppedLogged == kLoggedDropsPerMatch)
            engine::log("GCHelper: further dropped records of this match are counted, not logged");
    }
}

bool GCHelper::acceptable(const MatchRecords::Record& r, const char*& why) const
{
    // Before the election the peer has no role yet; after it, the host sends what only the host
    // may (blocks, the round's start), and each side only what its own round makes.
    const bool elected = _receivedRandom;
    const bool guest = elected && !_state.isPlayer1();
    const MatchPhase p = _session.phase();
    const bool running = p == MatchPhase::Countdown || p == MatchPhase::Round;
    bool ok = false;
    switch (r.type) {
    case kPacketRandom:
        ok = p == MatchPhase::Lobby;
        why = "election record after the election";
        break;
    case kPacketGameBegin:
        // After a round only the start the guest asked for: its own RETRY, then the host's
        // all-ready.
        ok = guest && (p == MatchPhase::Lobby ||
                       (p == MatchPhase::Result && _selfAskedAgain && _startStage == StartStage::AllReady));
        why = "game begin not from the host, or not after our request and the all-ready";
        break;
    case kPacketGameStart:
        ok = guest && p == MatchPhase::Countdown;
        why = "game start not from the host in the countdown";
        break;
    case kPacketNewBlock:
        ok = guest && p == MatchPhase::Round;
        why = "block not from the host in the round";
        break;
    case kPacketMoveHero:
    case kPacketJumpToLine:
        ok = elected && running;
        why = "move outside a round";
        if (ok && _state.mode() == 0) {
            // Online classic: the sender's heroes stand on its own half of the lines.
            const int half = _state.difficulty() / 2;
            ok = guest ? r.heroIndex < half : r.heroIndex >= half;
            why = "move for a line the sender does not own";
        }
        break;
    case kPacketGameOver:
        // In the countdown too (the sender gave up), and once after our own game over: records
        // that crossed decide the round together.
        ok = elected && (running || (p == MatchPhase::Result && !_session.peerRecordSeen()));
        why = "game over outside the round";
        break;
    case kPacketAgainAllReady:
        ok = guest && p == MatchPhase::Result && _selfAskedAgain;
        why = "all-ready not from the host after our request";
        break;
    case kPacketScore:
        // As the match begins (after the election, so maybe in the first countdown), and after
        // each result.
        ok = elected && (p == MatchPhase::Lobby || p == MatchPhase::Countdown || p == MatchPhase::Result);
        why = "counts outside the match's start and the result";
        break;
    case kPacketAgain:
    case kPacketCancelAgain:
    case kPacketChat:
        ok = elected && p == MatchPhase::Result;
        why = "result record outside the result";
        break;
    default:
        why = "unknown record";
        break;
    }
    return ok;
}

void GCHelper::handleRecord(const MatchRecords::Record& r, const std::string& fromPlayerId)
{
    switch (r.type) {
    case kPacketRandom: {
        if (_isPendingInviteMatch && isOnlineMode(r.mode)) {
            // The invited player plays what the inviter chose.
            _state.setMode(r.mode);
            _state.setDifficulty(r.difficulty);
        }
        const std::string self = _playId.empty() ? _network.localPlayerId() : _playId;
        if (fromPlayerId == self)
            return;
        if (!_receivedRandom) {
            if (r.number == _ourRandom) {
                // Equal numbers would make both hosts or both guests: the player ids decide.
                _state.setPlayer1(self > fromPlayerId);
            } else {
                _state.setPlayer1(_ourRandom > r.number);
            }
            _state.setOpponentHero(r.hero);
            _receivedRandom = true;
            post("GET_GAMECENTER_NAME_NOTIFICATION");
        } else {
            _isPlay2receivedRandom = true;
        }
        tryStartGame();
        return;
    }
    case kPacketGameBegin:
        if (!beginRound())
            return;
        _session.beginRound(false);
        _selfAskedAgain = false;
        // A request to play again belongs to the round before.
        _state.setPeerWantsAgain(false);
        _state.setDifficulty(r.difficulty);
        post("MATCH_READY__NOTIFICATION");
        return;
    case kPacketGameStart:
        _startStage = StartStage::Idle;
        _session.start();
        post("MATCH_START__NOTIFICATION");
        return;
    case kPacketNewBlock: {
        engine::__Dictionary* payload = engine::__Dictionary::create();
        payload->setObject(engine::__String::createWithFormat("%f", r.x), "x");
        payload->setObject(engine::__String::createWithFormat("%f", r.y), "y");
        payload->setObject(engine::__String::createWithFormat("%f", r.w), "w");
        payload->setObject(engine::__String::createWithFormat("%f", r.h), "h");
        payload->setObject(engine::__String::createWithFormat("%d", r.lineIndex), "lineIndex");
        post("MATCH_ADD_BLOCK", payload);
        return;
    }
    case kPacketMoveHero: {
        engine::__Dictionary* payload = engine::__Dictionary::create();
        payload->setObject(engine::__String::createWithFormat("%d", r.heroIndex), "heroIndex");
        post("MATCH_PLAY_JUMP", payload);
        return;
    }
    case kPacketJumpToLine: {
        engine::__Dictionary* payload = engine::__Dictionary::create();
        payload->setObject(engine::__String::createWithFormat("%d", r.heroIndex), "heroIndex");
        payload->setObject(engine::__String::createWithFormat("%d", r.isGoToDownline ? 1 : 0), "isGoToDownLine");
        post("MATCH_PLAY_JUMP_TO_LINE", payload);
        return;
    }
    case kPacketGameOver: {
        // A round that was starting or running ends; an answer after the own game over leaves
        // a start to the next round (all-ready) as it is.
        if (_session.phase() != MatchPhase::Result)
            _startStage = StartStage::Idle;
        // The sender's claim and the time of its hit (or of its stop); the session decides the
        // round from it and the own record alike on both sides, and answers it when this side
        // was still playing. The sender is the host exactly when this side is not.
        const bool peerClaimsWin = r.player1Won == !_state.isPlayer1();
        sendOwnGameOver(_session.peerGameOver(peerClaimsWin, r.useTime));
        engine::__Dictionary* payload = engine::__Dictionary::create();
        payload->setObject(engine::__String::createWithFormat("%d", r.player1Won ? 1 : 0), "player1Won");
        payload->setObject(engine::__String::createWithFormat("%.3f", r.useTime), "useTime");
        post("MATCH_GAME_OVER", payload);
        return;
    }
    case kPacketAgain:
        _state.setPeerWantsAgain(true);
        postMessage(kMatchPeerWantsAgain);
        return;
    case kPacketCancelAgain:
        withdrawStart();
        _state.setPeerWantsAgain(false);
        postMessage(kMatchPeerCancelledAgain);
        return;
    case kPacketAgainAllReady:
        if (_startStage != StartStage::Idle) {
            engine::log("GCHelper: a round is already starting; dropped a second all-ready");
            return;
        }
        _startStage = StartStage::AllReady;
        _state.setDifficulty(r.difficulty);
        postMessage(kMatchBothReadyAgain);
        return;
    case kPacketScore:
        if (_session.phase() != MatchPhase::Result)
            _state.setOpponentScoreBeforeRound(r.wins, r.losses);
        else
            _state.setOpponentScore(r.wins, r.losses);
        engine::log("Opponent has won %d, lost %d", r.wins, r.losses);
        postMessage(kMatchOpponentScore);
        return;
    case kPacketChat: {
        engine::__Dictionary* payload = engine::__Dictionary::create();
        payload->setObject(engine::__String::createWithFormat("%d", static_cast<int>(kMatchChatReceived)),
                           "MessageType");
        payload->setObject(engine::__String::createWithFormat("%s", r.text.c_str()), "PlayerMessage");
        post("MATCH_GAME_MESSAGE", payload);
        return;
    }
    default:
        return;
    }
}
