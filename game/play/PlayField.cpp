/*
 * Pieces shared by the classic and survive scenes: match payload reading, the time display, touch
 * wiring, bars, heroes, blocks, the per-frame block slide, the hit probe and the jump. No function
 * keeps state: scenes own the block lists and pass them in, and only the label and bars are added
 * to a layer here. Heroes and jumps share the standing and jumping tags that the scenes check
 * before letting a hero jump.
 */
#include "game/play/PlayField.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "engine/2d/Layer.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/2d/actions/ActionEase.h"
#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/actions/ActionTransform.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventListenerTouch.h"
#include "engine/2d/text/Label.h"
#include "engine/base/Log.h"
#include "engine/base/RefDictionary.h"
#include "engine/base/RefString.h"
#include "engine/base/StringUtils.h"
#include "engine/widgets/Scale9Sprite.h"
#include "game/play/GameRandom.h"
#include "game/popups/NameText.h"
#include "game/state/SingletonState.h"
#include "game/state/VisibleRect.h"

using engine::Point;
using engine::Size;

namespace PlayField {

engine::__String* payloadValue(engine::Ref* payload, const char* key)
{
    // Null for a payload that is not a dictionary, a missing key or a value that is not a string.
    auto* dict = dynamic_cast<engine::__Dictionary*>(payload);
    return dict ? dynamic_cast<engine::__String*>(dict->objectForKey(key)) : nullptr;
}

bool payloadNumber(engine::Ref* payload, const char* key, double& value)
{
    engine::__String* text = payloadValue(payload, key);
    if (!text)
        return false;
    // A value that parses to infinity or NaN is refused, though value is written either way.
    value = text->doubleValue();
    return std::isfinite(value);
}

engine::Label* addTimeLabel(engine::Layer* layer)
{
    engine::Label* label = engine::Label::createWithBMFont("number.fnt", "0.0", engine::TextHAlignment::LEFT);
    if (label) {
        label->setAnchorPoint(Point(1, 1));
        label->setPosition(Point(VisibleRect::right().x - 8, VisibleRect::top().y - 6));
        layer->addChild(label);
    }
    return label;
}

std::string timeText(double seconds)
{
    // Written every frame of a round: the digits as "%.3f" gives them (both round the exact
    // value), without the cost of printf's float formatting.
    char text[40];
    // Two bytes are kept for the primes: 12.3456 gives "12.346", then "12.346''"; a failure falls
    // back to the formatted string.
    const std::to_chars_result digits =
        std::to_chars(text, text + sizeof(text) - 2, seconds, std::chars_format::fixed, 3);
    if (digits.ec != std::errc())
        return engine::StringUtils::format("%.3f''", seconds);
    // to_chars writes no terminator, so the primes follow the digits and the length comes from the
    // pointer.
    digits.ptr[0] = '\'';
    digits.ptr[1] = '\'';
    return std::string(text, digits.ptr + 2);
}

void showTime(engine::Label* label, double seconds)
{
    if (label)
        label->setString(timeText(seconds));
}

void listenForTouches(engine::Layer* layer,
                      const std::function<void(const std::vector<engine::Touch*>&, engine::Event*)>& began)
{
    auto* listener = engine::EventListenerTouchAllAtOnce::create();
    listener->onTouchesBegan = began;
    layer->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, layer);
}

void addBar(engine::Layer* layer, float y)
{
    const float W = VisibleRect::getVisibleRect().size.width;
    if (auto* bar = engine::extension::Scale9Sprite::create("black.png", engine::Rect(0, 0, W, 10))) {
        bar->setPosition(Point(VisibleRect::center().x, y));
        layer->addChild(bar);
    }
}

