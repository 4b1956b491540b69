/*
 * Turns an Animation into an interval action that lasts one loop's duration times the loop count.
 * Init gives each frame a split time, the fraction of one loop at which it begins. Each update
 * scales progress by the loop count, goes back to the first frame when a new loop begins, and
 * shows every frame whose split has been reached since the last update. Starting on a sprite can
 * keep its current frame, retained, so that stopping puts it back.
 */
#include "engine/2d/actions/ActionAnimate.h"

#include <cmath>

#include "engine/2d/Animation.h"
#include "engine/2d/RetainedSlot.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteFrame.h"
#include "engine/base/Log.h"

namespace engine {

Animate* Animate::create(Animation* animation)
{
    if (!animation) {
        log("Animate: no animation to play");
        return nullptr;
    }
    auto* animate = new Animate();
    animate->initWithAnimation(animation);
    animate->autorelease();
    return animate;
}

Animate::~Animate()
{
    if (_animation)
        _animation->release();
    if (_origFrame)
        _origFrame->release();
}

bool Animate::initWithAnimation(Animation* animation)
{
    // Example: a 0.4 s loop played 3 times makes a 1.2 s action.
    const float singleDuration = animation->getDuration();
    if (!ActionInterval::initWithDuration(singleDuration * static_cast<float>(animation->getLoops())))
        return false;
    _nextFrame = 0;
    setAnimation(animation);
    _executedLoops = 0;

    const float totalUnits = animation->getTotalDelayUnits();
    // With zero total units, unitLength stays 0 rather than dividing by zero.
    const float unitLength = totalUnits > 0.0f ? singleDuration / totalUnits : 0.0f;
    _splitTimes.clear();
    _splitTimes.reserve(animation->getFrames().size());
    float accumulatedUnits = 0.0f;
    for (AnimationFrame* frame : animation->getFrames()) {
        // Without a length of time the frames still split the loop by their units.
        float split = 0.0f;
        if (singleDuration > 0.0f)
            split = (accumulatedUnits * unitLength) / singleDuration;
        else if (totalUnits > 0.0f)
            split = accumulatedUnits / totalUnits;
        accumulatedUnits += frame->getDelayUnits();
        _splitTimes.push_back(split);
    }
    return true;
}

void Animate::setAnimation(Animation* animation)
{
    assignRetained(_animation, animation);
}

Animate* Animate::clone() const
{
    return Animate::create(_animation->clone());
}

Animate* Animate::reverse() const
{
    Vector<AnimationFrame*> frames;
    const Vector<AnimationFrame*>& source = _animation->getFrames();
    frames.reserve(source.size());
    for (auto it = source.rbegin(); it != source.rend(); ++it) {
        if (!*it)
            break;
        frames.pushBack((*it)->clone());
    }
    Animation* reversed = Animation::create(frames, _animation->getDelayPerUnit(), _animation->getLoops());
    reversed->setRestoreOriginalFrame(_animation->getRestoreOriginalFrame());
    return Animate::create(reversed);
}

void Animate::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // Drops any frame kept by an earlier start, so a restarted action holds only the latest one.
    if (_origFrame) {
        _origFrame->release();
        _origFrame = nullptr;
    }
    auto* sprite = dynamic_cast<Sprite*>(target);
    if (_animation->getRestoreOriginalFrame() && sprite) {
        _origFrame = sprite->getSpriteFrame();
        _origFrame->retain();
    }
    _nextFrame = 0;
    _executedLoops = 0;
}

void Animate::stop()
{
    // Only a sprite has a frame to put back.
    if (_animation->getRestoreOriginalFrame() && _target && _origFrame) {
        if (auto* sprite = dynamic_cast<Sprite*>(_target))
            sprite->setSpriteFrame(_origFrame);
    }
    ActionInterval::stop();
}

void Animate::update(float t)
{
    // At t of 1 the loop scaling is skipped, so every remaining split, all of them below 1, is
    // reached and the last frame shows.
    if (t < 1.0f) {
        t *= static_cast<float>(_animation->getLoops());
        // A new loop starts again from the first frame.
        const auto loopNumber = static_cast<unsigned int>(t);
        // Example: with 3 loops, t of 0.5 becomes 1.5, loop 1 is past the 0 loops done, so frames
        // restart from 0 and t becomes 0.5 into the second loop.
        if (loopNumber > _executedLoops) {
            _nextFrame = 0;
            _executedLoops++;
        }
        t = std::fmod(t, 1.0f);
    }

    const Vector<AnimationFrame*>& frames = _animation->getFrames();
    auto* sprite = dynamic_cast<Sprite*>(_target);
    const int count = static_cast<int>(frames.size());
    // Every frame from _nextFrame whose split is at or below t is shown in order, so a long step
    // skips none; the frame after the last one shown is where the next update resumes.
    for (int i = _nextFrame; i < count; ++i) {
        if (_splitTimes[static_cast<size_t>(i)] > t)
            break;
        if (sprite)
            sprite->setSpriteFrame(frames.at(static_cast<size_t>(i))->getSpriteFrame());
        _nextFrame = i + 1;
    }
}

} // namespace engine
