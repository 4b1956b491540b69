/*
 * Implements the scene-graph node: each node holds its children, its local transform and its stage
 * state, and forwards timers, actions and input listeners to the scheduler, action manager and
 * event dispatcher it retains from the engine context. Setters only record values and raise dirty
 * flags; the local matrix and its inverse are rebuilt lazily when read, and visit passes a
 * per-node updated flag down the tree so a changed parent recomputes every descendant's
 * model-view. Children are appended unsorted and sorted by z and arrival stamp on the next visit,
 * which draws negative-z children, then the node, then the rest. Entering and leaving the stage,
 * physics body syncing through PhysicsHooks, and colour and opacity cascading all recurse over the
 * children.
 */
#include "engine/2d/Node.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "engine/2d/actions/ActionManager.h"
#include "engine/2d/PhysicsHooks.h"
#include "engine/2d/Scene.h"
#include "engine/base/AutoreleaseCreate.h"
#include "engine/2d/ComponentContainer.h"
#include "engine/base/EngineContext.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/base/MatrixStack.h"
#include "engine/base/StringUtils.h"
#include "engine/2d/events/Touch.h"
#include "engine/2d/VisitedChildren.h"
#include "engine/renderer/GLProgram.h"

namespace engine {

namespace {

// Pi over 180, so 90 degrees becomes about 1.5708 radians.
const float kDegreesToRadians = 0.017453292f;

// Orders by local z, then by arrival stamp, so siblings of equal z draw in the order they were
// added or reordered.
bool nodeComparisonLess(const Node* a, const Node* b)
{
    return a->getLocalZOrder() < b->getLocalZOrder()
        || (a->getLocalZOrder() == b->getLocalZOrder() && a->getOrderOfArrival() < b->getOrderOfArrival());
}

// Multiplies two channels as fractions of 255 and truncates: 128 with 128 gives 64.25, stored as
// 64; 255 with any value keeps that value.
uint8_t scaledChannel(uint8_t own, uint8_t parent)
{
    return static_cast<uint8_t>(own * parent / 255.0);
}

} // namespace

// A running counter shared by all nodes; each add or reorder takes the next value, so a later
// stamp sorts after an earlier one at equal z.
int Node::s_globalOrderOfArrival = 1;

// Retains the three engine services so they outlive this node; the destructor and the set* methods
// release them.
Node::Node()
{
    EngineContext* director = EngineContext::get();
    _scheduler = director->getScheduler();
    _scheduler->retain();
    _actionManager = director->getActionManager();
    _actionManager->retain();
    _eventDispatcher = director->getEventDispatcher();
    _eventDispatcher->retain();
}

// The node goes through autoreleaseIfInitialised along with whether allocation and init both
// succeeded.
Node* Node::create()
{
    Node* node = new (std::nothrow) Node();
    return autoreleaseIfInitialised(node, node && node->init());
}

Node::~Node()
{
    if (_userObject)
        _userObject->release();
    if (_shaderProgram)
        _shaderProgram->release();

    // Children outlive their parent if held elsewhere, so their back pointers are cleared before
    // this node's memory goes.
    for (Node* child : _children)
        child->setParent(nullptr);

    removeAllComponents();
    delete _componentContainer;
    _componentContainer = nullptr;

    // The body must not outlive its node in a world that would keep writing to it.
    if (_physicsBody) {
        if (PhysicsHooks* hooks = PhysicsHooks::get())
            hooks->detachBody(_physicsBody, this, true);
        _physicsBody = nullptr;
    }

    // A node freed without a cleanup must not leave timers that would call into freed memory.
    _scheduler->unscheduleAllForTarget(this);
    _scheduler->release();
    // No actions are left: the manager holds every node that has some.
    _actionManager->release();

    _eventDispatcher->removeEventListenersForTarget(this);
    _eventDispatcher->release();
    // _children releases the children as it goes.
}

std::string Node::getDescription() const
{
    return StringUtils::format("<Node | Tag = %d", _tag);
}

// ---- z order ----

void Node::setLocalZOrder(int localZOrder)
{
    // Equal values return early, so neither the parent's sort flag nor the dispatcher is touched
    // needlessly.
    if (_localZOrder == localZOrder)
        return;
    // The parent stores the new z itself: a batch compares it with the old one to see the change.
    if (_parent)
        _parent->reorderChild(this, localZOrder);
    else
        _setLocalZOrder(localZOrder);
    _eventDispatcher->setDirtyForNode(this);
}

void Node::setGlobalZOrder(float globalZOrder)
{
    if (_globalZOrder == globalZOrder)
        return;
    _globalZOrder = globalZOrder;
    _eventDispatcher->setDirtyForNode(this);
}

// ---- transform setters ----

void Node::markTransformDirty()
{
    // Three separate flags: the local matrix, its inverse, and the updated flag that visit passes
    // on to children.
    _transformDirty = true;
    _inverseDirty = true;
    _transformUpdated = true;
}

void Node::setScaleX(float scaleX)
{
    if (_scaleX == scaleX)
        return;
    _scaleX = scaleX;
    markTransformDirty();
}

void Node::setScaleY(float scaleY)
{
    if (_scaleY == scaleY)
        return;
    _scaleY = scaleY;
    markTransformDirty();
}

void Node::setScaleZ(float scaleZ)
{
    if (_scaleZ == scaleZ)
        return;
    _scaleZ = scaleZ;
    markTransformDirty();
}

void Node::setScale(float scale)
{
    // All three scales must already match for the early return; a uniform scale over a node with
    // only x and y equal still resets z.
    if (_scaleX == scale && _scaleY == scale && _scaleZ == scale)
        return;
    _scaleX = _scaleY = _scaleZ = scale;
    markTransformDirty();
}

void Node::setScale(float scaleX, float scaleY)
{
    if (_scaleX == scaleX && _scaleY == scaleY)
        return;
    _scaleX = scaleX;
    _scaleY = scaleY;
    markTransformDirty();
}

void Node::setPosition(const Point& position)
{
    // An unchanged position returns early, so the physics body is not pushed again.
    if (_position.equals(position))
        return;
    _position = position;
    markTransformDirty();
    // The body lives in world space, so the position is taken through the parent's world
    // transform: a parent at (100, 0) with a child set to (10, 5) places the body at (110, 5) when
    // no rotation or scale is involved.
    if (_physicsBody) {
        if (PhysicsHooks* hooks = PhysicsHooks::get())
            hooks->setBodyPosition(_physicsBody, _parent ? _parent->convertToWorldSpace(position) : position);
    }
}

void Node::setPosition(float x, float y)
{
    setPosition(Point(x, y));
}

void Node::getPosition(float* x, float* y) const
{
    *x = _position.x;
    *y = _position.y;
}

void Node::setPositionX(float x)
{
    setPosition(Point(x, _position.y));
}

void Node::setPositionY(float y)
{
    setPosition(Point(_position.x, y));
}

void Node::setPosition3D(const glm::vec3& position)
{
    // The z part is stored first; the call after it may return early when x and y are unchanged,
    // yet the dirty flags are already raised.
    if (_positionZ != position.z) {
        _positionZ = position.z;
        markTransformDirty();
    }
    setPosition(Point(position.x, position.y));
}

glm::vec3 Node::getPosition3D() const
{
    return glm::vec3(_position.x, _position.y, _positionZ);
}

void Node::setPositionZ(float positionZ)
{
    if (_positionZ == positionZ)
        return;
    markTransformDirty();
    _positionZ = positionZ;
    // Position z and global z order are kept equal.
    setGlobalZOrder(positionZ);
}

void Node::setSkewX(float skewX)
{
    if (_skewX == skewX)
        return;
    _skewX = skewX;
    markTransformDirty();
}

void Node::setSkewY(float skewY)
{
    if (_skewY == skewY)
        return;
    _skewY = skewY;
    markTransformDirty();
}

void Node::setAnchorPoint(const Point& anchorPoint)
{
    if (_anchorPoint.equals(anchorPoint))
        return;
    // A body turns about its centre, so the node must too.
    if (_physicsBody && !anchorPoint.equals(Point(0.5f, 0.5f)))
        return;
    // The anchor is cached in points: size 200 by 100 with anchor (0.5, 0.5) gives (100, 50).
    _anchorPoint = anchorPoint;
    _anchorPointInPoints = Point(_contentSize.width * _anchorPoint.x, _contentSize.height * _anchorPoint.y);
    markTransformDirty();
}

void Node::setContentSize(const Size& contentSize)
{
    if (_contentSize.equals(contentSize))
        return;
    _contentSize = contentSize;
    _anchorPointInPoints = Point(_contentSize.width * _anchorPoint.x, _contentSize.height * _anchorPoint.y);
    markTransformDirty();
}

void Node::setVisible(bool visible)
{
    if (_visible == visible)
        return;
    _visible = visible;
    // The matrices of a hidden node went stale while its visits were skipped.
    if (_visible)
        markTransformDirty();
}

void Node::setRotation(float rotation)
{
    // Plain rotation sets both rotation components, which rotate the two axes together; the body
    // is given the X component.
    if (_rotationZ_X == rotation && _rotationZ_Y == rotation)
        return;
    _rotationZ_X = _rotationZ_Y = rotation;
    markTransformDirty();
    if (_physicsBody) {
        if (PhysicsHooks* hooks = PhysicsHooks::get())
            hooks->setBodyRotation(_physicsBody, _rotationZ_X);
    }
}

void Node::setRotation3D(const glm::vec3& rotation)
{
    if (_rotationX == rotation.x && _rotationY == rotation.y && _rotationZ_X == rotation.z && _rotationZ_Y == rotation.z)
        return;
    _rotationX = rotation.x;
    _rotationY = rotation.y;
    _rotationZ_X = _rotationZ_Y = rotation.z;
    markTransformDirty();
    if (_physicsBody) {
        if (PhysicsHooks* hooks = PhysicsHooks::get())
            hooks->setBodyRotation(_physicsBody, _rotationZ_X);
    }
}

glm::vec3 Node::getRotation3D() const
{
    return glm::vec3(_rotationX, _rotationY, _rotationZ_X);
}

void Node::setRotationSkewX(float rotationX)
{
    // This component rotates the node's Y axis only, so a value differing from the Y component
    // shears the node; the body is not updated.
    if (_rotationZ_X == rotationX)
        return;
    _rotationZ_X = rotationX;
    markTransformDirty();
}

void Node::setRotationSkewY(float rotationY)
{
    if (_rotationZ_Y == rotationY)
        return;
    _rotationZ_Y = rotationY;
    markTransformDirty();
}

void Node::ignoreAnchorPointForPosition(bool ignore)
{
    if (_ignoreAnchorPointForPosition == ignore)
        return;
    _ignoreAnchorPointForPosition = ignore;
    markTransformDirty();
}

// ---- children ----

void Node::addChild(Node* child)
{
    // Z order and tag default to the values already stored on the child.
    addChild(child, child->_localZOrder, child->_tag);
}

void Node::addChild(Node* child, int localZOrder)
{
    addChild(child, localZOrder, child->_tag);
}

void Node::addChild(Node* child, int localZOrder, int tag)
{
    if (!child)
        return;
    // The first child reserves room for four, sparing growth steps for small families.
    if (_children.empty())
        _children.reserve(4);
    insertChild(child, localZOrder);

    // The body is placed before setParent runs, using this node's world transform to convert the
    // child's position.
    if (child->_physicsBody) {
        if (PhysicsHooks* hooks = PhysicsHooks::get())
            hooks->setBodyPosition(child->_physicsBody, convertToWorldSpace(child->_position));
    }

    // Bodies join the world of the scene above, if any (a scene adds its own children itself).
    for (Node* node = _parent; node; node = node->_parent) {
        if (auto* scene = dynamic_cast<Scene*>(node)) {
            scene->addChildToPhysicsWorld(child);
            break;
        }
    }

    child->setTag(tag);
    child->setParent(this);
    // A fresh stamp puts this child after its equal-z siblings at the next sort.
    child->setOrderOfArrival(s_globalOrderOfArrival++);

    // A child added to a running node enters the stage at once, and finishes its transition only
    // if this node has finished its own.
    if (_running) {
        child->onEnter();
        if (_isTransitionFinished)
            child->onEnterTransitionDidFinish();
    }

    // Recomputing this node's displayed values pushes them down to every child, including the new
    // one.
    if (_cascadeColorEnabled)
        updateCascadeColor();
    if (_cascadeOpacityEnabled)
        updateCascadeOpacity();
}

void Node::insertChild(Node* child, int z)
{
    // Sorting waits for the next visit, so many adds cost one sort.
    _reorderChildDirty = true;
    _children.pushBack(child);
    child->_setLocalZOrder(z);
}

Node* Node::getChildByTag(int tag) const
{
    // Returns the first match in the current child order, which after a sort is z order; null when
    // no child has the tag.
    for (Node* child : _children) {
        if (child && child->_tag == tag)
            return child;
    }
    return nullptr;
}

void Node::removeFromParent()
{
    removeFromParentAndCleanup(true);
}

void Node::removeFromParentAndCleanup(bool cleanup)
{
    if (_parent)
        _parent->removeChild(this, cleanup);
}

void Node::removeChild(Node* child, bool cleanup)
{
    if (_children.empty())
        return;
    // A node that is not a child gives a negative index and nothing happens.
    std::ptrdiff_t index = _children.getIndex(child);
    if (index >= 0)
        detachChild(child, static_cast<size_t>(index), cleanup);
}

void Node::removeChildByTag(int tag, bool cleanup)
{
    if (Node* child = getChildByTag(tag))
        removeChild(child, cleanup);
}

void Node::removeAllChildren()
{
    removeAllChildrenWithCleanup(true);
}

void Node::removeAllChildrenWithCleanup(bool cleanup)
{
    // A retained copy: a child's exit may remove its siblings (or add new children, which
    // stay).
    const Vector<Node*> children = _children;
    for (Node* child : children) {
        if (child->_parent != this)
            continue; // already removed by an earlier child's exit
        const std::ptrdiff_t index = _children.getIndex(child);
        if (index >= 0)
            detachChild(child, static_cast<size_t>(index), cleanup);
    }
}

// The exit calls run before the body removal and cleanup, so onExit handlers still see their
// actions and timers.
void Node::detachChild(Node* child, size_t index, bool doCleanup)
{
    // The child's exit may remove it or its siblings: keep it alive and find it again after.
    child->retain();
    if (_running) {
        child->onExitTransitionDidStart();
        child->onExit();
    }
    // Every body of the subtree leaves, not only the child's: the others would go on moving
    // and colliding on behalf of nodes that are off stage or freed.
    removeSubtreeBodiesFromWorld(child);
    if (doCleanup)
        child->cleanup();
    // The index is checked again because exit handlers may have shifted or removed entries; a
    // child no longer present is only released.
    if (index >= _children.size() || _children.at(index) != child) {
        const std::ptrdiff_t found = _children.getIndex(child);
        index = found >= 0 ? static_cast<size_t>(found) : _children.size();
    }
    if (index < _children.size()) {
        child->setParent(nullptr);
        _children.erase(index);
    }
    child->release();
}

void Node::removeSubtreeBodiesFromWorld(Node* node)
{
    PhysicsHooks* hooks = PhysicsHooks::get();
    if (!hooks)
        return;
    if (node->_physicsBody)
        hooks->removeBodyFromWorld(node->_physicsBody);
    // Recursion depth equals the depth of the subtree.
    for (size_t i = 0; i < node->_children.size(); ++i)
        removeSubtreeBodiesFromWorld(node->_children.at(i));
}

void Node::reorderChild(Node* child, int localZOrder)
{
    if (!child)
        return;
    _reorderChildDirty = true;
    // A reordered child takes a new stamp, so among siblings of equal z it moves to the end.
    child->setOrderOfArrival(s_globalOrderOfArrival++);
    child->_setLocalZOrder(localZOrder);
}

void Node::sortAllChildren()
{
    if (!_reorderChildDirty)
        return;
    // Stable, so siblings that tie (equal z, both already visited) keep their drawing order.
    std::stable_sort(_children.begin(), _children.end(), nodeComparisonLess);
    _reorderChildDirty = false;
}

// ---- physics body ----

void Node::setPhysicsBody(PhysicsBody* body)
{
    // Without hooks or with the same body the call does nothing.
    PhysicsHooks* hooks = PhysicsHooks::get();
    if (body == _physicsBody || !hooks)
        return;

    if (body) {
        Node* owner = hooks->getBodyNode(body);
        hooks->attachBody(body, this);
        // One body, one node: the node that had it lets go (its reference, not the link).
        if (owner && owner != this)
            owner->setPhysicsBody(nullptr);
        // Runs before the body is stored, so the anchor guard in setAnchorPoint does not block it;
        // the centre is required anyway.
        if (!_anchorPoint.equals(Point(0.5f, 0.5f)))
            setAnchorPoint(Point(0.5f, 0.5f));
    }

    PhysicsWorld* world = nullptr;
    // The old body is cleared from the node before detachBody, so during that call this node
    // already reports no body; its world is kept for the new body.
    if (_physicsBody) {
        world = hooks->getBodyWorld(_physicsBody);
        PhysicsBody* previous = _physicsBody;
        _physicsBody = nullptr;
        hooks->detachBody(previous, this, false);
    }
    if (body && world)
        hooks->addBodyToWorld(world, body);

    _physicsBody = body;
    if (body) {
        hooks->setBodyPosition(body, _parent ? _parent->convertToWorldSpace(_position) : _position);
        hooks->setBodyRotation(body, _rotationZ_X);
    }
}

// ---- user object ----

void Node::setUserObject(Ref* userObject)
{
    // Retain before release, so passing the object already held does not free it in between.
    if (userObject)
        userObject->retain();
    if (_userObject)
        _userObject->release();
    _userObject = userObject;
}

void Node::setShaderProgram(GLProgram* program)
{
    if (program)
        program->retain();
    if (_shaderProgram)
        _shaderProgram->release();
    _shaderProgram = program;
}

// ---- stage lifecycle ----

void Node::onEnter()
{
    // Children enter first; this node resumes its paused timers, actions and listeners only after
    // they have, then counts as running.
    _isTransitionFinished = false;
    for (size_t i = 0; i < _children.size(); ++i)
        _children.at(i)->onEnter();
    resume();
    _running = true;
}

void Node::onEnterTransitionDidFinish()
{
    _isTransitionFinished = true;
    for (size_t i = 0; i < _children.size(); ++i)
        _children.at(i)->onEnterTransitionDidFinish();
}

void Node::onExitTransitionDidStart()
{
    for (size_t i = 0; i < _children.size(); ++i)
        _children.at(i)->onExitTransitionDidStart();
}

void Node::onExit()
{
    // Pausing comes before the children exit, the reverse of onEnter.
    pause();
    _running = false;
    for (size_t i = 0; i < _children.size(); ++i)
        _children.at(i)->onExit();
}

void Node::cleanup()
{
    // Drops actions and timers for the whole subtree; listeners stay, being removed only by the
    // destructor or a dispatcher change.
    _actionManager->removeAllActionsFromTarget(this);
    _scheduler->unscheduleAllForTarget(this);
    for (size_t i = 0; i < _children.size(); ++i)
        _children.at(i)->cleanup();
}

void Node::pause()
{
    _scheduler->pauseTarget(this);
    _actionManager->pauseTarget(this);
    _eventDispatcher->pauseEventListenersForTarget(this);
}

void Node::resume()
{
    _scheduler->resumeTarget(this);
    _actionManager->resumeTarget(this);
    _eventDispatcher->resumeEventListenersForTarget(this);
}

Action* Node::runAction(Action* action)
{
    // A node off stage gets the action paused; onEnter's resume starts it.
    _actionManager->addAction(action, this, !_running);
    return action;
}

void Node::stopAllActions()
{
    _actionManager->removeAllActionsFromTarget(this);
}

void Node::stopAction(Action* action)
{
    _actionManager->removeAction(action);
}

void Node::stopActionByTag(int tag)
{
    _actionManager->removeActionByTag(tag, this);
}

Action* Node::getActionByTag(int tag)
{
    return _actionManager->getActionByTag(tag, this);
}

void Node::scheduleUpdate()
{
    scheduleUpdateWithPriority(0);
}

void Node::scheduleUpdateWithPriority(int priority)
{
    // The lambda captures this, which is why the destructor unschedules every timer for the
    // target.
    _scheduler->schedulePerFrame([this](float dt) { update(dt); }, this, priority, !_running);
}

void Node::unscheduleUpdate()
{
    _scheduler->unscheduleUpdate(this);
}

void Node::schedule(SEL_SCHEDULE selector)
{
    schedule(selector, 0.0f);
}

void Node::schedule(SEL_SCHEDULE selector, float interval)
{
    _scheduler->schedule(selector, this, interval, Scheduler::REPEAT_FOREVER, 0.0f, !_running);
}

void Node::unschedule(SEL_SCHEDULE selector)
{
    // A null selector is ignored.
    if (!selector)
        return;
    _scheduler->unschedule(selector, this);
}

// ---- drawing ----

void Node::draw(Renderer* renderer, const Mat4& transform, bool transformUpdated)
{
}

// Draws with the stored model-view and reports it as updated.
void Node::draw()
{
    draw(EngineContext::get()->getRenderer(), _modelViewTransform, true);
}

void Node::visit()
{
    // Takes the parent matrix from the top of the model-view stack.
    visit(EngineContext::get()->getRenderer(), MatrixStack::get(MatrixStack::Mode::MODELVIEW), true);
}

void Node::visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated)
{
    // A hidden node skips its whole subtree and leaves every flag as it was.
    if (!_visible)
        return;

    // The early return above comes before the push, so every push here is matched by the pop at
    // the end.
    const bool dirty = updateModelViewTransform(parentTransform, parentTransformUpdated);
    pushModelViewTransform();

    if (_children.empty()) {
        draw(renderer, _modelViewTransform, dirty);
    } else {
        sortAllChildren();
        // A snapshot of the children; the parent check skips any child removed or moved by an
        // earlier child's visit.
        const VisitedChildren children(_children);
        size_t i = 0;
        for (; i < children.size(); ++i) {
            Node* child = children.at(i);
            // Children are sorted by z, so the first child with z of zero or more ends the group
            // drawn beneath the node.
            if (child->_localZOrder >= 0)
                break;
            if (child->_parent == this)
                child->visit(renderer, _modelViewTransform, dirty);
        }
        draw(renderer, _modelViewTransform, dirty);
        for (; i < children.size(); ++i) {
            Node* child = children.at(i);
            if (child->_parent == this)
                child->visit(renderer, _modelViewTransform, dirty);
        }
    }

    // Visited siblings of equal z tie from now on; only later arrivals keep an order stamp.
    _orderOfArrival = 0;
    popModelViewTransform();
}

