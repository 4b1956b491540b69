/*
 * Runs one classic round: buildStage lays out a bar and a hero per line, then each update spawns
 * and slides blocks, advances the clock and tests heroes against blocks until crash sets isOver.
 * Online the lines split in half: the host owns those below n/2, spawns their blocks and sends a
 * copy of each for the mirrored line n/2 higher; the guest owns the upper lines and builds blocks
 * only from those messages. A tap jumps a standing hero on an own line and, online, is sent for
 * the peer to replay.
 */
#include "game/play/GameScene.h"

#include <cmath>

#include "engine/2d/Sprite.h"
#include "engine/2d/events/Touch.h"
#include "engine/base/Log.h"
#include "engine/base/RefString.h"
#include "engine/base/StringUtils.h"
#include "engine/base/UserDefault.h"
#include "engine/widgets/Scale9Sprite.h"
#include "game/play/GameRandom.h"
#include "game/play/GameRules.h"
#include "game/play/RoundEnd.h"
#include "game/state/SingletonState.h"
#include "game/state/VisibleRect.h"
#include "services/GameCenterBridge.h"

using engine::Point;
using engine::Rect;
using engine::Size;
using engine::Sprite;

using PlayField::payloadValue;

// observeMatch skips single player, so both handlers exist only online.
GameScene::GameScene() : PlayScene(0, "classic_round")
{
    observeMatch("MATCH_ADD_BLOCK", callfuncO_selector(GameScene::onMatchAddBlock));
    observeMatch("MATCH_PLAY_JUMP", callfuncO_selector(GameScene::onMatchPlayJump));
}

bool GameScene::isOwnLine(int k) const
{
    if (isSinglePlayer())
        return true;
    const int half = lineCount / 2;
    return SingletonState::getInstance()->isPlayer1 ? k <= half - 1 : k >= half;
}

// Mix entries are one-based: an entry 3 gives hero index 2. Online, with the mix off, or with no
// entry for k, the chosen heroId is used.
int GameScene::heroIdForLine(int k) const
{
    const std::vector<int>& mix = SingletonState::getInstance()->mixHeroes;
    if (isSinglePlayer() && mixHeroesOn && k >= 0 && k < static_cast<int>(mix.size()))
        return GameRules::clampHero(mix[k] - 1);
    return heroId;
}

void GameScene::buildStage()
{
    engine::UserDefault* defaults = engine::UserDefault::getInstance();
    SingletonState* state = SingletonState::getInstance();
    // A stored index outside the eight heroes would index past the hero tables.
    heroId = GameRules::clampHero(defaults->getIntegerForKey("KUserLikeHero", 0));
    mixHeroesOn = defaults->getBoolForKey("KUserLikeHeroMix", false);
    elapsed = 0;
    isReverseRun = defaults->getBoolForKey("IS_ReverseRun", false);

    const Point right = VisibleRect::right();
    const Point top = VisibleRect::top();
    const Point left = VisibleRect::left();
    const Point bottom = VisibleRect::bottom();

    timeLabel = PlayField::addTimeLabel(this);
    PlayField::listenForTouches(this, [this](const std::vector<engine::Touch*>& touches, engine::Event* event) {
        onTouchesBegan(touches, event);
    });

    lineCount = GameRules::clampDifficulty(state->difficulty);
    visibleRect = VisibleRect::getVisibleRect();
    const float H = visibleRect.size.height;
    const int n = lineCount;
    // Example: a screen 640 high with four lines puts the lowest bar 96 above the bottom and the
    // bars 128 apart; six lines use 0.12H and 0.85H instead.
    const float base = n < 6 ? 0.15f * H : 0.12f * H;
    const float gap = n < 6 ? 0.8f * H / n : 0.85f * H / n;

    for (int k = 0; k < n; ++k) {
        const float y = bottom.y + base + k * gap;
        PlayField::addBar(this, y);

        int id = heroIdForLine(k);
        std::string name;
        // Online, own lines show the chosen hero and this player's name, the others the opponent's
        // hero, clamped because the peer sent it.
        if (!isSinglePlayer()) {
            const bool own = isOwnLine(k);
            id = own ? heroId : GameRules::clampHero(state->opponentHero);
            name = defaults->getStringForKey(own ? "OurPlayNameStr" : "OtherPlayNameStr", std::string());
        }
        Sprite* hero = PlayField::createHero(id, isSinglePlayer() ? nullptr : &name);
        const Size size = hero->getContentSize();
        // The sprite is centred, so raising it by half its height rests its feet on the bar at y.
        hero->setPosition(Point(left.x + 80, y + size.height * 0.5f));
        if (isSinglePlayer() && isReverseRun) {
            hero->setPosition(Point(right.x - 80, y + size.height * 0.5f));
            hero->setFlippedX(true);
        }
        addChild(hero, 1, kStandingTag);
        heroSizes[k] = size;
        heroes.pushBack(hero);
        lineY[k] = y;
    }
    // The extra entry, the screen top, closes the highest line's touch band.
    lineY[n] = top.y;

    if (isSinglePlayer())
        scheduleUpdate();
    else
        RoundEnd::showCountdown(this);
}

