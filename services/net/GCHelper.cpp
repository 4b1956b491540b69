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

namespace {

GCHelper* s_shared = nullptr;

constexpr double kQuickPlayRandomDelay = 1.2;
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
    _network.poll();
}

void GCHelper::after(double seconds, std::function<void()> call)
{
    _timers.push_back(Timer{_now + seconds, _generation, std::move(call)});
}

double GCHelper::roundElapsed() const
{
    return _roundStart < 0 ? 0.0 : _now - _roundStart;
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

void GCHelper::postMessage(int kind)
{
    engine::__Dictionary* payload = engine::__Dictionary::create();
    payload->setObject(engine::__String::createWithFormat("%d", kind), "MessageType");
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
    } else if (!authenticated && _userAuthenticated) {
        engine::log("Authentication changed: player not authenticated");
        _userAuthenticated = false;
    }
}

void GCHelper::onInvitation(const MatchInvitation& invitation, const std::vector<std::string>& playersToInvite)
{
    engine::log("Received invite");
    _pendingInvite = invitation;
    _hasPendingInvite = true;
    _pendingPlayersToInvite = playersToInvite;
    findMatch(2, 2);
}

// ---- finding a match ----

void GCHelper::resetForNewSearch(bool quickPlay)
{
    _isQuickPlay = quickPlay;
    _matchStarted = false;
    if (_match)
        _match->setDelegate(nullptr);
    _match = nullptr;
    _receivedRandom = false;
    _isPlay2receivedRandom = false;
    _startStage = StartStage::Idle;
    _roundStart = -1;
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
            engine::log("Error finding match: %s code：%d", error.message.c_str(), error.code);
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
        switch (outcome) {
        case MatchmakerOutcome::Cancelled:
            _network.dismissMatchmaker();
            return;
        case MatchmakerOutcome::Failed:
            _network.dismissMatchmaker();
            engine::log("Error finding match: %s", error.message.c_str());
            return;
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
    if (_gameCenterAvailable)
        _network.cancelMatchRequest();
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
        for (const NetPlayer& player : players) {
            engine::log("Found player: %s", player.alias.c_str());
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
            after(kQuickPlayRandomDelay, [this] { sendRandomNumber(); });
        else
            sendRandomNumber();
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
    matchEnded();
}

void GCHelper::matchEnded()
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
    _roundStart = -1;
    postMessage(kMatchEnded);
}

// ---- sending ----

bool GCHelper::sendData(const std::vector<uint8_t>& bytes)
{
    const bool accepted = _match && _match->sendDataToAllPlayers(bytes.data(), bytes.size());
    const uint32_t sentType = _justSendType;
    _justSendType = 0xFFFFFFFFu;
    if (!accepted) {
        matchEnded();
        return false;
    }
    if (sentType == kPacketChat)
        postMessage(kMatchChatSent);
    return true;
}

void GCHelper::sendRandomNumber()
{
    const int hero = engine::UserDefault::getInstance()->getIntegerForKey("KUserLikeHero", 0);
    sendData(MatchRecords::random(_ourRandom, hero, _state.mode(), _state.difficulty()));
}

bool GCHelper::hostElected() const
{
    return _receivedRandom && _state.isPlayer1();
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
        if (sendData(MatchRecords::gameBegin(_state.pickMatchDifficulty())))
            post("MATCH_READY__NOTIFICATION");
    }
}

void GCHelper::sendGameStart()
{
    _startStage = StartStage::Idle;
    _roundStart = _now;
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
    _startStage = StartStage::Idle;
    sendData(MatchRecords::gameOver(player1Won, useTime));
}

void GCHelper::sendAgain()
{
    sendData(MatchRecords::again());
}

void GCHelper::sendCancelAgain()
{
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
    MatchRecords::Record record;
    std::string why;
    if (!MatchRecords::decode(data.data(), data.size(), recordContext(), record, why)) {
        ++_dropped;
        engine::log("GCHelper: dropped a received record of %d bytes: %s", static_cast<int>(data.size()), why.c_str());
        return;
    }
    handleRecord(record, fromPlayerId);
}

void GCHelper::handleRecord(const MatchRecords::Record& r, const std::string& fromPlayerId)
{
    switch (r.type) {
    case kPacketRandom: {
        if (_isPendingInviteMatch) {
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
        // The host draws the difficulty and readies itself; it takes neither from the guest.
        if (hostElected()) {
            engine::log("GCHelper: dropped a game begin sent to the host");
            return;
        }
        if (!beginRound())
            return;
        _state.setDifficulty(r.difficulty);
        post("MATCH_READY__NOTIFICATION");
        return;
    case kPacketGameStart:
        if (_startStage == StartStage::BeginSent || _roundStart < 0)
            _roundStart = _now;
        _startStage = StartStage::Idle;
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
        _startStage = StartStage::Idle;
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
        if (hostElected()) {
            engine::log("GCHelper: dropped an all-ready sent to the host");
            return;
        }
        if (_startStage != StartStage::Idle) {
            engine::log("GCHelper: a round is already starting; dropped a second all-ready");
            return;
        }
        _startStage = StartStage::AllReady;
        _state.setDifficulty(r.difficulty);
        postMessage(kMatchBothReadyAgain);
        return;
    case kPacketScore:
        _state.setOpponentScore(r.wins, r.losses);
        engine::log("对手赢得：%d 对手输了：%d", r.wins, r.losses);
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