engine::Sprite* createHero(int heroId, const std::string* name)
{
    engine::Sprite* hero = engine::Sprite::createWithSpriteFrameName(engine::StringUtils::format("role%d_00.png", heroId + 1));
    // A missing frame is logged and replaced by a sprite without one, so the name and animation
    // are still attached.
    if (!hero) {
        engine::log("PlayField: no frame for hero %d", heroId + 1);
        hero = engine::Sprite::create();
    }
    if (name) {
        const Size size = hero->getContentSize();
        // A long name is shortened rather than run over the field beside it.
        if (engine::Label* label = NameText::label(*name, 20, engine::Color3B::BLACK, kLongestName)) {
            // Placed in the hero's own coordinates, so the name rides along with jumps.
            label->setPosition(Point(size.width * 0.5f, size.height * 1.15f));
            hero->addChild(label);
        }
    }
    hero->runAction(SingletonState::getInstance()->createFrameAnimation(
        engine::StringUtils::format("role%d", heroId + 1).c_str(), 6, 1, 0.06f));
    return hero;
}

Size firstHeroSize()
{
    if (engine::SpriteFrame* frame = engine::SpriteFrameCache::getInstance()->getSpriteFrameByName("role1_00.png"))
        return frame->getOriginalSize();
    // Fallback for when the first frame is not in the cache.
    return Size(36, 78);
}

engine::extension::Scale9Sprite* createBlock(const Size& limit)
{
    const Size hero0 = firstHeroSize();
    const double u1 = GameRandom::uniform();
    const double u2 = GameRandom::uniform();
    // Each side ranges from half the hero's to the limit: a 36 × 78 hero with four lines has a
    // limit of 90 × 171.6, and u1 = 0.5 with u2 = 0 gives 54 × 39.
    const Size size(static_cast<float>(hero0.width / 2 + (limit.width - hero0.width / 2) * u1),
                    static_cast<float>(hero0.height / 2 + (limit.height - hero0.height / 2) * u2));
    auto* block = engine::extension::Scale9Sprite::create("black.png");
    if (block)
        block->setPreferredSize(size);
    return block;
}

void moveBlocks(engine::Vector<engine::Node*>* lines, int lineCount, float step)
{
    const float leftX = VisibleRect::left().x;
    const float rightX = VisibleRect::right().x;
    for (int k = 0; k < lineCount; ++k) {
        engine::Vector<engine::Node*>& blocks = lines[k];
        // i advances only when the block stays, since erase moves the next block into slot i.
        for (ssize_t i = 0; i < static_cast<ssize_t>(blocks.size());) {
            engine::Node* block = blocks.at(i);
            const float x = block->getPositionX();
            const float halfWidth = block->getContentSize().width / 2;
            // A block leaves once it is wholly past the edge it moves toward: left for negative
            // steps, right for positive.
            if ((step < 0 && x < leftX - halfWidth) || (step > 0 && x > rightX + halfWidth)) {
                block->removeFromParent();
                blocks.erase(i);
                continue;
            }
            block->setPositionX(x + step);
            ++i;
        }
    }
}

bool blockHolds(engine::Node* block, const Point* points, int count)
{
    // The box is in the parent's coordinates, so the points are taken in the scene layer's.
    const engine::Rect box = block->getBoundingBox();
    for (int i = 0; i < count; ++i) {
        if (box.containsPoint(points[i]))
            return true;
    }
    return false;
}

void runJump(engine::Sprite* hero, float height, float upTime, float downTime)
{
    // Tagged jumping at once, so the scenes refuse taps while it is airborne; the final CallFunc
    // restores standing on landing, but a jump stopped by kJumpActionTag leaves the hero tagged
    // jumping.
    hero->setTag(kJumpingTag);
    auto* jump = engine::Sequence::create(
        engine::EaseSineOut::create(engine::MoveBy::create(upTime, Point(0, height))),
        engine::EaseSineIn::create(engine::MoveBy::create(downTime, Point(0, -height))),
        engine::CallFunc::create([hero] { hero->setTag(kStandingTag); }), nullptr);
    jump->setTag(kJumpActionTag);
    hero->runAction(jump);
}

} // namespace PlayField
