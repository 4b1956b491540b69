#pragma once

#include <initializer_list>

#include "engine/2d/actions/Action.h"

namespace engine {

// An action spread over a duration. Its first step after a start applies progress 0 and
// ignores the frame's time; later steps add the frame time and apply elapsed / duration.
class ActionInterval : public FiniteTimeAction
{
public:
    // A duration of exactly 0 becomes FLT_EPSILON so progress never divides by zero.
    bool initWithDuration(float d);

    float getElapsed() const { return _elapsed; }

    ActionInterval* clone() const override = 0;
    ActionInterval* reverse() const override = 0;
    bool isDone() const override;
    void startWithTarget(Node* target) override;
    void step(float dt) override;

protected:
    ActionInterval() = default;

    float _elapsed = 0.0f;
    bool _firstTick = true;
};

// Waits.
class DelayTime : public ActionInterval
{
public:
    static DelayTime* create(float d);

    DelayTime* clone() const override;
    DelayTime* reverse() const override;

protected:
    DelayTime() = default;
};

// Two actions one after the other; longer sequences are left-nested pairs. The inner
// actions are never stepped, only updated with their share of the progress.
class Sequence : public ActionInterval
{
public:
    static Sequence* createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two);
    // Folds from the left up to the first null: (a, b, c) is ((a, b), c). A single action is
    // paired with an ExtraAction; a null first action gives null.
    template <typename... Rest>
    static Sequence* create(FiniteTimeAction* first, Rest... rest)
    {
        return createWithList({first, static_cast<FiniteTimeAction*>(rest)...});
    }

    ~Sequence() override;

    Sequence* clone() const override;
    Sequence* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

protected:
    Sequence() = default;
    bool initWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two);

    FiniteTimeAction* _actions[2] = {nullptr, nullptr};
    float _split = 0.0f;
    int _last = -1; // -1 none yet, else the index of the action updated last

private:
    static Sequence* createWithList(std::initializer_list<FiniteTimeAction*> actions);
};

// Two actions side by side; the shorter one is padded with a delay so both end together.
class Spawn : public ActionInterval
{
public:
    static Spawn* createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two);
    // Folds as Sequence::create does.
    template <typename... Rest>
    static Spawn* create(FiniteTimeAction* first, Rest... rest)
    {
        return createWithList({first, static_cast<FiniteTimeAction*>(rest)...});
    }

    ~Spawn() override;

    Spawn* clone() const override;
    Spawn* reverse() const override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

protected:
    Spawn() = default;
    bool initWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two);

    FiniteTimeAction* _one = nullptr;
    FiniteTimeAction* _two = nullptr;

private:
    static Spawn* createWithList(std::initializer_list<FiniteTimeAction*> actions);
};

// Repeats an action without end, restarting it with the time that overshot its end.
class RepeatForever : public ActionInterval
{
public:
    static RepeatForever* create(ActionInterval* inner);

    ~RepeatForever() override;

    ActionInterval* getInnerAction() const { return _innerAction; }

    RepeatForever* clone() const override;
    RepeatForever* reverse() const override;
    bool isDone() const override { return false; }
    void startWithTarget(Node* target) override;
    void step(float dt) override;

protected:
    RepeatForever() = default;

    ActionInterval* _innerAction = nullptr;
};

} // namespace engine
