#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/2d/events/EventListener.h"
#include "engine/base/Ref.h"

namespace engine {

class Event;
class EventTouch;
class Node;

// Delivers each event to the listeners of its ID, topmost node first. Listeners may be added
// or removed from inside a callback: additions wait for the end of the outermost dispatch,
// removals take effect at once (the listener is skipped) and are cleaned up afterwards.
class EventDispatcher : public Ref
{
public:
    EventDispatcher();
    ~EventDispatcher() override;

    // Registers `listener` ordered by `node`'s place in the running scene. Ignored when the
    // listener lacks the callbacks its kind needs, or is registered already.
    void addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node);
    // Registers `listener` with no node: a negative priority hears before every scene-graph
    // listener, a positive one after them, lower priorities first. Ignored for priority 0 and
    // as above.
    void addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority);

    // Exactly one release per removal: the dispatcher gives up the reference it took on adding.
    void removeEventListener(EventListener* listener);
    void removeEventListenersForTarget(Node* target, bool recursive = false);
    void removeEventListenersForListenerID(const EventListener::ListenerID& listenerID);
    // Everything but the internal custom IDs.
    void removeAllEventListeners();

    void pauseEventListenersForTarget(Node* target, bool recursive = false);
    void resumeEventListenersForTarget(Node* target, bool recursive = false);

    // The node's (and its descendants') listener order must be recomputed before the next dispatch.
    void setDirtyForNode(Node* node);

    void dispatchEvent(Event* event);

    void setEnabled(bool enabled) { _isEnabled = enabled; }
    bool isEnabled() const { return _isEnabled; }

protected:
    // The listeners of one ID: fixed-priority ones and scene-graph ones.
    class EventListenerVector
    {
    public:
        EventListenerVector();
        ~EventListenerVector();
        size_t size() const;
        bool empty() const;

        void push_back(EventListener* listener);
        void clearSceneGraphListeners();
        void clearFixedListeners();
        void clear();

        std::vector<EventListener*>* getFixedPriorityListeners() const { return _fixedListeners; }
        std::vector<EventListener*>* getSceneGraphPriorityListeners() const { return _sceneGraphListeners; }
        int getGt0Index() const { return _gt0Index; }
        void setGt0Index(int index) { _gt0Index = index; }

    private:
        std::vector<EventListener*>* _fixedListeners = nullptr;
        std::vector<EventListener*>* _sceneGraphListeners = nullptr;
        int _gt0Index = 0; // the count of negative fixed priorities, after sorting
    };

    enum class DirtyFlag
    {
        NONE = 0,
        FIXED_PRIORITY = 1 << 0,
        SCENE_GRAPH_PRIORITY = 1 << 1,
        ALL = FIXED_PRIORITY | SCENE_GRAPH_PRIORITY,
    };

    // Non-null, with the callbacks its kind needs, and not registered already.
    static bool canRegister(EventListener* listener);
    void addEventListener(EventListener* listener);
    void forceAddEventListener(EventListener* listener);
    void removeListenerFromLists(EventListener* listener);
    void updateDirtyFlagForSceneGraph();
    void associateNodeAndEventListener(Node* node, EventListener* listener);
    void dissociateNodeAndEventListener(Node* node, EventListener* listener);

    EventListenerVector* getListeners(const EventListener::ListenerID& listenerID) const;
    void updateListeners(Event* event);
    void dispatchTouchEvent(EventTouch* event);
    void dispatchEventToListeners(EventListenerVector* listeners, const std::function<bool(EventListener*)>& onEvent);

    void setDirty(const EventListener::ListenerID& listenerID, DirtyFlag flag);
    void sortEventListeners(const EventListener::ListenerID& listenerID);
    void sortEventListenersOfSceneGraphPriority(const EventListener::ListenerID& listenerID, Node* rootNode);
    void sortEventListenersOfFixedPriority(const EventListener::ListenerID& listenerID);
    void visitTarget(Node* node, bool isRootNode);

    // Whether a listener is due to be called: registered, enabled, not paused and not removed.
    bool isDeliverable(EventListener* listener) const;
    bool isPendingRemoval(EventListener* listener) const;
    // Unregisters and detaches; the reference goes now, or after the dispatch when one runs.
    void retireListener(EventListener* listener);

    std::unordered_map<EventListener::ListenerID, EventListenerVector*> _listenerMap;
    std::unordered_map<EventListener::ListenerID, DirtyFlag> _priorityDirtyFlagMap;
    std::unordered_map<Node*, std::vector<EventListener*>*> _nodeListenersMap;
    std::unordered_map<Node*, int> _nodePriorityMap;
    std::map<float, std::vector<Node*>> _globalZOrderNodeMap; // ascending global z
    std::vector<EventListener*> _toAddedListeners;
    // Removed during a dispatch: still in their lists, released when the lists are cleaned.
    std::vector<EventListener*> _toRemovedListeners;
    std::set<Node*> _dirtyNodes;
    int _inDispatch = 0;
    bool _isEnabled = false;
    int _nodePriorityIndex = 0;
    std::set<std::string> _internalCustomListenerIDs;
};

} // namespace engine
