/*
 * Builds animations as sequences of sprite frames, each frame shown for a number of delay units.
 * Every factory allocates an object, initialises it and autoreleases it. AnimationFrame holds its
 * sprite frame through assignRetained and releases it in its destructor. Animation sums its
 * frames' delay units into _totalDelayUnits as it is initialised, and getDuration multiplies that
 * sum by the delay per unit.
 */
#include "engine/2d/Animation.h"

#include "engine/2d/RetainedSlot.h"

namespace engine {

AnimationFrame* AnimationFrame::create(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo)
{
    auto* frame = new AnimationFrame();
    frame->initWithSpriteFrame(spriteFrame, delayUnits, userInfo);
    frame->autorelease();
    return frame;
}

AnimationFrame::~AnimationFrame()
{
    // The frame may hold no sprite frame, so it is released only when one is set.
    if (_spriteFrame)
        _spriteFrame->release();
}

bool AnimationFrame::initWithSpriteFrame(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo)
{
    setSpriteFrame(spriteFrame);
    _delayUnits = delayUnits;
    _userInfo = userInfo;
    return true;
}

void AnimationFrame::setSpriteFrame(SpriteFrame* frame)
{
    assignRetained(_spriteFrame, frame);
}

AnimationFrame* AnimationFrame::clone() const
{
    auto* copy = new AnimationFrame();
    // The sprite frame is cloned before it is stored; a frame with no sprite frame gives a copy
    // with none.
    copy->initWithSpriteFrame(_spriteFrame ? _spriteFrame->clone() : nullptr, _delayUnits, _userInfo);
    copy->autorelease();
    return copy;
}

Animation* Animation::createWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delayPerUnit,
                                             unsigned int loops)
{
    auto* animation = new Animation();
    animation->initWithSpriteFrames(frames, delayPerUnit, loops);
    animation->autorelease();
    return animation;
}

Animation* Animation::create(const Vector<AnimationFrame*>& frames, float delayPerUnit, unsigned int loops)
{
    auto* animation = new Animation();
    animation->initWithAnimationFrames(frames, delayPerUnit, loops);
    animation->autorelease();
    return animation;
}

Animation::~Animation() = default;

bool Animation::initWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delayPerUnit, unsigned int loops)
{
    _delayPerUnit = delayPerUnit;
    _loops = loops;
    for (SpriteFrame* spriteFrame : frames) {
        // Each sprite frame gets its own frame of 1 unit: three sprite frames at a delay per unit
        // of 0.1 give 3 units and a duration of 0.3 seconds.
        _frames.pushBack(AnimationFrame::create(spriteFrame, 1.0f, ValueMap()));
        _totalDelayUnits += 1.0f;
    }
    return true;
}

bool Animation::initWithAnimationFrames(const Vector<AnimationFrame*>& frames, float delayPerUnit,
                                        unsigned int loops)
{
    _delayPerUnit = delayPerUnit;
    _loops = loops;
    _frames = frames;
    // The frame objects are shared, not copied, and their units are added to the total.
    for (AnimationFrame* frame : _frames)
        _totalDelayUnits += frame->getDelayUnits();
    return true;
}

Animation* Animation::clone() const
{
    // create adds up the delay units of the shared frames again; the restore flag is not one of
    // create's parameters, so it is copied afterwards.
    Animation* copy = create(_frames, _delayPerUnit, _loops);
    copy->setRestoreOriginalFrame(_restoreOriginalFrame);
    return copy;
}

} // namespace engine
