/*
 * Instant actions do all their work in one update of 1 from their first step. CallFunc runs a
 * stored function object, CallFuncN passes it the current target, and every reverse here is a
 * plain copy, since a call has no direction.
 */
#include "engine/2d/actions/ActionInstant.h"

namespace engine {

void ActionInstant::step(float)
{
    // Progress goes straight to 1, because an instant action has no middle state.
    update(1.0f);
}

// ---- CallFunc ----

CallFunc* CallFunc::create(const std::function<void()>& func)
{
    auto* action = new CallFunc();
    action->_function = func;
    action->autorelease();
    return action;
}

void CallFunc::execute()
{
    if (_function)
        _function();
}

void CallFunc::update(float)
{
    execute();
}

CallFunc* CallFunc::clone() const
{
    return create(_function);
}

CallFunc* CallFunc::reverse() const
{
    return clone();
}

// ---- CallFuncN ----

CallFuncN* CallFuncN::create(const std::function<void(Node*)>& func)
{
    auto* action = new CallFuncN();
    action->_functionN = func;
    action->autorelease();
    return action;
}

void CallFuncN::execute()
{
    if (_functionN)
        _functionN(_target);
}

CallFuncN* CallFuncN::clone() const
{
    return create(_functionN);
}

CallFuncN* CallFuncN::reverse() const
{
    return clone();
}

// ---- ExtraAction ----

ExtraAction* ExtraAction::create()
{
    auto* action = new ExtraAction();
    action->autorelease();
    return action;
}

ExtraAction* ExtraAction::clone() const
{
    return create();
}

ExtraAction* ExtraAction::reverse() const
{
    return create();
}

} // namespace engine
