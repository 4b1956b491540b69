/*
 * Routes events to listeners kept in `_listenerMap` by listener ID. Each ID has an
 * EventListenerVector split into scene-graph listeners (priority 0, tied to a node) and
 * fixed-priority listeners, and `_nodeListenersMap` links each node to its listeners.
 * dispatchEvent first sorts any list flagged dirty, then delivers to copies of the lists in this
 * order: negative fixed priorities, scene-graph listeners topmost first, then positive fixed
 * priorities; a callback that stops the event ends delivery. `_inDispatch` counts nested
 * dispatches. While it is nonzero, additions wait in `_toAddedListeners` and removals in
 * `_toRemovedListeners`, and updateListeners applies them only when the outermost dispatch ends.
 * Scene-graph order comes from visitTarget, which numbers nodes that have listeners in drawing
 * order.
 */
#include "engine/2d/events/EventDispatcher.h"

#include <algorithm>

#include "engine/2d/Node.h"
#include "engine/2d/Scene.h"
#include "engine/base/EngineContext.h"
#include "engine/2d/events/EventCustom.h"
#include "engine/2d/events/EventListenerAcceleration.h"
#include "engine/2d/events/EventListenerKeyboard.h"
#include "engine/2d/events/EventListenerTouch.h"
#include "engine/2d/events/EventTouch.h"

