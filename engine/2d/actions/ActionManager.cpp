/*
 * Keeps one uthash entry per node that has actions, holding the retained node and a growable array
 * of its actions, and steps every listed action from update. Callers add and remove actions at any
 * time, even from inside a step. Removing the action or entry that update is stepping does not
 * free it at once: the action gets an extra reference and `currentActionSalvaged`, the entry gets
 * `_currentTargetSalvaged`, and update finishes the job once the step returns. While update walks
 * the entries, `deleteElement` queues node releases in `_releasesAfterWalk`, and the outermost
 * update flushes them after the walk.
 */
#include "engine/2d/actions/ActionManager.h"

#include <uthash.h>

#include "engine/2d/Node.h"
#include "engine/2d/actions/Action.h"
#include "engine/base/CArray.h"
#include "engine/base/Log.h"

namespace engine {

// One per target that has actions; uthash keeps the order in which targets were added.
struct ActionTargetElement
{
    Node* target = nullptr; // retained while the element exists
    cArray* actions = nullptr;
    // The index update is stepping; removals at or before it move it back by one so the loop's
    // increment lands on the next action not yet stepped.
    int actionIndex = 0;
    Action* currentAction = nullptr;
    // Set when the current action is removed during its own step; the manager then holds one extra
    // reference, which update releases after the step.
    bool currentActionSalvaged = false;
    bool paused = false;
    UT_hash_handle hh;
};

namespace {

// The starting size of a target's action array; appending grows it as needed.
constexpr int kInitialActionCapacity = 4;

} // namespace

ActionManager::~ActionManager()
{
    // HASH_ITER reads the next entry before the body runs, so removeAllActionsFromTarget may
    // delete the current one.
    ActionTargetElement* element = nullptr;
    ActionTargetElement* next = nullptr;
    HASH_ITER(hh, _targets, element, next)
    {
        removeAllActionsFromTarget(element->target);
    }
}

ActionTargetElement* ActionManager::findElement(const Node* target) const
{
    ActionTargetElement* element = nullptr;
    // Keyed by the pointer value itself, so the macro takes the address of `target`.
    HASH_FIND_PTR(_targets, &target, element);
    return element;
}

bool ActionManager::isListed(const Action* action) const
{
    // The original target is used because a removed action's current target is cleared.
    ActionTargetElement* element = findElement(action->getOriginalTarget());
    return element && element->actions && cArrayContainsObject(element->actions, action);
}

void ActionManager::deleteElement(ActionTargetElement* element)
{
    // Unlinked first: the releases below may run destructors that call back into the manager.
    HASH_DEL(_targets, element);
    cArrayFree(element->actions);
    // Copied out before the entry is deleted, because the release comes last.
    Node* target = element->target;
    delete element;
    // During a walk the release waits: the node's destructor could free entries that update still
    // has to read.
    if (_walking)
        _releasesAfterWalk.push_back(target);
    else
        target->release();
}

void ActionManager::addAction(Action* action, Node* target, bool paused)
{
    if (action == nullptr || target == nullptr)
        return;
    if (action->getTarget() != nullptr || isListed(action)) {
        log("ActionManager: refused an action that is already running (%s)", action->getDescription().c_str());
        return;
    }

    ActionTargetElement* element = findElement(target);
    // Only a new entry takes `paused` and retains the node; an existing entry keeps both.
    if (element == nullptr) {
        element = new ActionTargetElement();
        element->paused = paused;
        target->retain();
        element->target = target;
        HASH_ADD_PTR(_targets, target, element);
    }

    // An entry emptied while it is being walked keeps its array, so a later add can reuse it.
    if (element->actions == nullptr)
        element->actions = cArrayNew(kInitialActionCapacity);
    cArrayAppendObjectWithResize(element->actions, action);

    // Started only after it is listed, so anything the start does sees the entry in place.
    action->startWithTarget(target);
}

void ActionManager::removeActionAtIndex(int index, ActionTargetElement* element)
{
    Action* action = static_cast<Action*>(element->actions->arr[index]);

    // A second removal in the same step, after the step added the action again, is not retained
    // twice; it clears the target instead.
    if (action == element->currentAction && !element->currentActionSalvaged) {
        // Its step is still running: keep it alive until the step returns.
        element->currentAction->retain();
        element->currentActionSalvaged = true;
    }
    else {
        action->setTarget(nullptr);
    }

    cArrayRemoveObjectAtIndex(element->actions, index, true);

    // Example: while index 3 is being stepped, removing index 1 or index 3 sets actionIndex to 2,
    // and the loop's increment reaches the action that moved down into slot 3; removing index 5
    // changes nothing.
    if (element->actionIndex >= index)
        element->actionIndex--;

    // Update is walking the entry being emptied, so only a flag is set; update deletes the entry
    // after its pass.
    if (element->actions->num == 0) {
        if (_currentTarget == element)
            _currentTargetSalvaged = true;
        else
            deleteElement(element);
    }
}

void ActionManager::removeAction(Action* action)
{
    if (action == nullptr)
        return;
    ActionTargetElement* element = findElement(action->getOriginalTarget());
    if (element == nullptr || element->actions == nullptr)
        return;
    const std::uint32_t index = cArrayGetIndexOfObject(element->actions, action);
    if (index != kCArrayInvalidIndex)
        removeActionAtIndex(static_cast<int>(index), element);
}

void ActionManager::removeActionByTag(int tag, Node* target)
{
    ActionTargetElement* element = findElement(target);
    if (element == nullptr || element->actions == nullptr)
        return;
    for (int i = 0; i < element->actions->num; ++i) {
        auto* action = static_cast<Action*>(element->actions->arr[i]);
        // Stops at the first match, so later actions with the same tag stay listed.
        if (action->getTag() == tag && action->getOriginalTarget() == target) {
            removeActionAtIndex(i, element);
            return;
        }
    }
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const
{
    ActionTargetElement* element = findElement(target);
    if (element == nullptr || element->actions == nullptr)
        return nullptr;
    for (int i = 0; i < element->actions->num; ++i) {
        auto* action = static_cast<Action*>(element->actions->arr[i]);
        // Unlike removeActionByTag, the original target is not compared here.
        if (action->getTag() == tag)
            return action;
    }
    return nullptr;
}

void ActionManager::removeAllActionsFromTarget(Node* target)
{
    if (target == nullptr)
        return;
    ActionTargetElement* element = findElement(target);
    if (element == nullptr)
        return;

    if (element->actions) {
        // Only the action in mid-step is retained, and only once, however many removals reach it.
        if (element->currentAction && !element->currentActionSalvaged
            && cArrayContainsObject(element->actions, element->currentAction)) {
            element->currentAction->retain();
            element->currentActionSalvaged = true;
        }
        for (int i = 0; i < element->actions->num; ++i) {
            auto* action = static_cast<Action*>(element->actions->arr[i]);
            // The action being stepped keeps its target until its step returns; update clears the
            // target afterwards if the action is no longer listed.
            if (action != element->currentAction)
                action->setTarget(nullptr);
        }
        cArrayRemoveAllObjects(element->actions);
    }

    if (_currentTarget == element)
        _currentTargetSalvaged = true;
    else
        deleteElement(element);
}

void ActionManager::removeAllActions()
{
    // Removing a target's actions may release it, and its destructor may remove others:
    // walk a retained copy of the targets.
    std::vector<Node*> targets;
    // The hash keeps insertion order, so targets are visited in the order they first got actions.
    for (auto* element = _targets; element; element = static_cast<ActionTargetElement*>(element->hh.next)) {
        element->target->retain();
        targets.push_back(element->target);
    }
    for (Node* target : targets) {
        removeAllActionsFromTarget(target);
        target->release();
    }
}

void ActionManager::pauseTarget(Node* target)
{
    if (ActionTargetElement* element = findElement(target))
        element->paused = true;
}

void ActionManager::resumeTarget(Node* target)
{
    if (ActionTargetElement* element = findElement(target))
        element->paused = false;
}

void ActionManager::update(float dt)
{
    // A nested update, run from inside a step, neither ends the walk nor flushes the queued
    // releases.
    const bool outerWalk = !_walking;
    _walking = true;
    for (ActionTargetElement* element = _targets; element != nullptr;) {
        _currentTarget = element;
        _currentTargetSalvaged = false;

        // A paused entry is not stepped, but it still passes the deletion check below.
        if (!element->paused) {
            // The count is re-read every time: steps may append or remove actions.
            for (element->actionIndex = 0; element->actions && element->actionIndex < element->actions->num;
                 element->actionIndex++) {
                auto* action = static_cast<Action*>(element->actions->arr[element->actionIndex]);
                element->currentAction = action;
                if (action == nullptr)
                    continue;

                element->currentActionSalvaged = false;
                // The step may add or remove actions, or re-enter update.
                action->step(dt);

                if (element->currentActionSalvaged) {
                    // Removed during its own step. Unless the step ran it again, it leaves its
                    // node now, as any action removed by a caller does.
                    if (!isListed(action))
                        action->setTarget(nullptr);
                    // Balances the retain that the removal took.
                    action->release();
                }
                else if (action->isDone()) {
                    // Only an action that finishes by itself gets `stop`; a removal by a caller
                    // does not call it.
                    action->stop();
                    // Cleared first so the removal does not salvage it.
                    element->currentAction = nullptr;
                    removeAction(action);
                }
                element->currentAction = nullptr;
            }
        }

        // Read before a possible delete; releases queued during the walk keep this next entry
        // alive.
        ActionTargetElement* next = static_cast<ActionTargetElement*>(element->hh.next);

        // Emptied during its own pass; one that received new actions meanwhile survives.
        if (_currentTargetSalvaged && (element->actions == nullptr || element->actions->num == 0))
            deleteElement(element);

        element = next;
    }
    _currentTarget = nullptr;
    if (!outerWalk)
        return;
    _walking = false;
    // Their destructors may call back into the manager, which is consistent again.
    std::vector<Node*> releases;
    // Swapped out so releases that queue more nodes cannot change the vector being walked.
    releases.swap(_releasesAfterWalk);
    for (Node* target : releases)
        target->release();
}

} // namespace engine