bool Node::updateModelViewTransform(const Mat4& parentTransform, bool parentTransformUpdated)
{
    // A parent update forces a rebuild even when this node is unchanged, and the result is passed
    // down as the children's flag.
    const bool dirty = parentTransformUpdated || _transformUpdated;
    if (dirty)
        _modelViewTransform = transform(parentTransform);
    _transformUpdated = false;
    return dirty;
}

void Node::pushModelViewTransform() const
{
    // Code that still reads the matrix stack sees this node's model-view.
    MatrixStack::setMode(MatrixStack::Mode::MODELVIEW);
    MatrixStack::push();
    MatrixStack::load(_modelViewTransform);
}

void Node::popModelViewTransform()
{
    MatrixStack::setMode(MatrixStack::Mode::MODELVIEW);
    MatrixStack::pop();
}

Scene* Node::getScene()
{
    // Climbs the parent chain; a root node gives null.
    return _parent ? _parent->getScene() : nullptr;
}

Rect Node::getBoundingBox() const
{
    // The content box mapped to the parent: size 100 by 50, scale 2, anchor at zero and position
    // (10, 10) give the rect (10, 10, 200, 100).
    Rect rect(0, 0, _contentSize.width, _contentSize.height);
    return RectApplyAffineTransform(rect, getNodeToParentAffineTransform());
}