// Blocks spawn and move before the hit test so checkHit sees this frame's positions; after crash
// sets isOver, frames are skipped and the field stands still.
void GameScene::update(float dt)
{
    if (isOver)
        return;
    if (isSinglePlayer() && isReverseRun)
        generateBlocksReverse();
    else
        generateBlocks();
    moveBlocks();
    advanceTime(dt);
    PlayField::showTime(timeLabel, elapsed);
    checkHit();
}

engine::Node* GameScene::createBlockSprite()
{
    return PlayField::createBlock(GameRules::blockLimit(lineCount, PlayField::firstHeroSize()));
}

engine::Node* GameScene::addBlock(float x, float y, int line)
{
    return fileBlock(createBlockSprite(), x, y, line);
}

void GameScene::generateBlocks()
{
    SingletonState* state = SingletonState::getInstance();
    if (!isSinglePlayer() && !state->isPlayer1)
        return; // the guest only receives blocks
    const int n = lineCount;
    const float rightX = VisibleRect::right().x;
    // Spawn x beyond the right edge: 100 per line single player, half that online, 50 with two
    // lines; four lines single player gives 400.
    float A = isSinglePlayer() ? rightX + 100.0f * n : rightX + static_cast<float>((100 * n) / 2);
    if (n == 2)
        A = rightX + 50;
    const int lines = isSinglePlayer() ? n : n / 2;
    for (int k = 0; k < lines; ++k) {
        bool spawn = false;
        // An empty line spawns on about half the frames (u > 0.5), with a first gap of 640 to
        // 1600; otherwise a block comes once the newest is more than blockGap left of A.
        if (lineBlocks[k].empty()) {
            const double u = GameRandom::uniform();
            if (u > 0.5) {
                const double u1 = GameRandom::uniform();
                const double u2 = GameRandom::uniform();
                blockGap[k] = static_cast<float>(640 + 960 * u2);
                A = static_cast<float>(rightX + A * u1);
                spawn = true;
            }
        } else if (A - lineBlocks[k].back()->getPositionX() > blockGap[k]) {
            blockGap[k] = static_cast<float>(GameRules::nextGap(n, !isSinglePlayer(), GameRandom::uniform()));
            spawn = true;
        }
        if (!spawn)
            continue;
        addBlock(A, lineY[k], k);
        if (!isSinglePlayer()) {
            // The host makes the opponent's copy on the mirrored line and sends it.
            engine::Node* original = lineBlocks[k].back();
            const int mirror = k + n / 2;
            if (engine::Node* copy = addBlock(A, lineY[k], mirror)) {
                auto* nine = static_cast<engine::extension::Scale9Sprite*>(copy);
                // Each addBlock draws a new random size, so the copy takes the original's.
                nine->setPreferredSize(static_cast<engine::extension::Scale9Sprite*>(original)->getPreferredSize());
                // addBlock placed the copy by line k's height, so it is moved onto the mirrored
                // line; the peer receives this centre and size.
                copy->setPosition(Point(A, lineY[mirror] + copy->getContentSize().height / 2));
                GameCenterBridge::sendNewBlock(copy->getPositionX(), copy->getPositionY(),
                                               copy->getContentSize().width, copy->getContentSize().height, mirror);
            }
        }
    }
}

// Reverse run: blocks start left of the screen and slide right, so a line's next block is due once
// its newest lies more than blockGap right of A.
void GameScene::generateBlocksReverse()
{
    const int n = lineCount;
    const float leftX = VisibleRect::left().x;
    const float rightX = VisibleRect::right().x;
    float A = n == 2 ? leftX - 50 : leftX - 100.0f * n;
    for (int k = 0; k < n; ++k) {
        bool spawn = false;
        if (lineBlocks[k].empty()) {
            const double u = GameRandom::uniform();
            if (u > 0.5) {
                const double u1 = GameRandom::uniform();
                const double u2 = GameRandom::uniform();
                A = static_cast<float>(leftX - std::fabs(rightX - A) * u1);
                blockGap[k] = static_cast<float>(640 + 960 * u2);
                spawn = true;
            }
        } else {
            const float newest = lineBlocks[k].back()->getPositionX();
            if (std::fabs(newest - A) > blockGap[k] && newest > A) {
                blockGap[k] = static_cast<float>(GameRules::nextGap(n, false, GameRandom::uniform()));
                spawn = true;
            }
        }
        if (spawn)
            addBlock(A, lineY[k], k);
    }
}

void GameScene::moveBlocks()
{
    // Blocks move right only in the single-player reverse run, by kStep each frame.
    const bool towardsRight = isSinglePlayer() && isReverseRun;
    PlayField::moveBlocks(lineBlocks, lineCount, towardsRight ? PlayField::kStep : -PlayField::kStep);
}

