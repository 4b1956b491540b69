/*
 * Runs the survive round on n lines. buildStage lays out the bars and heroes: one hero alone, two
 * online, one per side. update then streams blocks in from the right, moves them left, advances
 * the time and checks the player's hero for a hit. Taps make the player's hero jump in its own
 * band or move to another band. Alone, the first two rounds open with a ring tutorial whose
 * tutorialStep runs 3, 2, 1, 0 before update is scheduled. Online, the host generates blocks and
 * sends them, the guest only files what it receives, and the peer's jumps and moves arrive through
 * the notifications observed in the constructor.
 */
#include "game/play/SurviveModeScene.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/2d/actions/ActionAppearance.h"
#include "engine/2d/actions/ActionEase.h"
#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/actions/ActionTransform.h"
#include "engine/2d/events/Touch.h"
#include "engine/2d/text/Label.h"
#include "engine/base/Log.h"
#include "engine/base/RefString.h"
#include "engine/base/StringUtils.h"
#include "engine/base/UserDefault.h"
#include "engine/widgets/Scale9Sprite.h"
#include "game/play/GameRandom.h"
#include "game/play/GameRules.h"
#include "game/play/HeroMode.h"
#include "game/play/RoundEnd.h"
#include "game/state/LocalizedStrings.h"
#include "game/state/SingletonState.h"
#include "game/state/VisibleRect.h"
#include "services/GameCenterBridge.h"

using engine::Point;
using engine::Rect;
using engine::Size;
using engine::Sprite;

namespace {

// The tutorial's pending step change runs under this tag, so a second one is never queued.
constexpr int kHelpStepActionTag = 104;
// How far the tutorial's wave grows from the ring before it fades.
constexpr float kWaveScale = 1.6f;
// The space kept between the opponent (or its name) and the left edge.
constexpr float kEdgeClearance = 4.0f;

// A received line or hero index, only when present and one of the n lines.
bool receivedLine(engine::Ref* payload, const char* key, int lineCount, int& line)
{
    // A missing key leaves `line` untouched, so callers start it at -1 and log that value. A
    // present "3" with three lines is read but refused, since lines run 0..2.
    engine::__String* text = PlayField::payloadValue(payload, key);
    if (!text)
        return false;
    line = text->intValue();
    return line >= 0 && line < lineCount;
}

} // namespace

// 100 is this run's online mode number. The three handlers apply the peer's blocks, jumps and
// moves to this scene.
SurviveModeScene::SurviveModeScene() : PlayScene(100, "survive_round")
{
    observeMatch("MATCH_ADD_BLOCK", callfuncO_selector(SurviveModeScene::onMatchAddBlock));
    observeMatch("MATCH_PLAY_JUMP", callfuncO_selector(SurviveModeScene::onMatchPlayJump));
    observeMatch("MATCH_PLAY_JUMP_TO_LINE", callfuncO_selector(SurviveModeScene::onMatchJumpToLine));
}

// The record buildStage attaches to each hero it creates; every hero in `heroes` carries one.
HeroMode* SurviveModeScene::heroMode(Sprite* hero)
{
    return static_cast<HeroMode*>(hero->getUserObject());
}

// Alone every hero is the player's; online only the hero whose record has isMine set.
bool SurviveModeScene::isOwnHero(Sprite* hero) const
{
    return isSinglePlayer() || heroMode(hero)->isMine;
}