// ---- services ----

void Node::setEventDispatcher(EventDispatcher* dispatcher)
{
    // Listeners are removed from the old dispatcher, not moved to the new one; the new one is
    // retained before the old one is released.
    if (dispatcher == _eventDispatcher)
        return;
    _eventDispatcher->removeEventListenersForTarget(this);
    if (dispatcher)
        dispatcher->retain();
    _eventDispatcher->release();
    _eventDispatcher = dispatcher;
}

void Node::setActionManager(ActionManager* actionManager)
{
    if (actionManager == _actionManager)
        return;
    // Actions on the old manager are dropped, not carried over.
    _actionManager->removeAllActionsFromTarget(this);
    if (actionManager)
        actionManager->retain();
    _actionManager->release();
    _actionManager = actionManager;
}

void Node::setScheduler(Scheduler* scheduler)
{
    if (scheduler == _scheduler)
        return;
    // Timers on the old scheduler are dropped, not carried over.
    _scheduler->unscheduleAllForTarget(this);
    if (scheduler)
        scheduler->retain();
    _scheduler->release();
    _scheduler = scheduler;
}

void Node::update(float delta)
{
    // Components are stepped only when a container exists and holds some.
    if (_componentContainer && !_componentContainer->isEmpty())
        _componentContainer->visit(delta);
}