namespace engine {

namespace {

const EventListener::ListenerID kMouseListenerID = "__engine_mouse";
const EventListener::ListenerID kNoListenerID;
const size_t kListenerCapacity = 100;
const size_t kToAddCapacity = 50;

// A reference, not a copy: every frame dispatches events whose names are too long to copy
// without the heap.
const EventListener::ListenerID& listenerIDForEvent(Event* event)
{
    // Custom events use their own name, so only listeners registered under that name receive them.
    switch (event->getType()) {
    case Event::Type::KEYBOARD:
        return EventListenerKeyboard::LISTENER_ID;
    case Event::Type::ACCELERATION:
        return EventListenerAcceleration::LISTENER_ID;
    case Event::Type::MOUSE:
        return kMouseListenerID;
    case Event::Type::CUSTOM:
        return static_cast<EventCustom*>(event)->getEventName();
    case Event::Type::TOUCH:
        // Touch events never reach this lookup, because dispatchEvent routes them first.
        break; // touches use the two touch IDs
    }
    return kNoListenerID;
}

// Counts nested dispatches; restored however the dispatch returns.
class DispatchGuard
{
public:
    // A nested dispatch raises the count to 2 or more, and updateListeners checks it to tell the
    // outermost dispatch apart.
    explicit DispatchGuard(int& depth) : _depth(depth) { ++_depth; }
    ~DispatchGuard() { --_depth; }

private:
    int& _depth;
};

// Removes only the first match. It returns false for a missing list or a missing listener, which
// lets callers try the other list.
bool eraseOne(std::vector<EventListener*>* list, EventListener* listener)
{
    if (!list)
        return false;
    auto found = std::find(list->begin(), list->end(), listener);
    if (found == list->end())
        return false;
    list->erase(found);
    return true;
}

} // namespace

// ---- EventListenerVector ----

EventDispatcher::EventListenerVector::EventListenerVector() = default;

// Owns the two vectors but not the listeners in them; the dispatcher holds and releases those
// references.
EventDispatcher::EventListenerVector::~EventListenerVector()
{
    delete _sceneGraphListeners;
    delete _fixedListeners;
}

size_t EventDispatcher::EventListenerVector::size() const
{
    size_t count = 0;
    if (_sceneGraphListeners)
        count += _sceneGraphListeners->size();
    if (_fixedListeners)
        count += _fixedListeners->size();
    return count;
}

bool EventDispatcher::EventListenerVector::empty() const
{
    return (!_sceneGraphListeners || _sceneGraphListeners->empty())
        && (!_fixedListeners || _fixedListeners->empty());
}

void EventDispatcher::EventListenerVector::push_back(EventListener* listener)
{
    // Priority 0 marks a scene-graph listener. Fixed listeners are never 0, because registration
    // refuses 0.
    if (listener->getFixedPriority() == 0) {
        if (!_sceneGraphListeners) {
            // Created only when the first listener of its kind arrives, so an ID may have just one
            // of the two lists.
            _sceneGraphListeners = new std::vector<EventListener*>();
            _sceneGraphListeners->reserve(kListenerCapacity);
        }
        _sceneGraphListeners->push_back(listener);
    } else {
        if (!_fixedListeners) {
            _fixedListeners = new std::vector<EventListener*>();
            _fixedListeners->reserve(kListenerCapacity);
        }
        _fixedListeners->push_back(listener);
    }
}

void EventDispatcher::EventListenerVector::clearSceneGraphListeners()
{
    delete _sceneGraphListeners;
    _sceneGraphListeners = nullptr;
}

void EventDispatcher::EventListenerVector::clearFixedListeners()
{
    delete _fixedListeners;
    _fixedListeners = nullptr;
    // With no fixed listeners there are no negatives before the scene-graph ones.
    _gt0Index = 0;
}

void EventDispatcher::EventListenerVector::clear()
{
    clearSceneGraphListeners();
    clearFixedListeners();
}

// ---- EventDispatcher ----

EventDispatcher::EventDispatcher()
{
    _toAddedListeners.reserve(kToAddCapacity);
    // These IDs survive removeAllEventListeners.
    _internalCustomListenerIDs.insert("event_come_to_foreground");
    _internalCustomListenerIDs.insert("event_come_to_background");
}

EventDispatcher::~EventDispatcher()
{
    // The internal IDs survive removeAllEventListeners, but the dispatcher's references to
    // their listeners go with it.
    _internalCustomListenerIDs.clear();
    removeAllEventListeners();
    // Pending additions were retained in addEventListener but never listed, so they are released
    // here.
    for (EventListener* listener : _toAddedListeners) {
        listener->setRegistered(false);
        listener->release();
    }
    _toAddedListeners.clear();
    for (auto& entry : _nodeListenersMap)
        delete entry.second;
    _nodeListenersMap.clear();
}

bool EventDispatcher::canRegister(EventListener* listener)
{
    // A second registration would put the listener in two places and unbalance its references.
    return listener && listener->checkAvailable() && !listener->isRegistered();
}

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node)
{
    // A scene-graph listener needs a node, because its order comes from that node's place in the
    // scene.
    if (!node || !canRegister(listener))
        return;
    listener->setAssociatedNode(node);
    listener->setFixedPriority(0);
    listener->setRegistered(true);
    addEventListener(listener);
}

void EventDispatcher::addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority)
{
    // Priority 0 is reserved for scene-graph listeners.
    if (fixedPriority == 0 || !canRegister(listener))
        return;
    listener->setAssociatedNode(nullptr);
    listener->setFixedPriority(fixedPriority);
    listener->setPaused(false); // no node to wait for
    listener->setRegistered(true);
    addEventListener(listener);
}

void EventDispatcher::addEventListener(EventListener* listener)
{
    // The listener is retained either way: one reference per registration, released when it is
    // removed.
    if (_inDispatch == 0)
        forceAddEventListener(listener);
    else
        _toAddedListeners.push_back(listener);
    listener->retain();
}

void EventDispatcher::forceAddEventListener(EventListener* listener)
{
    const EventListener::ListenerID& listenerID = listener->getListenerID();
    EventListenerVector* listeners = getListeners(listenerID);
    if (!listeners) {
        listeners = new EventListenerVector();
        _listenerMap.emplace(listenerID, listeners);
    }
    listeners->push_back(listener);

    if (listener->getFixedPriority() == 0) {
        // Flags mark the ID's lists to be sorted before its next dispatch.
        setDirty(listenerID, DirtyFlag::SCENE_GRAPH_PRIORITY);
        Node* node = listener->getAssociatedNode();
        associateNodeAndEventListener(node, listener);
        // A listener on a running node is unpaused right away, along with the node's other
        // listeners, and the node is marked for re-sorting.
        if (node->isRunning())
            resumeEventListenersForTarget(node);
    } else {
        setDirty(listenerID, DirtyFlag::FIXED_PRIORITY);
    }
}