void SurviveModeScene::buildStage()
{
    engine::UserDefault* defaults = engine::UserDefault::getInstance();
    SingletonState* state = SingletonState::getInstance();
    // A stored index outside the eight heroes would index past the hero tables.
    heroId = GameRules::clampHero(defaults->getIntegerForKey("KUserLikeHero", 0));
    elapsed = 0;
    timeLabel = PlayField::addTimeLabel(this);
    PlayField::listenForTouches(this, [this](const std::vector<engine::Touch*>& touches, engine::Event* event) {
        onTouchesBegan(touches, event);
    });
    visibleRect = VisibleRect::getVisibleRect();
    lineCount = GameRules::clampDifficulty(state->difficulty);

    // Example, H = 1000 and n = 4: base 130 and gap 182.5, so the bars stand 130, 312.5, 495,
    // 677.5 and 860 above the bottom. With n = 6, base is 120 and gap is about 133.3.
    const float H = visibleRect.size.height;
    const int n = lineCount;
    const float base = n < 6 ? 0.13f * H : 0.12f * H;
    const float gap = (n < 6 ? 0.73f * H : 0.8f * H) / n;
    const int soloLine = isSinglePlayer() ? static_cast<int>(GameRandom::next32() % n) : -1;
    const int ownLine = state->isPlayer1 ? n / 2 - 1 : n / 2;
    const int otherLine = state->isPlayer1 ? n / 2 : n / 2 - 1;

    for (int k = 0; k <= n; ++k) {
        const float y = VisibleRect::bottom().y + base + k * gap;
        PlayField::addBar(this, y);
        lineY[k] = y;
        const bool mine = isSinglePlayer() ? k == soloLine : k == ownLine;
        if (!mine && (isSinglePlayer() || k != otherLine))
            continue;

        const int id = mine ? heroId : GameRules::clampHero(state->opponentHero);
        std::string name;
        if (!isSinglePlayer())
            name = defaults->getStringForKey(mine ? "OurPlayNameStr" : "OtherPlayNameStr", std::string());
        Sprite* hero = PlayField::createHero(id, isSinglePlayer() ? nullptr : &name);
        const Size size = hero->getContentSize();
        // heroSizes is filled at index heroes.size() just before pushBack, so heroSizes[i] always
        // describes heroes.at(i).
        heroSizes[heroes.size()] = size;
        HeroMode* record = HeroMode::create();
        record->line = k;
        record->isMine = mine;
        hero->setUserObject(record);
        float x = VisibleRect::left().x + 85;
        if (!mine) {
            // One hero width further left, but never past the left edge with the hero or its name.
            float half = size.width / 2;
            for (engine::Node* child : hero->getChildren())
                if (dynamic_cast<engine::Label*>(child))
                    half = std::max(half, child->getBoundingBox().size.width / 2);
            x = std::max(x - size.width, VisibleRect::left().x + half + kEdgeClearance);
        }
        hero->setPosition(Point(x, y + size.height * 0.5f));
        addChild(hero, 1, kStandingTag);
        heroes.pushBack(hero);
    }
    // The top entry becomes the screen's top instead of the last bar, so the highest band reaches
    // the screen's top edge for touches.
    lineY[n] = VisibleRect::top().y;

    // Online, nothing is scheduled here; the countdown opens the round.
    if (!isSinglePlayer()) {
        RoundEnd::showCountdown(this);
        return;
    }
    // The tutorial runs on the first two single-player rounds, counted in UserDefault; afterwards
    // update starts at once.
    const int helpShown = defaults->getIntegerForKey("SURVIVE_MODE_HELP", 0);
    if (helpShown < 2) {
        defaults->setIntegerForKey("SURVIVE_MODE_HELP", helpShown + 1);
        showHelp();
    } else {
        scheduleUpdate();
    }
}

// Blocks are generated and moved before the time advances, and the hit is checked last, against
// the blocks where this frame left them.
void SurviveModeScene::update(float dt)
{
    if (isOver)
        return;
    generateBlocks();
    moveBlocks();
    advanceTime(dt);
    PlayField::showTime(timeLabel, elapsed);
    checkHit();
}

// Counts tall blocks, over 0.9 of a band, lying within 0.3 W across and more than 20 up or down
// from `at`. These are walls on other lines near the same x. dx is truncated to an int first; with
// W = 1000, dx = 299 counts and dx = 300 does not.
int SurviveModeScene::countWallsNear(const Point& at) const
{
    const float band = lineY[1] - lineY[0];
    const float W = visibleRect.size.width;
    int walls = 0;
    for (int k = 0; k < lineCount; ++k) {
        for (engine::Node* block : lineBlocks[k]) {
            const int dx = static_cast<int>(block->getPositionX() - at.x);
            // Ten times both sides: 0.3 W itself must not count as nearer than 0.3 W.
            if (block->getContentSize().height > 0.9f * band && 10.0 * std::abs(dx) < 3.0 * W &&
                std::fabs(block->getPositionY() - at.y) > 20)
                ++walls;
        }
    }
    return walls;
}