void Node::updateTransform()
{
    for (size_t i = 0; i < _children.size(); ++i)
        _children.at(i)->updateTransform();
}

// ---- transforms ----

const Mat4& Node::getNodeToParentTransform() const
{
    if (!_transformDirty)
        return _transform;

    // Position, anchor and scale build one matrix; rotation about X and Y, skew and the extra
    // transform are multiplied in after.
    float x = _position.x;
    float y = _position.y;
    const float z = _positionZ;
    const float ax = _anchorPointInPoints.x;
    const float ay = _anchorPointInPoints.y;
    const bool hasAnchor = ax != 0.0f || ay != 0.0f;

    // With the anchor ignored, adding it here cancels the anchor offset below, so the content's
    // corner lands on the position.
    if (_ignoreAnchorPointForPosition) {
        x += ax;
        y += ay;
    }

    float cx = 1.0f, sx = 0.0f, cy = 1.0f, sy = 0.0f;
    if (_rotationZ_X != 0.0f || _rotationZ_Y != 0.0f) {
        // Angles are negated, so positive degrees turn clockwise; the Y component drives the X
        // axis and the X component the Y axis.
        const float radiansX = -_rotationZ_X * kDegreesToRadians;
        const float radiansY = -_rotationZ_Y * kDegreesToRadians;
        cx = std::cos(radiansX);
        sx = std::sin(radiansX);
        cy = std::cos(radiansY);
        sy = std::sin(radiansY);
    }

    const bool needsSkewMatrix = _skewX != 0.0f || _skewY != 0.0f;

    // Without skew the anchor folds into the translation; with skew it is applied afterwards.
    if (!needsSkewMatrix && hasAnchor) {
        // Moves the origin so the anchor lands on the position: scale 2, no rotation, anchor (10,
        // 5) and position (100, 100) give a translation of (80, 90), and 2 times (10, 5) plus that
        // is (100, 100).
        x += -cy * ax * _scaleX + sx * ay * _scaleY;
        y += -sy * ax * _scaleX - cx * ay * _scaleY;
    }

    Mat4 m(0.0f);
    float* e = glm::value_ptr(m);
    // Column-major storage: entries 0 and 1 are the X axis, 4 and 5 the Y axis, 10 the Z scale, 12
    // to 14 the translation.
    e[0] = cy * _scaleX;
    e[1] = sy * _scaleX;
    e[4] = -sx * _scaleY;
    e[5] = cx * _scaleY;
    e[10] = _scaleZ;
    e[12] = x;
    e[13] = y;
    e[14] = z;
    e[15] = 1.0f;

    if (_rotationY != 0.0f)
        m = m * glm::rotate(Mat4(1.0f), glm::radians(_rotationY), glm::vec3(0.0f, 1.0f, 0.0f));
    if (_rotationX != 0.0f)
        m = m * glm::rotate(Mat4(1.0f), glm::radians(_rotationX), glm::vec3(1.0f, 0.0f, 0.0f));

    if (needsSkewMatrix) {
        Mat4 skew(1.0f);
        float* s = glm::value_ptr(skew);
        s[1] = std::tan(glm::radians(_skewY));
        s[4] = std::tan(glm::radians(_skewX));
        m = m * skew;
        // The anchor offset is taken through the combined matrix, skew included, so the anchor
        // still lands on the position.
        if (hasAnchor) {
            e = glm::value_ptr(m);
            e[12] += -(e[0] * ax) - e[4] * ay;
            e[13] += -(e[1] * ax) - e[5] * ay;
        }
    }

    if (_useAdditionalTransform)
        m = m * _additionalTransform;

    _transform = m;
    _transformDirty = false;
    return _transform;
}