void EventDispatcher::associateNodeAndEventListener(Node* node, EventListener* listener)
{
    // operator[] creates an empty slot for a new node, which is then filled.
    std::vector<EventListener*>*& listeners = _nodeListenersMap[node];
    if (!listeners)
        listeners = new std::vector<EventListener*>();
    listeners->push_back(listener);
}

void EventDispatcher::dissociateNodeAndEventListener(Node* node, EventListener* listener)
{
    auto found = _nodeListenersMap.find(node);
    if (found == _nodeListenersMap.end())
        return;
    std::vector<EventListener*>* listeners = found->second;
    eraseOne(listeners, listener);
    // The empty check also catches a list the listener was never in.
    if (listeners->empty()) {
        delete listeners;
        _nodeListenersMap.erase(found);
    }
}

EventDispatcher::EventListenerVector* EventDispatcher::getListeners(const EventListener::ListenerID& listenerID) const
{
    auto found = _listenerMap.find(listenerID);
    return found == _listenerMap.end() ? nullptr : found->second;
}

bool EventDispatcher::isPendingRemoval(EventListener* listener) const
{
    // The empty check lets the common case skip the search.
    return !_toRemovedListeners.empty()
        && std::find(_toRemovedListeners.begin(), _toRemovedListeners.end(), listener) != _toRemovedListeners.end();
}

bool EventDispatcher::isDeliverable(EventListener* listener) const
{
    // A listener removed and added again inside one dispatch still sits in its old slot; the
    // new registration starts with the next event.
    return listener->isEnabled() && !listener->isPaused() && listener->isRegistered() && !isPendingRemoval(listener);
}

void EventDispatcher::retireListener(EventListener* listener)
{
    listener->setRegistered(false);
    if (Node* node = listener->getAssociatedNode()) {
        dissociateNodeAndEventListener(node, listener);
        listener->setAssociatedNode(nullptr);
    }
    // Outside a dispatch the listener leaves its list and its registration reference is dropped
    // now.
    if (_inDispatch == 0) {
        removeListenerFromLists(listener);
        listener->release();
    } else {
        // Callers further up the stack may still be walking the lists: keep the entry (and the
        // dispatcher's reference) until the outermost dispatch cleans up.
        _toRemovedListeners.push_back(listener);
    }
}

void EventDispatcher::removeListenerFromLists(EventListener* listener)
{
    EventListenerVector* listeners = getListeners(listener->getListenerID());
    if (!listeners)
        return;
    // Scene-graph list first; the fixed list is tried only if the listener was not there.
    if (!eraseOne(listeners->getSceneGraphPriorityListeners(), listener))
        eraseOne(listeners->getFixedPriorityListeners(), listener);
}