// A wall is a band less 5 high. It is made only while fewer than n-1 walls stand nearby, so at n =
// 4 a fourth nearby block stays low.
engine::Node* SurviveModeScene::createBlockSprite(const Point& at)
{
    engine::extension::Scale9Sprite* block =
        PlayField::createBlock(GameRules::surviveBlockLimit(lineCount, PlayField::firstHeroSize()));
    if (!block)
        return nullptr;
    // Seven blocks in ten may be walls, as long as a passage stays open beside them.
    if (GameRandom::next32() % 10 <= 6 && countWallsNear(at) < lineCount - 1)
        block->setPreferredSize(Size(block->getPreferredSize().width, lineY[1] - lineY[0] - 5));
    return block;
}

engine::Node* SurviveModeScene::addBlock(float x, float y, int line)
{
    return fileBlock(createBlockSprite(Point(x, y)), x, y, line);
}

// A is the x of the next block, and one value carries across the lines in turn.
void SurviveModeScene::generateBlocks()
{
    if (!isSinglePlayer() && !SingletonState::getInstance()->isPlayer1)
        return; // the guest only receives blocks
    const float rightX = VisibleRect::right().x;
    const float W = visibleRect.size.width;
    float A = isSinglePlayer() ? rightX + 100 : rightX + W;
    for (int k = 0; k < lineCount; ++k) {
        // For an empty line, A is redrawn. Alone the draw is taken twice: with rightX = 1000, W =
        // 1000 and both draws 0.5, A goes 1100 → 2000 + 275 = 2275 → 1100 + 568.75 = 1668.75.
        if (lineBlocks[k].empty()) {
            A = static_cast<float>(rightX + W + (A / 2) * GameRandom::uniform());
            if (isSinglePlayer())
                A = static_cast<float>(rightX + 100 + (A / 2) * GameRandom::uniform());
        } else if (!(A - lineBlocks[k].back()->getPositionX() > blockGap[k])) {
            continue;
        }
        blockGap[k] = static_cast<float>(GameRules::surviveGap(lineCount, W, GameRandom::uniform()));
        // addBlock returns null when the sprite or line fails; such a block is neither filed nor
        // sent. The sent y is the block's centre, while the block itself stands on the line.
        engine::Node* block = addBlock(A, lineY[k], k);
        if (block && !isSinglePlayer()) {
            const Size size = block->getContentSize();
            GameCenterBridge::sendNewBlock(A, lineY[k] + size.height / 2, size.width, size.height, k);
        }
    }
}

void SurviveModeScene::moveBlocks()
{
    // Every line's blocks shift left by kStep each frame.
    PlayField::moveBlocks(lineBlocks, lineCount, -PlayField::kStep);
}

// Jumps only when the hero's bottom is no more than 10 above the line, so a hero already in the
// air cannot jump again. Returns whether the jump ran, and the sound is chosen by the line number
// plus 1.
bool SurviveModeScene::touchInHeroIndex(Sprite* hero, int line)
{
    const ssize_t index = heroes.getIndex(hero);
    if (index < 0 || line < 0 || line >= lineCount)
        return false;
    const float h = heroSizes[index].height;
    if (hero->getPositionY() - h / 2 > lineY[line] + 10)
        return false;
    PlayField::runJump(hero, GameRules::surviveJumpHeight(lineCount, heroId, h), 0.25f, 0.35f);
    SingletonState::getInstance()->playEffect(engine::StringUtils::format("%d.mp3", line + 1).c_str());
    return true;
}