AffineTransform Node::getNodeToParentAffineTransform() const
{
    AffineTransform result;
    GLToCGAffine(glm::value_ptr(getNodeToParentTransform()), &result);
    return result;
}

// The matrix is stored as given and marked updated; the next visit passes it down to the children.
void Node::setNodeToParentTransform(const Mat4& transform)
{
    _transform = transform;
    _transformDirty = false;
    _transformUpdated = true;
}

const Mat4& Node::getParentToNodeTransform() const
{
    if (_inverseDirty) {
        // Built from the current local matrix, never from a stale one.
        _inverse = glm::inverse(getNodeToParentTransform());
        _inverseDirty = false;
    }
    return _inverse;
}

AffineTransform Node::getParentToNodeAffineTransform() const
{
    AffineTransform result;
    GLToCGAffine(glm::value_ptr(getParentToNodeTransform()), &result);
    return result;
}

Mat4 Node::getNodeToWorldTransform() const
{
    // Each ancestor's local matrix is multiplied on the left, up to the root.
    Mat4 t = getNodeToParentTransform();
    for (const Node* p = _parent; p; p = p->getParent())
        t = p->getNodeToParentTransform() * t;
    return t;
}

AffineTransform Node::getNodeToWorldAffineTransform() const
{
    AffineTransform t = getNodeToParentAffineTransform();
    for (const Node* p = _parent; p; p = p->getParent())
        t = AffineTransformConcat(t, p->getNodeToParentAffineTransform());
    return t;
}

