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
#include "services/net/GCHelper.h"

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

const MatchSession* PlayScene::match() const
{
    if (isSinglePlayer())
        return nullptr;
    GCHelper* helper = GCHelper::sharedInstance();
    return helper ? &helper->session() : nullptr;
}

void PlayScene::advanceTime(float dt)
{
    // Online, the round's time is the match's: the result shows the time the match placed the
    // hit at.
    const MatchSession* session = match();
    elapsed = session && session->hasStarted() ? session->roundTime() : elapsed + dt;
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
        GameCenterBridge::sendGameOver(!SingletonState::getInstance()->isPlayer1, elapsed);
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
}

void PlayScene::waitForVerdict(float)
{
    showVerdict();
}

void PlayScene::showVerdict()
{
    if (isResultShown || !resultDue)
        return;
    const MatchSession* session = match();
    if (!session || !session->isDecided()) {
        // The match decides later (the peer's answer, its wait running out): look again.
        schedule(schedule_selector(PlayScene::waitForVerdict), 0.1f);
        return;
    }
    unschedule(schedule_selector(PlayScene::waitForVerdict));
    SingletonState* state = SingletonState::getInstance();
    switch (session->verdict()) {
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
    showMatchResult(session->resultTime());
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
    scheduleUpdate();
}

bool PlayScene::takesPeerBlocks() const
{
    // Blocks left over after the round would stand still on the result screen for ever.
    return roundStarted && !isOver && !SingletonState::getInstance()->isPlayer1;
}

void PlayScene::onMatchGameOver(engine::Ref*)
{
    // The match has taken the peer's record (and answered it) before telling the scenes.
    if (isResultShown)
        return;
    if (!isOver) {
        // The peer was hit first (or gave up, even in the countdown): this round stops here.
        SingletonState::getInstance()->playEffect("crash.mp3");
        stopRound();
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
    // The match has placed the peer's going (or the own connection's) on its clock already.
    if (!isOver) {
        stopRound();
        // A notice of the game's own, not words of the opponent.
        SingletonState::getInstance()->showNotice(
            LocalizedStrings::getInstance()->getString(kind == 11 ? "Connection Lost" : "disconnected").c_str(), 0, this);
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
    // The player who leaves the app gives up: a hit at time 0, which the peer hears at once (the
    // app keeps its connection answering in the background).
    if (isSinglePlayer() || isResultShown || isOver)
        return;
    GameCenterBridge::sendGameOver(!SingletonState::getInstance()->isPlayer1, 0);
    stopRound();
    resultDue = true;
    showVerdict();
}