// The tutorial advances only when the move reaches tutorialLine. Step 2 leads to step 1, with the
// target flipped to the other end line. Step 1 leads to step 0, and 1.9 s later the ring goes and
// update starts. afterHelp drops a second request while one is pending.
void SurviveModeScene::JumpToUpAndDown(Sprite* hero, int line, bool /*down: the target's y says it*/)
{
    const ssize_t index = heroes.getIndex(hero);
    if (index < 0 || line < 0 || line >= lineCount)
        return;
    HeroMode* record = heroMode(hero);

    if (isSinglePlayer() && line == tutorialLine && (tutorialStep == 2 || tutorialStep == 1)) {
        if (tutorialStep == 2) {
            sayHelp("Nicely done");
            afterHelp(1.5f, [this] {
                tutorialStep = 1;
                tutorialLine = tutorialLine != 0 ? 0 : lineCount - 1;
                if (engine::Node* ring = getChildByTag(kRingTag))
                    ring->setPositionY(lineY[tutorialLine] + ring->getContentSize().height);
                sayHelp("Jump To Here");
            });
        } else {
            sayHelp("Your Speed Amazing");
            afterHelp(
                1.5f,
                [this] {
                    tutorialStep = 0;
                    sayHelp("Challenge Begin");
                },
                1.9f,
                [this] {
                    removeChildByTag(kRingTag);
                    scheduleUpdate(); // the round begins, timed from 0
                });
        }
    }

    // A move or jump still under way (only ever on the peer's hero) gives way to this one.
    hero->stopActionByTag(kMoveActionTag);
    // While the hero is tagged as moving, touches skip it, because taps need kStandingTag.
    hero->setTag(kMovingTag);
    const float d = std::abs(record->line - line) * 0.5f / lineCount;
    const float h = heroSizes[index].height;
    auto* move = engine::Sequence::create(
        engine::EaseSineOut::create(engine::MoveTo::create(d, Point(hero->getPositionX(), lineY[line] + h / 2))),
        engine::CallFunc::create([hero] { hero->setTag(kStandingTag); }), nullptr);
    move->setTag(kMoveActionTag);
    hero->runAction(move);
    SingletonState::getInstance()->playEffect(engine::StringUtils::format("%d.mp3", line + 1).c_str());
    // The line is recorded as soon as the move starts, not when it lands.
    record->line = line;
}

// Each touch is matched to the band between two consecutive lineY entries, for each of the
// player's heroes. A touch below lineY[0] falls in no band and is ignored.
void SurviveModeScene::onTouchesBegan(const std::vector<engine::Touch*>& touches, engine::Event*)
{
    if (isOver)
        return;
    const float leftX = VisibleRect::left().x;
    const float W = visibleRect.size.width;
    for (engine::Touch* touch : touches) {
        const Point p = touch->getLocation();
        for (Sprite* hero : heroes) {
            if (!isOwnHero(hero))
                continue;
            for (int i = 0; i < lineCount; ++i) {
                const Rect band(leftX, lineY[i], W, lineY[i + 1] - lineY[i]);
                if (!band.containsPoint(p))
                    continue;
                if (band.containsPoint(hero->getPosition())) {
                    // A tap in the hero's own band: the jump.
                    if (hero->getTag() == kStandingTag && touchInHeroIndex(hero, i)) {
                        // The first tutorial step ends on a jump; the next target is 1 s later.
                        if (tutorialStep == 3) {
                            sayHelp("Well Done");
                            afterHelp(1.0f, [this] {
                                tutorialStep = 2;
                                tutorialLine = heroMode(heroes.at(0))->line > lineCount / 2 - 1 ? 0 : lineCount - 1;
                                if (engine::Node* ring = getChildByTag(kRingTag))
                                    ring->setPositionY(lineY[tutorialLine] + 1.5f * heroSizes[0].height);
                                sayHelp("Tap To Move Here");
                            });
                        }
                        if (!isSinglePlayer())
                            GameCenterBridge::sendMoveHero(i);
                    }
                    // A tap in the hero's own band ends the search of bands for that hero.
                    break;
                }
                // A tap in another band: the move there. The first tutorial step asks for a jump.
                if (tutorialStep == 3)
                    return;
                if (hero->getTag() != kStandingTag)
                    continue;
                const bool down = p.y < hero->getPositionY();
                // A hero on the bottom line never moves down.
                if (down && heroMode(hero)->line < 1)
                    continue;
                // The peer is told before the local move starts.
                if (!isSinglePlayer())
                    GameCenterBridge::sendJumpHeroToLine(i, down);
                JumpToUpAndDown(hero, i, down);
            }
        }
    }
}

