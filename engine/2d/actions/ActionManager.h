#pragma once

#include <vector>

#include "engine/base/Ref.h"

namespace engine {

class Action;
class Node;
struct ActionTargetElement;

// Steps every running action once a frame, per target in the order the targets first got
// actions. An action's step may add or remove any actions, its own included: a removed
// action is kept alive until its step returns, and an element emptied during its own pass
// is deleted only when the pass ends.
class ActionManager : public Ref
{
public:
    ActionManager() = default;
    ~ActionManager() override;

    // Lists `action` for `target` and starts it. A new target's entry starts paused when
    // `paused` is set; an existing entry keeps its state. An action that is already running
    // (its target is set, or it is still listed) is refused: it would be stepped twice and
    // leave an entry behind that no removal reaches.
    void addAction(Action* action, Node* target, bool paused);

    void removeAllActionsFromTarget(Node* target);
    // Every target's actions. Targets hold their manager, and the manager its targets: this
    // breaks the cycle when the owner of the manager goes.
    void removeAllActions();
    // Removal by a caller does not call `stop`; the action is detached from its node so it
    // can be run again.
    void removeAction(Action* action);
    // Only the first action of `target` with this tag.
    void removeActionByTag(int tag, Node* target);
    Action* getActionByTag(int tag, const Node* target) const;

    void pauseTarget(Node* target);
    void resumeTarget(Node* target);

    // The frame step, driven by the scheduler before every other per-frame callback.
    void update(float dt);

private:
    ActionTargetElement* findElement(const Node* target) const;
    // True when `action` is in the array of its original target's entry.
    bool isListed(const Action* action) const;
    void removeActionAtIndex(int index, ActionTargetElement* element);
    void deleteElement(ActionTargetElement* element);

    ActionTargetElement* _targets = nullptr;
    ActionTargetElement* _currentTarget = nullptr;
    bool _currentTargetSalvaged = false;
    // While update walks the entries, targets let go are released only after the walk: a
    // target's destructor may stop the actions of any node, freeing the entry read next.
    bool _walking = false;
    std::vector<Node*> _releasesAfterWalk;

    ActionManager(const ActionManager&) = delete;
    ActionManager& operator=(const ActionManager&) = delete;
};

} // namespace engine
