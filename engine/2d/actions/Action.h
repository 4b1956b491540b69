#pragma once

#include <string>

#include "engine/base/Clonable.h"
#include "engine/base/Ref.h"

namespace engine {

class Node;

// A timed change of one node, advanced once a frame by the action manager. An action holds
// no reference to its node: the manager keeps the node alive while the action is listed.
class Action : public Ref, public Clonable
{
public:
    static const int INVALID_TAG = -1;

    ~Action() override = default;

    virtual std::string getDescription() const;
    Action* clone() const override = 0;
    virtual Action* reverse() const = 0;
    virtual bool isDone() const { return true; }
    virtual void startWithTarget(Node* target);
    virtual void stop();
    // One frame of `dt` seconds.
    virtual void step(float dt);
    // Progress `t`, 0 at the start and 1 at the end.
    virtual void update(float t);

    Node* getTarget() const { return _target; }
    // Detaches without stopping; the manager uses it when a caller removes the action.
    void setTarget(Node* target) { _target = target; }
    Node* getOriginalTarget() const { return _originalTarget; }
    void setOriginalTarget(Node* target) { _originalTarget = target; }
    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }

protected:
    Action() = default;

    // Kept after the action stops so the manager can still find the action's entry.
    Node* _originalTarget = nullptr;
    Node* _target = nullptr;
    int _tag = INVALID_TAG;

private:
    Action(const Action&) = delete;
    Action& operator=(const Action&) = delete;
};

// An action with a length in seconds.
class FiniteTimeAction : public Action
{
public:
    float getDuration() const { return _duration; }
    void setDuration(float duration) { _duration = duration; }

    FiniteTimeAction* clone() const override = 0;
    FiniteTimeAction* reverse() const override = 0;

protected:
    FiniteTimeAction() = default;

    float _duration = 0.0f;
};

} // namespace engine