Mat4 Node::getWorldToNodeTransform() const
{
    return glm::inverse(getNodeToWorldTransform());
}

AffineTransform Node::getWorldToNodeAffineTransform() const
{
    return AffineTransformInvert(getNodeToWorldAffineTransform());
}

Point Node::convertToWorldSpace(const Point& nodePoint) const
{
    // The point is taken at z zero with w one, so translation applies.
    const glm::vec4 v = getNodeToWorldTransform() * glm::vec4(nodePoint.x, nodePoint.y, 0.0f, 1.0f);
    return Point(v.x, v.y);
}

Point Node::convertToNodeSpace(const Point& worldPoint) const
{
    const glm::vec4 v = getWorldToNodeTransform() * glm::vec4(worldPoint.x, worldPoint.y, 0.0f, 1.0f);
    return Point(v.x, v.y);
}

Point Node::convertTouchToNodeSpace(Touch* touch) const
{
    return convertToNodeSpace(touch->getLocation());
}

Mat4 Node::transform(const Mat4& parentTransform)
{
    return parentTransform * getNodeToParentTransform();
}

// ---- components ----

bool Node::addComponent(Component* component)
{
    // The container is created on the first add; removal before any add returns false.
    if (!_componentContainer)
        _componentContainer = new ComponentContainer(this);
    return _componentContainer->add(component);
}

