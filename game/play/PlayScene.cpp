#include "game/play/PlayScene.h"

#include "engine/2d/LayerColor.h"
#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/particles/ParticleSystemQuad.h"
#include "engine/base/RefString.h"
#include "engine/platform/PlatformServices.h"
#include "game/play/RoundEnd.h"
#include "game/state/LocalizedStrings.h"
#include "game/state/SingletonState.h"
#include "services/GameCenterBridge.h"

PlayScene::PlayScene(int onlineMode, const char* event) : onlineMode(onlineMode), analyticsEvent(event)
{
    gameMode = SingletonState::getInstance()->mode;
    observed.push_back("TO_BACKGROUND_CALLBACK_NOTIFICATION");
    engine::__NotificationCenter::getInstance()->addObserver(this, callfuncO_selector(PlayScene::onToBackground),
                                                             observed.back(), nullptr);
    observeMatch("MATCH_START__NOTIFICATION", callfuncO_selector(PlayScene::onMatchStart));
    observeMatch("MATCH_GAME_OVER", callfuncO_selector(PlayScene::onMatchGameOver));
    observeMatch("MATCH_GAME_MESSAGE", callfuncO_selector(PlayScene::MatchMessage));
}

PlayScene::~PlayScene()
{
    engine::__NotificationCenter* center = engine::__NotificationCenter::getInstance();
    for (const std::string& name : observed)
        center->removeObserver(this, name);
}

bool PlayScene::init()
{
    logAnalyticsEvent(analyticsEvent);
    if (!engine::Layer::init())
        return false;
    addChild(engine::LayerColor::create(engine::Color4B(255, 255, 255, 255)), -1);
    buildStage();
    return true;
}

void PlayScene::observeMatch(const char* name, engine::SEL_CallFuncO handler)
{
    if (isSinglePlayer())
        return;
    observed.push_back(name);
    engine::__NotificationCenter::getInstance()->addObserver(this, handler, name, nullptr);
}

engine::Node* PlayScene::fileBlock(engine::Node* block, float x, float y, int line)
{
    if (!block || line < 0 || line >= lineCount)
        return nullptr;
    addChild(block, 0);
    block->setPosition(engine::Point(x, y + block->getContentSize().height / 2));
    lineBlocks[line].pushBack(block);
    return block;
}

void PlayScene::crash(engine::Sprite* hero)
{
    isOver = true;
    if (auto* burst = engine::ParticleSystemQuad::create("bomb3.plist")) {
        burst->setAutoRemoveOnFinish(true);
        burst->setPositionType(engine::ParticleSystem::PositionType::RELATIVE);
        burst->setPosition(hero->getPosition());
        addChild(burst, 1);
    }
    hero->stopActionByTag(kJumpActionTag); // the hero freezes where it is
    SingletonState::getInstance()->playEffect("crash.mp3");
    // The peer hears of the hit at once: records that cross are settled by their times.
    if (!isSinglePlayer())
        tell(session.localHit(elapsed));
    runAction(engine::Sequence::create(engine::DelayTime::create(0.8f),
                                       engine::CallFunc::create([this] { endRound(); }), nullptr));
}

void PlayScene::endRound()
{
    if (isSinglePlayer()) {
        RoundEnd::showResult(this, elapsed);
        return;
    }
    resultDue = true;
    showVerdict();
    if (session.awaitsAnswer())
        schedule(schedule_selector(PlayScene::waitForAnswer), 0.1f);
}

void PlayScene::waitForAnswer(float dt)
{
    session.advance(dt);
    if (!session.awaitsAnswer()) {
        unschedule(schedule_selector(PlayScene::waitForAnswer));
        showVerdict();
    }
}

void PlayScene::tell(const MatchSession::Send& send)
{
    if (!send.send)
        return;
    // The record's winner flag is the sender's claim: itself when it stopped, the peer when hit.
    const bool host = SingletonState::getInstance()->isPlayer1;
    GameCenterBridge::sendGameOver(send.claimsWin ? host : !host, send.time);
}

