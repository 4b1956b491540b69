#pragma once

#include <cstdint>

#include "engine/2d/actions/ActionInterval.h"

namespace engine {

// Hides and shows a node a number of times: hidden for the first half of each slice, shown
// for the second; the node's own visibility is restored when the action stops.
class Blink : public ActionInterval
{
public:
    // A negative count blinks as 0: hidden for the whole duration.
    static Blink* create(float d, int blinks);

    int getBlinks() const { return _times; }

    Blink* clone() const override;
    Blink* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

protected:
    Blink() = default;
    bool initWithDuration(float d, int blinks);

    int _times = 0;
    bool _originalState = true;
};

// Fades a node's opacity from what it has at the start to an end opacity. A fade made by
// reversing another ends at the opacity the other one started from.
class FadeTo : public ActionInterval
{
public:
    ~FadeTo() override;

    FadeTo* clone() const override = 0;
    FadeTo* reverse() const override = 0;
    void startWithTarget(Node* target) override;
    void update(float t) override;

    // Pairs this fade with the one it reverses. Retained: that one may be gone by the time
    // this fade starts.
    void setReverseAction(const FadeTo* pair);

protected:
    FadeTo() = default;
    bool initWithDuration(float d, uint8_t opacity);

    uint8_t _toOpacity = 0;
    uint8_t _fromOpacity = 0;
    uint8_t _ownOpacity = 0; // the end opacity when unpaired, or when the pair never started
    bool _started = false;
    FadeTo* _reverseAction = nullptr;
};

class FadeIn : public FadeTo
{
public:
    static FadeIn* create(float d);

    FadeIn* clone() const override;
    FadeTo* reverse() const override;

protected:
    FadeIn() = default;
};

class FadeOut : public FadeTo
{
public:
    static FadeOut* create(float d);

    FadeOut* clone() const override;
    FadeTo* reverse() const override;

protected:
    FadeOut() = default;
};

} // namespace engine