bool Node::removeComponent(const std::string& name)
{
    return _componentContainer ? _componentContainer->remove(name) : false;
}

void Node::removeAllComponents()
{
    if (_componentContainer)
        _componentContainer->removeAll();
}

// ---- opacity and colour ----

void Node::setOpacity(uint8_t opacity)
{
    // Displayed opacity is set here and then at once recomputed from the parent by the cascade
    // update.
    _displayedOpacity = _realOpacity = opacity;
    updateCascadeOpacity();
}

void Node::updateDisplayedOpacity(uint8_t parentOpacity)
{
    // Real 128 under a parent showing 128 displays 64; children get this value only when cascading
    // is on.
    _displayedOpacity = scaledChannel(_realOpacity, parentOpacity);
    updateColor();
    if (_cascadeOpacityEnabled) {
        for (size_t i = 0; i < _children.size(); ++i)
            _children.at(i)->updateDisplayedOpacity(_displayedOpacity);
    }
}

void Node::setCascadeOpacityEnabled(bool enabled)
{
    if (_cascadeOpacityEnabled == enabled)
        return;
    _cascadeOpacityEnabled = enabled;
    if (enabled)
        updateCascadeOpacity();
    else
        disableCascadeOpacity();
}

void Node::updateCascadeOpacity()
{
    // A parent that does not cascade counts as fully opaque, so the node shows its own opacity
    // unchanged.
    uint8_t parentOpacity = 255;
    if (_parent && _parent->isCascadeOpacityEnabled())
        parentOpacity = _parent->getDisplayedOpacity();
    updateDisplayedOpacity(parentOpacity);
}