void PlayScene::showVerdict()
{
    if (isResultShown || !resultDue || !session.isDecided())
        return;
    SingletonState* state = SingletonState::getInstance();
    switch (session.verdict()) {
    case MatchSession::Verdict::Won:
        state->player1Won = state->isPlayer1;
        break;
    case MatchSession::Verdict::Lost:
        state->player1Won = !state->isPlayer1;
        break;
    case MatchSession::Verdict::ConnectionLost:
        isResultShown = true;
        RoundEnd::showNoResult(this);
        return;
    case MatchSession::Verdict::Undecided:
        return;
    }
    showMatchResult(session.resultTime());
}

void PlayScene::stopRound()
{
    isOver = true;
    RoundEnd::stopCountdown(this);
}

void PlayScene::showMatchResult(double seconds)
{
    isResultShown = true;
    // The result and its leaderboard are those of the lines this round was played on.
    SingletonState::getInstance()->difficulty = lineCount;
    RoundEnd::showMatchResult(this, seconds);
}

void PlayScene::onMatchStart(engine::Ref*)
{
    if (roundStarted || isOver)
        return;
    roundStarted = true;
    session.start();
    scheduleUpdate();
}

bool PlayScene::takesPeerBlocks() const
{
    // Blocks left over after the round would stand still on the result screen for ever.
    return roundStarted && !isOver && !SingletonState::getInstance()->isPlayer1;
}

void PlayScene::onMatchGameOver(engine::Ref* payload)
{
    engine::__String* flag = PlayField::payloadValue(payload, "player1Won");
    engine::__String* time = PlayField::payloadValue(payload, "useTime");
    if (isResultShown || !flag || !time)
        return;
    SingletonState* state = SingletonState::getInstance();
    session.setHost(state->isPlayer1);
    // The sender is the host exactly when this side is not; it claims the win when the flag
    // names it.
    const bool peerClaimsWin = (flag->intValue() != 0) == !state->isPlayer1;
    const bool wasOver = session.phase() == MatchSession::Phase::Over;
    const MatchSession::Send answer = session.peerGameOver(peerClaimsWin, time->doubleValue(), elapsed);
    if (answer.send && !wasOver) {
        // The peer was hit first (or gave up, even in the countdown): this round stops here, and
        // the score is its own time.
        state->playEffect("crash.mp3");
        stopRound();
        tell(answer);
        resultDue = true;
    }
    showVerdict();
}

void PlayScene::MatchMessage(engine::Ref* payload)
{
    engine::__String* type = PlayField::payloadValue(payload, "MessageType");
    if (!type || isResultShown)
        return;
    const int kind = type->intValue();
    if (kind == 4 && isOver) {
        // Chat that comes while this side's result is still on its way (the explosion, the wait
        // for the peer's record) is shown over the field rather than lost.
        if (engine::__String* text = PlayField::payloadValue(payload, "PlayerMessage"))
            SingletonState::getInstance()->showMessagebyPlayer(text->getCString(), 0, this, true);
        return;
    }
    if (kind != 10 && kind != 11)
        return;
    SingletonState* state = SingletonState::getInstance();
    const bool wasOver = isOver;
    if (kind == 11) {
        // Our own connection broke: the opponent did not leave, and nobody won.
        session.connectionLost();
    } else {
        engine::__String* silent = PlayField::payloadValue(payload, "SilentFor");
        session.setHost(state->isPlayer1);
        session.peerGone(silent ? silent->doubleValue() : 0.0, elapsed);
    }
    if (!wasOver) {
        stopRound();
        // A notice of the game's own, not words of the opponent.
        state->showNotice(LocalizedStrings::getInstance()->getString(kind == 11 ? "Connection Lost" : "disconnected").c_str(),
                          0, this);
        runAction(engine::Sequence::create(engine::DelayTime::create(1.6f), engine::CallFunc::create([this] {
                                               resultDue = true;
                                               showVerdict();
                                           }),
                                           nullptr));
        return;
    }
    showVerdict();
}

void PlayScene::onToBackground(engine::Ref*)
{
    // The player who leaves the app forfeits; the peer hears it at once (the app keeps its
    // connection answering in the background).
    if (isSinglePlayer() || isResultShown)
        return;
    session.setHost(SingletonState::getInstance()->isPlayer1);
    const MatchSession::Send send = session.forfeit(elapsed);
    if (!send.send)
        return;
    stopRound();
    tell(send);
    resultDue = true;
    showVerdict();
}
