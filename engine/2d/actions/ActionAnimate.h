#pragma once

#include <vector>

#include "engine/2d/actions/ActionInterval.h"

namespace engine {

class Animation;
class Node;
class SpriteFrame;

// Plays an animation on a sprite by switching its frame at each frame's share of the time.
// On a node that is not a sprite it keeps time and shows nothing.
class Animate : public ActionInterval
{
public:
    // Null for a null animation.
    static Animate* create(Animation* animation);

    ~Animate() override;
    bool initWithAnimation(Animation* animation);

    Animation* getAnimation() const { return _animation; }
    void setAnimation(Animation* animation);
    // Where each frame starts, as a fraction of one loop.
    const std::vector<float>& getSplitTimes() const { return _splitTimes; }

    Animate* clone() const override;
    // The frames (cloned) in reverse order.
    Animate* reverse() const override;
    void startWithTarget(Node* target) override;
    // Puts back the frame shown before the start when the animation asks for it.
    void stop() override;
    void update(float t) override;

protected:
    Animate() = default;

    std::vector<float> _splitTimes;
    int _nextFrame = 0;
    SpriteFrame* _origFrame = nullptr; // retained
    unsigned int _executedLoops = 0;
    Animation* _animation = nullptr; // retained
};

} // namespace engine
