/*
 * Lays out and animates the hero rows of a choice screen. addBar and addPair draw each row on the
 * caller's layer and tag heroes 1..8 with their own numbers, so choose can find them again by tag.
 * choose starts the shared-tag jump on the picked hero and stops it on the others; that tag is the
 * only record of which hero is jumping. Availability comes from two stored flags, and
 * reloadForReward rebuilds the screen once a pending reward has been taken.
 */
#include "game/screens/HeroRows.h"

#include <algorithm>
#include <string>

#include "engine/2d/Sprite.h"
#include "engine/2d/actions/ActionEase.h"
#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/actions/ActionTransform.h"
#include "engine/base/StringUtils.h"
#include "engine/base/UserDefault.h"
#include "engine/widgets/Scale9Sprite.h"
#include "game/screens/Screens.h"
#include "game/state/SingletonState.h"
#include "game/state/VisibleRect.h"

using engine::Point;

namespace HeroRows {

bool isAvailable(int number)
{
    engine::UserDefault* defaults = engine::UserDefault::getInstance();
    // Heroes 3 and 7 read one flag and 4 and 8 another, while 1, 2, 5 and 6 are always open, so a
    // pair's left and right heroes are always available together. Any number outside 1..8 is
    // unavailable.
    switch (number) {
    case 1:
    case 5:
    case 2:
    case 6:
        return true;
    case 3:
    case 7:
        return defaults->getBoolForKey("IS_RATEAPP", false);
    case 4:
    case 8:
        return defaults->getBoolForKey("IS_FOLLOW_US", false);
    default:
        return false;
    }
}

engine::Sprite* runningHero(int number)
{
    engine::Sprite* hero = engine::Sprite::createWithSpriteFrameName(engine::StringUtils::format("role%d_00.png", number));
    if (!hero)
        return nullptr;
    const std::string name = engine::StringUtils::format("role%d", number);
    hero->runAction(SingletonState::getInstance()->createFrameAnimation(name.c_str(), 6, 1, 0.06f));
    return hero;
}

void addBar(engine::Node* layer, float y)
{
    const float W = VisibleRect::getVisibleRect().size.width;
    if (auto* bar = engine::extension::Scale9Sprite::create("black.png", engine::Rect(0, 0, W, 10))) {
        bar->setPosition(Point(VisibleRect::center().x, y));
        layer->addChild(bar, 1);
    }
}

void addPair(engine::Node* layer, int leftNumber, float y)
{
    if (engine::Sprite* hero = runningHero(leftNumber)) {
        // Raising the centre by half the sprite's height stands the hero on the line at y; choose
        // restores exactly this height when it stops a jump.
        hero->setPosition(Point(VisibleRect::left().x + 80, y + hero->getContentSize().height / 2));
        layer->addChild(hero, 2, leftNumber);
    }
    if (engine::Sprite* hero = runningHero(leftNumber + 4)) {
        hero->setPosition(Point(VisibleRect::right().x - 80, y + hero->getContentSize().height / 2));
        hero->setFlippedX(true);
        layer->addChild(hero, 2, leftNumber + 4);
    }
    // Only the right hero is checked: since each pair shares its flag, the one mark covers both
    // heroes of the row.
    if (!isAvailable(leftNumber + 4)) {
        if (auto* lock = engine::extension::Scale9Sprite::create("black.png", engine::Rect(0, 0, 30, 30))) {
            lock->setPosition(Point(VisibleRect::center().x, y + lock->getContentSize().height / 2));
            layer->addChild(lock);
        }
    }
}

void jump(engine::Node* hero, float height)
{
    auto* up = engine::EaseSineOut::create(engine::MoveBy::create(0.2f, Point(0, height)));
    auto* down = engine::EaseSineIn::create(engine::MoveBy::create(0.3f, Point(0, -height)));
    engine::Action* action = engine::RepeatForever::create(engine::Sequence::create(up, down, nullptr));
    action->setTag(kJumpActionTag);
    hero->runAction(action);
}

void choose(engine::Node* layer, int number, const float* rowY, int rowCount, float jumpShare, float ceiling)
{
    // The clear space kept under the ceiling at the top of a jump.
    constexpr float kClearance = 4.0f;
    for (int b = 1; b <= 8; ++b) {
        auto* hero = dynamic_cast<engine::Sprite*>(layer->getChildByTag(b));
        if (!hero)
            continue;
        // A hero counts as jumping only while an action with the jump tag runs on it.
        const bool jumping = hero->getActionByTag(kJumpActionTag) != nullptr;
        const float h = hero->getContentSize().height;
        if (b == number) {
            if (jumping)
                continue;
            // The pair whose left hero is k lies on rowY[rowCount - k]. For example, with rowCount
            // 4, hero 1 or 5 uses rowY[3] and hero 4 or 8 uses rowY[0].
            const float line = rowY[rowCount - (b <= 4 ? b : b - 4)];
            jump(hero, std::max(0.0f, std::min(h * jumpShare, ceiling - kClearance - (line + h))));
            if (b > 4)
                hero->setFlippedX(false);
        } else if (jumping) {
            hero->stopActionByTag(kJumpActionTag);
            if (b > 4)
                hero->setFlippedX(true);
            // Stopping mid-jump leaves the hero wherever the move had taken it, so its height is
            // set back to the line plus half the hero's height.
            hero->setPositionY(rowY[rowCount - (b <= 4 ? b : b - 4)] + h / 2);
        }
    }
}

void reloadForReward(engine::Node* layer, const std::function<engine::Scene*()>& make)
{
    SingletonState* state = SingletonState::getInstance();
    if (state->pendingReward == -1)
        return;
    // The reward is cleared before the rebuild is scheduled, so a second call for the same reward
    // finds -1 and does nothing.
    state->pendingReward = -1;
    layer->runAction(engine::Sequence::create(engine::DelayTime::create(0.5f),
                                              engine::CallFunc::create([make] { Screens::show(make()); }), nullptr));
}

} // namespace HeroRows