// Probes five points around the hero's centre: two low corners, one below centre and two high
// corners. Example w = 100, h = 80 at (200, 300): (165, 268), (240, 268), (200, 273.3), (160,
// 332), (240, 332).
bool SurviveModeScene::heroTouchesBlock(int index) const
{
    Sprite* hero = heroes.at(index);
    const float x = hero->getPositionX();
    const float y = hero->getPositionY();
    const float w = heroSizes[index].width;
    const float h = heroSizes[index].height;
    Point points[5] = {Point(x - 0.35f * w, y - 0.4f * h), Point(x + 0.4f * w, y - 0.4f * h), Point(x, y - h / 3),
                       Point(x - 0.4f * w, y + 0.4f * h), Point(x + 0.4f * w, y + 0.4f * h)};
    // Some heroes are narrower at the back, and hero 8 is smaller all round.
    if (heroId == 1 || heroId == 3 || heroId == 5 || heroId == 7)
        points[0].x = x - 0.2f * w;
    if (heroId == 1 || heroId == 7)
        points[3].x = x - 0.1f * w;
    if (heroId == 3 || heroId == 5)
        points[3].x = x - 0.2f * w;
    if (heroId == 7) {
        points[1].x = x + 0.3f * w;
        points[3].y = y + 0.3f * h;
        points[4].y = y + 0.3f * h;
    }
    for (int k = 0; k < lineCount; ++k) {
        for (engine::Node* block : lineBlocks[k]) {
            if (PlayField::blockHolds(block, points, 5))
                return true;
        }
    }
    return false;
}

// The first of the player's heroes to touch a block ends the round. The return keeps crash to one
// call per frame, and update stops on isOver from the next frame.
void SurviveModeScene::checkHit()
{
    for (ssize_t i = 0; i < static_cast<ssize_t>(heroes.size()); ++i) {
        Sprite* hero = heroes.at(i);
        if (!isOwnHero(hero) || !heroTouchesBlock(static_cast<int>(i)))
            continue;
        crash(hero);
        return;
    }
}

// Step 3 waits for the first jump. -1 means no tutorial, and the round starts at once.
void SurviveModeScene::showHelp()
{
    tutorialStep = 3;
    Sprite* ring = Sprite::createWithSpriteFrameName("ringWav.png");
    if (!ring) {
        engine::log("SurviveModeScene: no tutorial ring; the round starts at once");
        tutorialStep = -1;
        scheduleUpdate();
        return;
    }
    const Size ringSize = ring->getContentSize();
    ring->setOpacity(0);
    Sprite* hero = heroes.at(0);
    // The ring starts 1.2 hero heights above the hero, a little left of the centre.
    ring->setPosition(Point(0.9f * VisibleRect::center().x, hero->getPositionY() + 1.2f * heroSizes[0].height));
    addChild(ring, 0, kRingTag);

    if (Sprite* wave = Sprite::createWithSpriteFrameName("ringWav.png")) {
        wave->setPosition(Point(ringSize.width / 2, ringSize.height / 2));
        ring->addChild(wave);
        // The wave grows to kWaveScale while fading over 0.8 s, then snaps back to full size and
        // opacity and repeats.
        wave->runAction(engine::RepeatForever::create(engine::Sequence::create(
            engine::Spawn::create(engine::ScaleTo::create(0.8f, kWaveScale), engine::FadeOut::create(0.8f), nullptr),
            engine::ScaleTo::create(0, 1), engine::FadeIn::create(0), nullptr)));
    }
    if (Sprite* finger = Sprite::createWithSpriteFrameName("finger.png")) {
        finger->setPosition(Point(0.89f * ringSize.width, 0.02f * ringSize.height));
        ring->addChild(finger);
        finger->runAction(engine::RepeatForever::create(
            engine::Sequence::create(engine::ScaleTo::create(0.4f, 1.1f), engine::ScaleTo::create(0.4f, 1), nullptr)));
    }
    const std::string text = LocalizedStrings::getInstance()->getString("Tap To Jump");
    if (engine::Label* label = engine::Label::createWithSystemFont(text, "ArialRoundedMTBold", 35)) {
        label->setColor(engine::Color3B::RED);
        ring->addChild(label, 0, kHelpTextTag);
        placeHelpText();
    }
}