void EventDispatcher::removeEventListener(EventListener* listener)
{
    if (!listener)
        return;

    // A listener already removed in this dispatch only counts if it was added again (waiting).
    if (!isPendingRemoval(listener)) {
        for (auto it = _listenerMap.begin(); it != _listenerMap.end(); ++it) {
            EventListenerVector* listeners = it->second;
            auto* sceneGraph = listeners->getSceneGraphPriorityListeners();
            auto* fixed = listeners->getFixedPriorityListeners();
            DirtyFlag flag;
            if (sceneGraph && std::find(sceneGraph->begin(), sceneGraph->end(), listener) != sceneGraph->end())
                flag = DirtyFlag::SCENE_GRAPH_PRIORITY;
            else if (fixed && std::find(fixed->begin(), fixed->end(), listener) != fixed->end())
                flag = DirtyFlag::FIXED_PRIORITY;
            else
                continue;

            // Copied because the map entry that holds the key may be erased below.
            const EventListener::ListenerID listenerID = it->first;
            retireListener(listener); // the single release of this removal
            setDirty(listenerID, flag);
            // Outside a dispatch the list may now be empty and goes with its flag. During a
            // dispatch the listener is still in the list, and updateListeners drops empty lists
            // later.
            if (listeners->empty()) {
                _priorityDirtyFlagMap.erase(listenerID);
                delete listeners;
                _listenerMap.erase(listenerID);
            }
            return;
        }
    }

    // Reached when no list holds the listener, or when it is pending removal; a queued addition is
    // undone and its retain released.
    auto waiting = std::find(_toAddedListeners.begin(), _toAddedListeners.end(), listener);
    if (waiting != _toAddedListeners.end()) {
        listener->setRegistered(false);
        listener->setAssociatedNode(nullptr);
        _toAddedListeners.erase(waiting);
        listener->release();
    }
}

void EventDispatcher::removeEventListenersForTarget(Node* target, bool recursive)
{
    if (!target)
        return;
    // The node's sort number and dirty mark go as well, so later sorts do not use a stale entry.
    _nodePriorityMap.erase(target);
    _dirtyNodes.erase(target);

    auto found = _nodeListenersMap.find(target);
    if (found != _nodeListenersMap.end()) {
        // Removal edits the node's vector and may delete it, so the loop walks a copy.
        const std::vector<EventListener*> listeners = *found->second; // removal edits the original
        for (EventListener* listener : listeners)
            removeEventListener(listener);
    }

    // Additions queued during a dispatch for this node are dropped too.
    for (auto it = _toAddedListeners.begin(); it != _toAddedListeners.end();) {
        EventListener* listener = *it;
        if (listener->getAssociatedNode() == target) {
            listener->setAssociatedNode(nullptr);
            listener->setRegistered(false);
            it = _toAddedListeners.erase(it);
            listener->release();
        } else {
            ++it;
        }
    }

    if (recursive) {
        for (Node* child : target->getChildren())
            removeEventListenersForTarget(child, true);
    }
}

void EventDispatcher::removeEventListenersForListenerID(const EventListener::ListenerID& listenerID)
{
    auto found = _listenerMap.find(listenerID);
    if (found != _listenerMap.end()) {
        EventListenerVector* listeners = found->second;
        auto retireAll = [this](std::vector<EventListener*>* list) {
            if (!list)
                return;
            // Walks a copy because retiring outside a dispatch erases from the list. A listener
            // already pending removal is skipped so it is not released twice.
            const std::vector<EventListener*> copy = *list;
            for (EventListener* listener : copy) {
                if (!isPendingRemoval(listener))
                    retireListener(listener);
            }
        };
        retireAll(listeners->getSceneGraphPriorityListeners());
        retireAll(listeners->getFixedPriorityListeners());
        // During a dispatch the vector stays, because outer deliveries may still read it;
        // updateListeners deletes it once it is empty.
        if (_inDispatch == 0) {
            delete listeners;
            _listenerMap.erase(found);
        }
    }
    _priorityDirtyFlagMap.erase(listenerID);

    for (auto it = _toAddedListeners.begin(); it != _toAddedListeners.end();) {
        EventListener* listener = *it;
        if (listener->getListenerID() == listenerID) {
            listener->setRegistered(false);
            listener->setAssociatedNode(nullptr);
            it = _toAddedListeners.erase(it);
            listener->release();
        } else {
            ++it;
        }
    }
}

void EventDispatcher::removeAllEventListeners()
{
    // Lists under an internal ID are kept, so the map is not wiped whenever one is present.
    bool cleanMap = true;
    std::vector<EventListener::ListenerID> ids;
    ids.reserve(_listenerMap.size());
    for (const auto& entry : _listenerMap)
        ids.push_back(entry.first);
    for (const auto& listenerID : ids) {
        if (_internalCustomListenerIDs.count(listenerID))
            cleanMap = false;
        else
            removeEventListenersForListenerID(listenerID);
    }
    if (cleanMap && _inDispatch == 0) {
        for (auto& entry : _listenerMap)
            delete entry.second;
        _listenerMap.clear();
    }
}

