#pragma once

#include <functional>

#include "engine/2d/actions/Action.h"

namespace engine {

// An action of no duration: it does its work on its first step and is done at once.
class ActionInstant : public FiniteTimeAction
{
public:
    ActionInstant* clone() const override = 0;
    ActionInstant* reverse() const override = 0;
    bool isDone() const override { return true; }
    void step(float dt) override;

protected:
    ActionInstant() = default;
};

// Calls a function object once.
class CallFunc : public ActionInstant
{
public:
    static CallFunc* create(const std::function<void()>& func);

    // Calls the function object when one is set.
    virtual void execute();

    CallFunc* clone() const override;
    CallFunc* reverse() const override;
    void update(float t) override;

protected:
    CallFunc() = default;

    std::function<void()> _function;
};

// Calls a function object with the node the action runs on.
class CallFuncN : public CallFunc
{
public:
    static CallFuncN* create(const std::function<void(Node*)>& func);

    void execute() override;

    CallFuncN* clone() const override;
    CallFuncN* reverse() const override;

protected:
    CallFuncN() = default;

    std::function<void(Node*)> _functionN;
};

// Does nothing and is done at once: fills the second place of a pair built from one action.
class ExtraAction : public FiniteTimeAction
{
public:
    static ExtraAction* create();

    ExtraAction* clone() const override;
    ExtraAction* reverse() const override;
    void step(float) override {}
    void update(float) override {}

protected:
    ExtraAction() = default;
};

} // namespace engine