// Does nothing once the ring is gone.
void SurviveModeScene::sayHelp(const char* key)
{
    engine::Node* ring = getChildByTag(kRingTag);
    if (auto* label = ring ? dynamic_cast<engine::Label*>(ring->getChildByTag(kHelpTextTag)) : nullptr) {
        label->setString(LocalizedStrings::getInstance()->getString(key));
        placeHelpText();
    }
}

void SurviveModeScene::placeHelpText()
{
    engine::Node* ring = getChildByTag(kRingTag);
    engine::Node* label = ring ? ring->getChildByTag(kHelpTextTag) : nullptr;
    if (!label)
        return;
    // Clear of the widest pulse of the wave (so the wave never crosses the text), of the finger
    // at its largest beat, of every line's bar and of the screen's edges: the nearest free place
    // above the ring, else below it (the ring marks a line near the top on many lines).
    constexpr float kGap = 6.0f;
    constexpr float kFingerBeat = 1.1f;
    constexpr float kBarHalf = 5.0f;
    const Size ringSize = ring->getContentSize();
    const Size textSize = label->getContentSize();
    const float centreY = ring->getPositionY();
    // The ring's reach is taken at the wave's widest pulse.
    float ringLow = centreY - 0.5f * ringSize.height * kWaveScale;
    const float ringHigh = centreY + 0.5f * ringSize.height * kWaveScale;
    // Children reaching lower than that, such as the finger near the ring's bottom at its 1.1
    // beat, lower ringLow further.
    for (engine::Node* child : ring->getChildren()) {
        if (child == label)
            continue;
        const float half = 0.5f * child->getContentSize().height * kFingerBeat;
        ringLow = std::min(ringLow, centreY - 0.5f * ringSize.height + child->getPositionY() - half);
    }
    const float top = VisibleRect::top().y - kGap;
    const float bottom = VisibleRect::bottom().y + kGap;

    // The spans the text must stay out of, with a gap around each.
    std::vector<std::pair<float, float>> taken{{ringLow - kGap, ringHigh + kGap}};
    // Bars are recomputed from lineY[0] and the gap, because lineY[n] holds the screen's top
    // rather than the top bar.
    const float gap = lineY[1] - lineY[0];
    for (int k = 0; k <= lineCount; ++k) {
        const float barY = lineY[0] + k * gap;
        taken.emplace_back(barY - kBarHalf - kGap, barY + kBarHalf + kGap);
    }
    const float h = textSize.height;
    auto isFree = [&](float low) {
        if (low < bottom || low + h > top)
            return false;
        for (const auto& span : taken)
            if (low < span.second && low + h > span.first)
                return false;
        return true;
    };
    // Candidate places: the text's bottom just above a taken span, or its top just under one.
    float y = 0;
    bool found = false;
    float best = 0;
    // Pass 0 tries places above the ring, with the text's bottom on a span's top. Pass 1 runs only
    // if pass 0 found none, and tries places below, with the text's top under a span's bottom. The
    // candidate nearest the ring wins.
    for (int pass = 0; pass < 2 && !found; ++pass) {
        for (const auto& span : taken) {
            const float low = pass == 0 ? span.second : span.first - h;
            const bool above = low >= ringHigh;
            if ((pass == 0) != above || !isFree(low))
                continue;
            const float distance = pass == 0 ? low - ringHigh : ringLow - (low + h);
            if (!found || distance < best) {
                found = true;
                best = distance;
                y = low + 0.5f * h;
            }
        }
    }
    // Nowhere free (never on the game's screens): the text at least stays on screen.
    if (!found)
        y = std::clamp(ringHigh + kGap + 0.5f * h, bottom + 0.5f * h, top - 0.5f * h);
    // Across, centred on the ring, but kept inside the screen's sides.
    const float half = 0.5f * textSize.width;
    float x = ring->getPositionX();
    x = std::clamp(x, VisibleRect::left().x + kGap + half, VisibleRect::right().x - kGap - half);
    // The ring is not scaled: the text's place in it is the screen offset from its centre.
    label->setPosition(Point(x - ring->getPositionX() + 0.5f * ringSize.width,
                             y - centreY + 0.5f * ringSize.height));
}