void EventDispatcher::pauseEventListenersForTarget(Node* target, bool recursive)
{
    if (!target)
        return;
    auto found = _nodeListenersMap.find(target);
    if (found != _nodeListenersMap.end()) {
        for (EventListener* listener : *found->second)
            listener->setPaused(true);
    }
    if (recursive) {
        for (Node* child : target->getChildren())
            pauseEventListenersForTarget(child, true);
    }
}

void EventDispatcher::resumeEventListenersForTarget(Node* target, bool recursive)
{
    if (!target)
        return;
    auto found = _nodeListenersMap.find(target);
    if (found != _nodeListenersMap.end()) {
        for (EventListener* listener : *found->second)
            listener->setPaused(false);
    }
    // Re-marks the node and every descendant that has listeners, so scene-graph lists re-sort
    // before the next dispatch.
    setDirtyForNode(target);
    if (recursive) {
        for (Node* child : target->getChildren())
            resumeEventListenersForTarget(child, true);
    }
}

void EventDispatcher::setDirtyForNode(Node* node)
{
    if (!node)
        return;
    // Only nodes with listeners are marked, but the walk goes on through their children.
    if (_nodeListenersMap.count(node))
        _dirtyNodes.insert(node);
    for (Node* child : node->getChildren())
        setDirtyForNode(child);
}

void EventDispatcher::setDirty(const EventListener::ListenerID& listenerID, DirtyFlag flag)
{
    auto& stored = _priorityDirtyFlagMap[listenerID];
    // Flags are ORed together, so a pending fixed sort and a pending scene-graph sort can both be
    // set.
    stored = static_cast<DirtyFlag>(static_cast<int>(stored) | static_cast<int>(flag));
}

void EventDispatcher::updateDirtyFlagForSceneGraph()
{
    // Turns dirty nodes into per-ID scene-graph flags; run at the start of every dispatch.
    if (_dirtyNodes.empty())
        return;
    for (Node* node : _dirtyNodes) {
        auto found = _nodeListenersMap.find(node);
        if (found == _nodeListenersMap.end())
            continue;
        for (EventListener* listener : *found->second)
            setDirty(listener->getListenerID(), DirtyFlag::SCENE_GRAPH_PRIORITY);
    }
    _dirtyNodes.clear();
}

void EventDispatcher::dispatchEvent(Event* event)
{
    if (!_isEnabled || !event)
        return;

    // Run before the guard, so it also runs for nested dispatches.
    updateDirtyFlagForSceneGraph();
    DispatchGuard guard(_inDispatch);

    if (event->getType() == Event::Type::TOUCH) {
        dispatchTouchEvent(static_cast<EventTouch*>(event));
        return;
    }

    const EventListener::ListenerID& listenerID = listenerIDForEvent(event);
    // Only the lists of this event's ID are sorted.
    sortEventListeners(listenerID);
    if (EventListenerVector* listeners = getListeners(listenerID)) {
        dispatchEventToListeners(listeners, [event](EventListener* listener) {
            event->setCurrentTarget(listener->getAssociatedNode());
            if (listener->_onEvent)
                listener->_onEvent(event);
            // The returned stop flag makes dispatchEventToListeners end delivery.
            return event->isStopped();
        });
    }
    updateListeners(event);
}

