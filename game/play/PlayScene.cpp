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
    runAction(engine::Sequence::create(engine::DelayTime::create(0.8f),
                                       engine::CallFunc::create([this] { endRound(); }), nullptr));
}

void PlayScene::endRound()
{
    if (isSinglePlayer())
        RoundEnd::showResult(this, elapsed);
    else
        loseMatch();
}

void PlayScene::loseMatch()
{
    if (isResultShown) {
        GameCenterBridge::sendGameOver(true, elapsed);
        return;
    }
    SingletonState* state = SingletonState::getInstance();
    state->player1Won = !state->isPlayer1;
    GameCenterBridge::sendGameOver(state->player1Won, elapsed);
    showMatchResult(elapsed);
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

void PlayScene::onMatchGameOver(engine::Ref* payload)
{
    if (isResultShown || !roundStarted)
        return; // a late game-over of the peer, or one before the round
    SingletonState* state = SingletonState::getInstance();
    state->playEffect("crash.mp3");
    isOver = true;
    // The peer sends its game over when its own hero is hit: this player won, whatever the
    // record claims, and the score is this round's own time.
    (void)payload;
    state->player1Won = state->isPlayer1;
    showMatchResult(elapsed);
}

void PlayScene::MatchMessage(engine::Ref* payload)
{
    engine::__String* type = PlayField::payloadValue(payload, "MessageType");
    if (!type || type->intValue() != 10 || isOver)
        return;
    // The match ended under the round: the peer left.
    isOver = true;
    isResultShown = true;
    RoundEnd::stopCountdown(this);
    SingletonState* state = SingletonState::getInstance();
    state->showMessagebyPlayer(LocalizedStrings::getInstance()->getString("disconnected").c_str(), 0, this);
    runAction(engine::Sequence::create(engine::DelayTime::create(1.6f), engine::CallFunc::create([this, state] {
                                           state->player1Won = state->isPlayer1; // the one who stayed wins
                                           GameCenterBridge::sendGameOver(state->player1Won, elapsed);
                                           showMatchResult(elapsed);
                                       }),
                                       nullptr));
}

void PlayScene::onToBackground(engine::Ref*)
{
    // The player who leaves the app forfeits.
    if (!isSinglePlayer())
        loseMatch();
}