// Only one step is pending at a time: a call while one waits is dropped, not queued. `later` runs
// laterDelay after `next`.
void SurviveModeScene::afterHelp(float delay, const std::function<void()>& next, float laterDelay,
                                 const std::function<void()>& later)
{
    if (getActionByTag(kHelpStepActionTag))
        return;
    engine::Sequence* step = engine::Sequence::create(engine::DelayTime::create(delay), engine::CallFunc::create(next),
                                                      nullptr);
    if (later)
        step = engine::Sequence::create(step, engine::DelayTime::create(laterDelay), engine::CallFunc::create(later),
                                        nullptr);
    step->setTag(kHelpStepActionTag);
    runAction(step);
}

// Refuses NaN or infinite values, sizes that are zero, negative or larger than the field, a y off
// the visible rect, and an x more than W left of it or 4 W right of it.
bool SurviveModeScene::isInField(float x, float y, float w, float h) const
{
    const float W = visibleRect.size.width;
    const float H = visibleRect.size.height;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h))
        return false;
    // The host spawns at most two field widths beyond the right edge.
    return w > 0 && w <= W && h > 0 && h <= H && y >= visibleRect.getMinY() && y <= visibleRect.getMaxY() &&
           x >= visibleRect.getMinX() - W && x <= visibleRect.getMaxX() + 4 * W;
}

// Only the guest files peer blocks, and only while its round runs.
void SurviveModeScene::onMatchAddBlock(engine::Ref* payload)
{
    if (!takesPeerBlocks())
        return;
    double x = 0, y = 0, w = 0, h = 0;
    int line = -1;
    const bool complete = PlayField::payloadNumber(payload, "x", x) && PlayField::payloadNumber(payload, "y", y) &&
                          PlayField::payloadNumber(payload, "w", w) && PlayField::payloadNumber(payload, "h", h);
    // A misbehaving peer must never make us index outside the lines or place a block nowhere.
    if (!complete || !receivedLine(payload, "lineIndex", lineCount, line) || !isInField(x, y, w, h)) {
        engine::log("SurviveModeScene: dropped a received block (line %d)", line);
        return;
    }
    const Point at(static_cast<float>(x), static_cast<float>(y));
    // A received wall never closes the last passage.
    if (h > 0.85 * (lineY[1] - lineY[0]) && countWallsNear(at) >= lineCount - 1)
        return;
    if (engine::Node* block = addBlock(at.x, at.y, line)) {
        // The received size replaces whatever createBlockSprite chose, including a wall drawn at
        // random. The received y is the block's centre, so it replaces the standing position
        // fileBlock gave.
        static_cast<engine::extension::Scale9Sprite*>(block)->setPreferredSize(Size(w, h));
        block->setPosition(at);
    }
}

void SurviveModeScene::onMatchPlayJump(engine::Ref* payload)
{
    int line = -1;
    if (!receivedLine(payload, "heroIndex", lineCount, line)) {
        engine::log("SurviveModeScene: dropped a received jump (line %d)", line);
        return;
    }
    // The received "heroIndex" is used as a line number and is applied to every hero not marked
    // isMine.
    for (Sprite* hero : heroes) {
        if (!heroMode(hero)->isMine)
            touchInHeroIndex(hero, line);
    }
}

void SurviveModeScene::onMatchJumpToLine(engine::Ref* payload)
{
    int line = -1;
    if (!receivedLine(payload, "heroIndex", lineCount, line)) {
        engine::log("SurviveModeScene: dropped a received move (line %d)", line);
        return;
    }
    // A missing flag reads as up. JumpToUpAndDown ignores the flag either way and goes by the
    // target line.
    engine::__String* down = PlayField::payloadValue(payload, "isGoToDownLine");
    for (Sprite* hero : heroes) {
        if (!heroMode(hero)->isMine)
            JumpToUpAndDown(hero, line, down && down->intValue() != 0);
    }
}