void EventDispatcher::dispatchEventToListeners(EventListenerVector* listeners,
                                               const std::function<bool(EventListener*)>& onEvent)
{
    // Walk copies: a nested dispatch may re-sort the lists while this delivery is under way.
    // Nothing in them is released before the outermost dispatch ends.
    std::vector<EventListener*> fixed;
    if (auto* list = listeners->getFixedPriorityListeners())
        fixed = *list;
    std::vector<EventListener*> sceneGraph;
    if (auto* list = listeners->getSceneGraphPriorityListeners())
        sceneGraph = *list;
    // gt0Index is clamped to the fixed list's size. Example: priorities -2, -1, 3 with gt0Index 2
    // deliver -2 and -1, then the scene-graph listeners, then 3.
    const size_t negativeCount = std::min(fixed.size(), static_cast<size_t>(std::max(listeners->getGt0Index(), 0)));

    for (size_t i = 0; i < negativeCount; ++i) {
        if (isDeliverable(fixed[i]) && onEvent(fixed[i]))
            return;
    }
    for (EventListener* listener : sceneGraph) {
        if (isDeliverable(listener) && onEvent(listener))
            return;
    }
    for (size_t i = negativeCount; i < fixed.size(); ++i) {
        if (isDeliverable(fixed[i]) && onEvent(fixed[i]))
            return;
    }
}

void EventDispatcher::dispatchTouchEvent(EventTouch* event)
{
    sortEventListeners(EventListenerTouchOneByOne::LISTENER_ID);
    sortEventListeners(EventListenerTouchAllAtOnce::LISTENER_ID);

    EventListenerVector* oneByOne = getListeners(EventListenerTouchOneByOne::LISTENER_ID);
    EventListenerVector* allAtOnce = getListeners(EventListenerTouchAllAtOnce::LISTENER_ID);
    if (!oneByOne && !allAtOnce)
        return;

    // Swallowed touches are taken out only when there are all-at-once listeners to hide them from.
    const bool canRemoveTouches = oneByOne && allAtOnce;
    const std::vector<Touch*> originalTouches = event->getTouches();
    std::vector<Touch*> mutableTouches = originalTouches;

    if (oneByOne) {
        // Position of the current touch within mutableTouches. Example: touches A, B, C with B
        // swallowed. A is at 0 and the index moves to 1; B is erased at 1, so the index stays at
        // 1; C is now found at 1.
        size_t mutableIndex = 0;
        for (Touch* touch : originalTouches) {
            bool isSwallowed = false;
            auto onTouchEvent = [&](EventListener* l) -> bool {
                auto* listener = static_cast<EventListenerTouchOneByOne*>(l);
                if (!listener->isRegistered())
                    return false;
                event->setCurrentTarget(listener->getAssociatedNode());

                bool isClaimed = false;
                const EventTouch::EventCode code = event->getEventCode();
                if (code == EventTouch::EventCode::BEGAN) {
                    if (listener->onTouchBegan) {
                        isClaimed = listener->onTouchBegan(touch, event);
                        // A claim counts only if the listener is still registered after its
                        // callback.
                        if (isClaimed && listener->isRegistered())
                            listener->_claimedTouches.push_back(touch);
                    }
                } else {
                    auto& claimed = listener->_claimedTouches;
                    // Moves, ends and cancels reach only listeners that claimed the touch when it
                    // began.
                    if (std::find(claimed.begin(), claimed.end(), touch) != claimed.end()) {
                        isClaimed = true;
                        switch (code) {
                        case EventTouch::EventCode::MOVED:
                            if (listener->onTouchMoved)
                                listener->onTouchMoved(touch, event);
                            break;
                        case EventTouch::EventCode::ENDED:
                            if (listener->onTouchEnded)
                                listener->onTouchEnded(touch, event);
                            break;
                        case EventTouch::EventCode::CANCELLED:
                            if (listener->onTouchCancelled)
                                listener->onTouchCancelled(touch, event);
                            break;
                        default:
                            break;
                        }
                        if ((code == EventTouch::EventCode::ENDED || code == EventTouch::EventCode::CANCELLED)
                            && listener->isRegistered()) {
                            // Looked up again: the callback may have changed the claimed list.
                            auto found = std::find(claimed.begin(), claimed.end(), touch);
                            if (found != claimed.end())
                                claimed.erase(found);
                        }
                    }
                }

                // A stop runs the clean-up and ends this touch's delivery; the outer loop then
                // returns as well.
                if (event->isStopped()) {
                    updateListeners(event);
                    return true;
                }
                // A claimed touch on a swallowing listener ends delivery to later one-by-one
                // listeners, even when the touch is kept for the all-at-once listeners.
                if (isClaimed && listener->isRegistered() && listener->isSwallowTouches()) {
                    if (canRemoveTouches && mutableIndex < mutableTouches.size()) {
                        mutableTouches.erase(mutableTouches.begin() + static_cast<std::ptrdiff_t>(mutableIndex));
                        isSwallowed = true;
                    }
                    return true;
                }
                return false;
            };

            dispatchEventToListeners(oneByOne, onTouchEvent);
            if (event->isStopped())
                return;
            if (!isSwallowed)
                ++mutableIndex;
        }
    }

    // All-at-once listeners get only the touches nobody swallowed, and are skipped when none
    // remain.
    if (allAtOnce && !mutableTouches.empty()) {
        auto onTouchesEvent = [&](EventListener* l) -> bool {
            auto* listener = static_cast<EventListenerTouchAllAtOnce*>(l);
            if (!listener->isRegistered())
                return false;
            event->setCurrentTarget(listener->getAssociatedNode());
            switch (event->getEventCode()) {
            case EventTouch::EventCode::BEGAN:
                if (listener->onTouchesBegan)
                    listener->onTouchesBegan(mutableTouches, event);
                break;
            case EventTouch::EventCode::MOVED:
                if (listener->onTouchesMoved)
                    listener->onTouchesMoved(mutableTouches, event);
                break;
            case EventTouch::EventCode::ENDED:
                if (listener->onTouchesEnded)
                    listener->onTouchesEnded(mutableTouches, event);
                break;
            case EventTouch::EventCode::CANCELLED:
                if (listener->onTouchesCancelled)
                    listener->onTouchesCancelled(mutableTouches, event);
                break;
            }
            if (event->isStopped()) {
                updateListeners(event);
                return true;
            }
            return false;
        };
        dispatchEventToListeners(allAtOnce, onTouchesEvent);
        if (event->isStopped())
            return;
    }

    updateListeners(event);
}