bool GameScene::touchInHeroIndex(int line)
{
    if (line < 0 || line >= lineCount || line >= static_cast<int>(heroes.size()))
        return false;
    heroId = heroIdForLine(line);
    Sprite* hero = heroes.at(line);
    const Size size = heroSizes[line];
    if (hero->getPositionY() - size.height / 2 > lineY[line] + 10)
        return false;
    PlayField::runJump(hero, GameRules::jumpHeight(lineCount, heroId, size.height), 0.3f, 0.4f);
    SingletonState::getInstance()->playEffect(engine::StringUtils::format("%d.mp3", line + 1).c_str());
    return true;
}

// Each touch jumps at most one hero: the one on the first own, standing line whose full-width
// band, from its bar up to the next, holds the touch. Online, the jump is sent only once it has
// started.
void GameScene::onTouchesBegan(const std::vector<engine::Touch*>& touches, engine::Event*)
{
    const float leftX = VisibleRect::left().x;
    const float W = visibleRect.size.width;
    for (engine::Touch* touch : touches) {
        const Point p = touch->getLocation();
        for (int j = 0; j < lineCount; ++j) {
            const Rect band(leftX, lineY[j], W, lineY[j + 1] - lineY[j]);
            if (heroes.at(j)->getTag() != kStandingTag || !band.containsPoint(p) || !isOwnLine(j))
                continue;
            if (!touchInHeroIndex(j))
                continue;
            if (!isSinglePlayer())
                GameCenterBridge::sendMoveHero(j);
            break;
        }
    }
}

// Only own lines are tested; the peer reports its own hits through the match. Each hero is probed
// at its back foot, its front foot and a sixth of its height above its feet, and the first block
// holding a probe crashes the round.
void GameScene::checkHit()
{
    for (int i = 0; i < lineCount; ++i) {
        if (!isOwnLine(i))
            continue;
        Sprite* hero = heroes.at(i);
        const float x = hero->getPositionX();
        const float y = hero->getPositionY();
        const float w = heroSizes[i].width;
        const float h = heroSizes[i].height;
        const int id = heroIdForLine(i);
        if (isSinglePlayer() && mixHeroesOn)
            heroId = id;
        Point points[3] = {Point(x - 0.4f * w, y - 0.5f * h), Point(x + 0.5f * w, y - 0.5f * h), Point(x, y - h / 3)};
        // Heroes 2, 4 and 8 are narrower at the back.
        if (id == 1 || id == 3 || id == 7)
            points[0].x = x - 0.2f * w;
        // In the reverse run every hero keeps the 0.4w back offset.
        if (isSinglePlayer() && isReverseRun)
            points[0].x = x - 0.4f * w;

        // The walk changes no line (the first hit ends it), so it needs no copy of one.
        for (engine::Node* block : lineBlocks[i]) {
            if (!PlayField::blockHolds(block, points, 3))
                continue;
            crash(hero);
            return;
        }
    }
}

void GameScene::onMatchAddBlock(engine::Ref* payload)
{
    engine::__String* xs = payloadValue(payload, "x");
    engine::__String* ys = payloadValue(payload, "y");
    engine::__String* ws = payloadValue(payload, "w");
    engine::__String* hs = payloadValue(payload, "h");
    engine::__String* lines = payloadValue(payload, "lineIndex");
    // takesPeerBlocks refuses blocks before the round starts, after it ends, and on the host.
    if (!xs || !ys || !ws || !hs || !lines || !takesPeerBlocks())
        return;
    const float x = xs->floatValue(), y = ys->floatValue(), w = ws->floatValue(), h = hs->floatValue();
    const int line = lines->intValue();
    const int half = lineCount / 2;
    // A misbehaving peer must never make us index outside the lines.
    if (line < half || line >= lineCount || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) ||
        !std::isfinite(h) || w <= 0 || h <= 0) {
        engine::log("GameScene: dropped a received block (line %d)", line);
        return;
    }
    if (engine::Node* block = addBlock(x, y, line)) {
        static_cast<engine::extension::Scale9Sprite*>(block)->setPreferredSize(Size(w, h));
        block->setPosition(Point(x, y));
    }
    if (engine::Node* copy = addBlock(x, y, line - half)) {
        static_cast<engine::extension::Scale9Sprite*>(copy)->setPreferredSize(Size(w, h));
        copy->setPosition(Point(x, lineY[line - half] + copy->getContentSize().height / 2));
    }
}

void GameScene::onMatchPlayJump(engine::Ref* payload)
{
    engine::__String* index = payloadValue(payload, "heroIndex");
    if (!index)
        return;
    // The peer jumps only its own heroes; out-of-range lines are refused there too.
    const int line = index->intValue();
    // Only the peer's lines are accepted; touchInHeroIndex still ignores the jump while that
    // hero's feet are more than 10 above its bar.
    if (line < 0 || line >= lineCount || isOwnLine(line)) {
        engine::log("GameScene: dropped a received jump (line %d)", line);
        return;
    }
    touchInHeroIndex(line);
}
