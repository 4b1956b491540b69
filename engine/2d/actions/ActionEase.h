/*
 * Declares an abstract ease that holds a retained inner interval action, plus three curves that
 * differ only in their ease function and in which ease their reverse builds.
 */
#pragma once

#include "engine/2d/actions/ActionInterval.h"

namespace engine {

// Wraps an interval action and bends its progress through a curve; the inner action sees
// the bent value unclamped.
class ActionEase : public ActionInterval
{
public:
    ~ActionEase() override;

    ActionEase* clone() const override = 0;
    ActionEase* reverse() const override = 0;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;
    // The pointer is not retained for the caller; the ease releases it when destroyed.
    virtual ActionInterval* getInnerAction() const { return _inner; }

protected:
    ActionEase() = default;
    // Fails only for a null inner action.
    bool initWithAction(ActionInterval* inner);
    // Called by update with the progress that step has already clamped to the 0 to 1 range.
    virtual float ease(float t) const = 0;

    // Retained by initWithAction and released in the destructor; it stays null only when init
    // failed.
    ActionInterval* _inner = nullptr;
};

class EaseSineIn : public ActionEase
{
public:
    static EaseSineIn* create(ActionInterval* inner);

    EaseSineIn* clone() const override;
    ActionEase* reverse() const override;

protected:
    EaseSineIn() = default;
    float ease(float t) const override;
};

class EaseSineOut : public ActionEase
{
public:
    static EaseSineOut* create(ActionInterval* inner);

    EaseSineOut* clone() const override;
    ActionEase* reverse() const override;

protected:
    EaseSineOut() = default;
    float ease(float t) const override;
};

class EaseBackInOut : public ActionEase
{
public:
    static EaseBackInOut* create(ActionInterval* inner);

    EaseBackInOut* clone() const override;
    EaseBackInOut* reverse() const override;

protected:
    EaseBackInOut() = default;
    float ease(float t) const override;
};

} // namespace engine