void Node::disableCascadeOpacity()
{
    _displayedOpacity = _realOpacity;
    updateColor();
    // Children are recomputed as if under a fully opaque parent, so they show their own opacity.
    for (size_t i = 0; i < _children.size(); ++i)
        _children.at(i)->updateDisplayedOpacity(255);
}

void Node::setColor(const Color3B& color)
{
    _displayedColor = _realColor = color;
    updateCascadeColor();
}

void Node::updateDisplayedColor(const Color3B& parentColor)
{
    _displayedColor.r = scaledChannel(_realColor.r, parentColor.r);
    _displayedColor.g = scaledChannel(_realColor.g, parentColor.g);
    _displayedColor.b = scaledChannel(_realColor.b, parentColor.b);
    updateColor();
    if (_cascadeColorEnabled) {
        for (size_t i = 0; i < _children.size(); ++i)
            _children.at(i)->updateDisplayedColor(_displayedColor);
    }
}

void Node::setCascadeColorEnabled(bool enabled)
{
    if (_cascadeColorEnabled == enabled)
        return;
    _cascadeColorEnabled = enabled;
    if (enabled)
        updateCascadeColor();
    else
        disableCascadeColor();
}

void Node::updateCascadeColor()
{
    // A parent that does not cascade counts as white, so the node shows its own colour unchanged.
    Color3B parentColor = Color3B::WHITE;
    if (_parent && _parent->isCascadeColorEnabled())
        parentColor = _parent->getDisplayedColor();
    updateDisplayedColor(parentColor);
}

void Node::disableCascadeColor()
{
    // Children are recomputed as if under a white parent, so they show their own colours.
    for (size_t i = 0; i < _children.size(); ++i)
        _children.at(i)->updateDisplayedColor(Color3B::WHITE);
}

} // namespace engine
