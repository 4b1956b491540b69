/*
 * Once a frame, compares the running scene's first layer with what the previous frame saw and logs
 * only what changed: the scene's class, the start of a play round, blocks newly on a line, the
 * round stopping and its result layer. The play scene and every logged block are retained until
 * they leave, so a pointer kept from an earlier frame stays alive and cannot stand for a different
 * node. Match messages arrive separately, through the notification observer registered in the
 * constructor and removed in the destructor.
 */
#include "app/MatchTrace.h"

#include <vector>

#include "app/InputScriptRunner.h"
#include "engine/2d/Scene.h"
#include "engine/base/Log.h"
#include "engine/base/NotificationCenter.h"
#include "engine/base/RefString.h"
#include "engine/base/UserDefault.h"
#include "engine/director/Director.h"
#include "game/online/SingletonMatchState.h"
#include "game/play/PlayField.h"
#include "game/play/PlayScene.h"
#include "game/results/MatchOverLayer.h"
#include "game/state/SingletonState.h"

MatchTrace::MatchTrace()
{
    engine::__NotificationCenter::getInstance()->addObserver(this, callfuncO_selector(MatchTrace::onMatchMessage),
                                                             "MATCH_GAME_MESSAGE", nullptr);
}

MatchTrace::~MatchTrace()
{
    engine::__NotificationCenter::getInstance()->removeObserver(this, "MATCH_GAME_MESSAGE");
    forgetBlocks();
    if (_playScene)
        _playScene->release();
}

void MatchTrace::forgetBlocks()
{
    for (engine::Node* block : _blocks)
        block->release();
    _blocks.clear();
}

void MatchTrace::onFrame()
{
    engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
    // A scene with no children gives no layer, and so an empty class name and no play scene.
    engine::Node* layer = scene && !scene->getChildren().empty() ? scene->getChildren().at(0) : nullptr;
    const std::string sceneClass = layer ? InputScriptRunner::className(layer) : std::string();
    if (sceneClass != _sceneClass) {
        _sceneClass = sceneClass;
        engine::log("trace: scene %s", sceneClass.c_str());
    }

    auto* play = dynamic_cast<PlayScene*>(layer);
    // Any change, including to no play scene, releases the old scene and its blocks and clears the
    // per-round flags, so each round's stop and result are logged once.
    if (play != _playScene) {
        forgetBlocks();
        if (_playScene)
            _playScene->release();
        _playScene = play;
        _resultSeen = false;
        _stopSeen = false;
        if (play) {
            play->retain();
            const SingletonState* state = SingletonState::getInstance();
            // Pre-increment numbers the first round 1.
            engine::log("trace: round %d mode %d difficulty %d lines %d host %d", ++_round, state->mode,
                        state->difficulty, play->getLineCount(), state->isPlayer1 ? 1 : 0);
        }
    }
    if (!play)
        return;

    // New blocks in line order; blocks that left are let go.
    std::set<engine::Node*> present;
    for (int k = 0; k < play->getLineCount(); ++k) {
        for (engine::Node* block : play->getBlocks(k)) {
            present.insert(block);
            // `insert(...).second` is true only the first time a block is seen, so each block is
            // retained and logged exactly once while it stays.
            if (_blocks.insert(block).second) {
                block->retain();
                const engine::Size size = block->getContentSize();
                engine::log("trace: block line %d size %.2f x %.2f", k, size.width, size.height);
            }
        }
    }
    // A block missing from this frame's lines gets its retain released; `erase` returns the next
    // iterator, which keeps the loop valid.
    for (auto it = _blocks.begin(); it != _blocks.end();) {
        if (present.count(*it)) {
            ++it;
            continue;
        }
        (*it)->release();
        it = _blocks.erase(it);
    }

    if (!_stopSeen && play->isRoundOver()) {
        _stopSeen = true;
        engine::log("trace: stop %d time %.3f", _round, play->getElapsed());
    }
    // The lookup stops once a result layer was seen, until the next round resets the flag.
    if (engine::Node* result = !_resultSeen ? play->getChildByTag(PlayScene::kResultTag) : nullptr) {
        _resultSeen = true;
        const SingletonState* state = SingletonState::getInstance();
        auto* match = dynamic_cast<MatchOverLayer*>(result);
        // "won" is 1 when the winning side (player 1 or not) matches this device's side; the time
        // comes from the match layer when there is one, else from the play field.
        if (match && !match->hasResult())
            engine::log("trace: result %d none", _round);
        else
            engine::log("trace: result %d won %d time %.3f counts %d %d", _round,
                        state->player1Won == state->isPlayer1 ? 1 : 0, match ? match->roundTime : play->getElapsed(),
                        engine::UserDefault::getInstance()->getIntegerForKey(SingletonMatchState::kWinCountKey, 0),
                        engine::UserDefault::getInstance()->getIntegerForKey(SingletonMatchState::kLoseCountKey, 0));
    }
}

void MatchTrace::onMatchMessage(engine::Ref* payload)
{
    // Payloads without a message type, and types other than 4, 9, 10 and 11, are ignored.
    engine::__String* type = PlayField::payloadValue(payload, "MessageType");
    if (!type)
        return;
    if (type->intValue() == 4) {
        engine::__String* text = PlayField::payloadValue(payload, "PlayerMessage");
        engine::log("trace: chat received \"%s\"", text ? text->getCString() : "");
    } else if (type->intValue() == 9) {
        const SingletonState* state = SingletonState::getInstance();
        engine::log("trace: opponent counts %d %d", state->opponentWins, state->opponentLosses);
    } else if (type->intValue() == 10) {
        engine::log("trace: match ended");
    } else if (type->intValue() == 11) {
        engine::log("trace: connection lost");
    }
}