void EventDispatcher::updateListeners(Event* event)
{
    // Clean-up waits for the outermost dispatch: an outer delivery may still hold any listener.
    if (_inDispatch > 1)
        return;

    // Moved out so that releases which retire listeners again append to a fresh vector, not the
    // one being walked.
    const std::vector<EventListener*> removed = std::move(_toRemovedListeners);
    // A moved-from vector is only valid but unspecified; clear makes it empty.
    _toRemovedListeners.clear();
    for (EventListener* listener : removed) {
        removeListenerFromLists(listener);
        listener->release();
    }

    for (auto it = _listenerMap.begin(); it != _listenerMap.end();) {
        EventListenerVector* listeners = it->second;
        if (listeners->empty()) {
            _priorityDirtyFlagMap.erase(it->first);
            delete listeners;
            it = _listenerMap.erase(it);
        } else {
            ++it;
        }
    }

    if (!_toAddedListeners.empty()) {
        const std::vector<EventListener*> waiting = std::move(_toAddedListeners);
        _toAddedListeners.clear();
        _toAddedListeners.reserve(kToAddCapacity);
        // These listeners were retained when they were queued; here they are only listed and
        // flagged for sorting.
        for (EventListener* listener : waiting)
            forceAddEventListener(listener);
    }
}

void EventDispatcher::sortEventListeners(const EventListener::ListenerID& listenerID)
{
    auto found = _priorityDirtyFlagMap.find(listenerID);
    if (found == _priorityDirtyFlagMap.end() || found->second == DirtyFlag::NONE)
        return;
    const int flag = static_cast<int>(found->second);
    // Cleared before sorting; the scene-graph branch may set it again.
    found->second = DirtyFlag::NONE;

    if (flag & static_cast<int>(DirtyFlag::FIXED_PRIORITY))
        sortEventListenersOfFixedPriority(listenerID);

    if (flag & static_cast<int>(DirtyFlag::SCENE_GRAPH_PRIORITY)) {
        Node* rootNode = EngineContext::get()->getRunningSceneRoot();
        if (rootNode)
            sortEventListenersOfSceneGraphPriority(listenerID, rootNode);
        else
            setDirty(listenerID, DirtyFlag::SCENE_GRAPH_PRIORITY); // sort once a scene runs
    }
}

void EventDispatcher::sortEventListenersOfFixedPriority(const EventListener::ListenerID& listenerID)
{
    EventListenerVector* listeners = getListeners(listenerID);
    if (!listeners)
        return;
    auto* fixed = listeners->getFixedPriorityListeners();
    if (!fixed)
        return;
    // std::sort is not stable, so listeners with equal priorities may change order.
    std::sort(fixed->begin(), fixed->end(), [](const EventListener* a, const EventListener* b) {
        return a->getFixedPriority() < b->getFixedPriority();
    });
    // Counts the leading negatives. Example: priorities -5, -1, 2, 7 give a gt0Index of 2.
    int negatives = 0;
    for (EventListener* listener : *fixed) {
        if (listener->getFixedPriority() >= 0)
            break;
        ++negatives;
    }
    listeners->setGt0Index(negatives);
}

void EventDispatcher::sortEventListenersOfSceneGraphPriority(const EventListener::ListenerID& listenerID, Node* rootNode)
{
    EventListenerVector* listeners = getListeners(listenerID);
    if (!listeners)
        return;
    auto* sceneGraph = listeners->getSceneGraphPriorityListeners();
    if (!sceneGraph || sceneGraph->empty())
        return;

    _nodePriorityIndex = 0;
    _nodePriorityMap.clear();
    visitTarget(rootNode, true);

    // A node not found in the walk counts as 0, below every numbered node, so its listeners sort
    // last.
    auto priorityOf = [this](const EventListener* listener) {
        auto found = _nodePriorityMap.find(listener->getAssociatedNode());
        return found == _nodePriorityMap.end() ? 0 : found->second;
    };
    // Topmost (drawn last) first.
    std::sort(sceneGraph->begin(), sceneGraph->end(), [&](const EventListener* a, const EventListener* b) {
        return priorityOf(a) > priorityOf(b);
    });
}

// Walks the tree in drawing order: negative-z children first, then the node, then the other
// children. Each node with listeners is put into a bucket by its global z-order. At the root, the
// buckets are numbered in the order the map yields them, and within a bucket in visit order; the
// sort puts higher numbers first.
void EventDispatcher::visitTarget(Node* node, bool isRootNode)
{
    // The drawing order: children sorted as the next visit will sort them.
    node->sortAllChildren();
    const auto& children = node->getChildren();
    const size_t count = children.size();
    const bool hasListeners = _nodeListenersMap.count(node) > 0;

    if (count > 0) {
        size_t i = 0;
        for (; i < count; ++i) {
            Node* child = children.at(i);
            // The children are sorted, so the negative-z ones come first and the loop stops at the
            // first non-negative one.
            if (child && child->getLocalZOrder() < 0)
                visitTarget(child, false);
            else
                break;
        }
        if (hasListeners)
            _globalZOrderNodeMap[node->getGlobalZOrder()].push_back(node);
        for (; i < count; ++i) {
            if (Node* child = children.at(i))
                visitTarget(child, false);
        }
    } else if (hasListeners) {
        _globalZOrderNodeMap[node->getGlobalZOrder()].push_back(node);
    }

    if (isRootNode) {
        for (const auto& entry : _globalZOrderNodeMap) {
            for (Node* ordered : entry.second)
                _nodePriorityMap[ordered] = ++_nodePriorityIndex;
        }
        _globalZOrderNodeMap.clear();
    }
}

} // namespace engine
