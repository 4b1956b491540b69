/*
 * Runs one scene's simulation and links the library's collision callbacks to the scene's event
 * dispatcher. A contact is built in `collisionBegin` and stored as the arbiter's user data, so
 * pre-solve, post-solve and separate reuse it; `collisionSeparate` releases it. Body and shape
 * membership changes go through the `...OrDelay` functions and `runWhenUnlocked`, which act at
 * once or queue while the space is locked. `update` flushes those queues, steps the space, flushes
 * again, then writes every body back.
 */
#include "engine/physics/PhysicsWorld.h"

#include <cmath>
#include <new>

#include "engine/2d/Scene.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/physics/ChipmunkAdaptor.h"
#include "engine/physics/PhysicsBodyInfo.h"
#include "engine/physics/PhysicsContact.h"
#include "engine/physics/PhysicsShape.h"
#include "engine/physics/PhysicsShapeInfo.h"
#include "engine/physics/PhysicsWorldInfo.h"

namespace engine {

namespace {

// A pair whose library shapes have no registered info, or whose contact cannot be built, returns
// false. It carries no user data, so the later callbacks skip it.
cpBool collisionBegin(cpArbiter* arbiter, cpSpace* space, cpDataPointer data)
{
    CP_ARBITER_GET_SHAPES(arbiter, a, b);
    PhysicsShapeInfo* infoA = PhysicsShapeInfo::find(a);
    PhysicsShapeInfo* infoB = PhysicsShapeInfo::find(b);
    if (!infoA || !infoB)
        return cpFalse;
    PhysicsContact* contact = PhysicsContact::construct(infoA->getShape(), infoB->getShape());
    if (!contact)
        return cpFalse;
    // Attached before dispatch, so the later callbacks for this pair find the same contact until
    // `collisionSeparate` releases it.
    cpArbiterSetUserData(arbiter, contact);
    contact->setContactInfo(arbiter);
    return static_cast<PhysicsWorld*>(data)->collisionBeginCallback(*contact);
}

cpBool collisionPreSolve(cpArbiter* arbiter, cpSpace* space, cpDataPointer data)
{
    auto* contact = static_cast<PhysicsContact*>(cpArbiterGetUserData(arbiter));
    // No contact means the pair was not registered, and the library handles it normally.
    if (!contact)
        return cpTrue;
    return static_cast<PhysicsWorld*>(data)->collisionPreSolveCallback(*contact);
}

void collisionPostSolve(cpArbiter* arbiter, cpSpace* space, cpDataPointer data)
{
    auto* contact = static_cast<PhysicsContact*>(cpArbiterGetUserData(arbiter));
    if (contact)
        static_cast<PhysicsWorld*>(data)->collisionPostSolveCallback(*contact);
}

// A pair that ends because a shape left the space goes unreported when the world is being
// torn down, when a shape has already left its body, or when a body's node is being
// destroyed: the listeners would be handed things that are going away.
bool isQuietSeparation(cpArbiter* arbiter, const PhysicsWorld& world, const PhysicsContact& contact)
{
    // Only separations caused by a shape leaving the space can be quiet; ordinary separations are
    // always passed on.
    if (!cpArbiterIsRemoval(arbiter))
        return false;
    if (world.isTearingDown())
        return true;
    PhysicsBody* bodyA = contact.getShapeA()->getBody();
    PhysicsBody* bodyB = contact.getShapeB()->getBody();
    return !bodyA || !bodyB || bodyA->isQuietRemoval() || bodyB->isQuietRemoval();
}

void collisionSeparate(cpArbiter* arbiter, cpSpace* space, cpDataPointer data)
{
    auto* contact = static_cast<PhysicsContact*>(cpArbiterGetUserData(arbiter));
    if (!contact)
        return;
    // Cleared before the release, so the arbiter never keeps a pointer to a freed contact. The
    // release comes after dispatch, so listeners get a live contact.
    cpArbiterSetUserData(arbiter, nullptr);
    auto* world = static_cast<PhysicsWorld*>(data);
    if (!isQuietSeparation(arbiter, *world, *contact))
        world->collisionSeparateCallback(*contact);
    contact->release();
}

void dispatchContact(PhysicsWorld& world, PhysicsContact& contact, PhysicsContact::EventCode code)
{
    contact.setEventCode(code);
    // The world is set before each dispatch, so listeners can reach it from the contact.
    contact.setWorld(&world);
    world.getScene().getEventDispatcher()->dispatchEvent(&contact);
}

} // namespace

PhysicsWorld::PhysicsWorld() = default;

PhysicsWorld* PhysicsWorld::construct(Scene& scene)
{
    auto* world = new (std::nothrow) PhysicsWorld();
    // On a failed `init` the half-built world is deleted. Its destructor skips the body teardown
    // because `_info` is still null.
    if (world && world->init(scene))
        return world;
    delete world;
    return nullptr;
}

bool PhysicsWorld::init(Scene& scene)
{
    _info = PhysicsWorldInfo::create();
    if (!_info)
        return false;
    _scene = &scene;
    _info->setGravity(_gravity);
    // The handler gets `this` as its data pointer. Each static callback above casts that pointer
    // back to this world.
    cpSpaceSetUserData(_info->getSpace(), this);
    chipmunk::setDefaultCollisionHandler(_info->getSpace(), collisionBegin, collisionPreSolve, collisionPostSolve,
                                         collisionSeparate, this);
    return true;
}

PhysicsWorld::~PhysicsWorld()
{
    // Set first, so every separation that the removals below cause goes unreported.
    _tearingDown = true;
    if (_info) {
        // Pending shape changes run before the bodies go, so none is left queued against a freed
        // space.
        runDeferredChanges();
        removeAllBodies();
        // Bodies waiting to join never will; those waiting to leave must go before the space.
        _delayAddBodies.clear();
        updateBodies();
    }
    _delayRemoveBodies.clear();
    // Freeing the space is the last step, after every body has been taken out of it.
    delete _info;
}

// ---- gravity, rate ----

void PhysicsWorld::setGravity(const Point& gravity)
{
    // Bodies with gravity disabled leave it out of their velocity update, whatever it is.
    if (!chipmunk::isFinite(gravity))
        return;
    _gravity = gravity;
    _info->setGravity(gravity);
}

void PhysicsWorld::setUpdateRate(int rate)
{
    // Zero or negative rates are dropped, so the counter in `update` always compares against at
    // least 1.
    if (rate >= 1)
        _updateRate = rate;
}

PhysicsBody* PhysicsWorld::getBody(int tag) const
{
    // A linear search; with duplicate tags, the first body in `_bodies` wins.
    for (PhysicsBody* body : _bodies) {
        if (body->getTag() == tag)
            return body;
    }
    return nullptr;
}

// ---- membership ----

void PhysicsWorld::addBody(PhysicsBody* body)
{
    if (!body || body->getWorld() == this)
        return;
    // The retain keeps the body alive while `removeFromWorld` detaches it from its old world.
    body->retain();
    if (body->getWorld())
        body->removeFromWorld();
    // Cleared so that separations of this body are reported again in its new world.
    body->setQuietRemoval(false);
    addBodyOrDelay(body);
    _bodies.pushBack(body);
    body->setWorld(this);
    body->release();
}

void PhysicsWorld::removeBody(PhysicsBody* body)
{
    if (!body || body->getWorld() != this)
        return;
    // The retain and release keep the body alive across `eraseObject` and `setWorld`.
    body->retain();
    removeBodyOrDelay(body);
    _bodies.eraseObject(body);
    body->setWorld(nullptr);
    body->release();
}

void PhysicsWorld::removeBody(int tag)
{
    if (PhysicsBody* body = getBody(tag))
        removeBody(body);
}

void PhysicsWorld::removeAllBodies()
{
    // Walks a copy, because contacts reported during removal can reach listeners that change
    // `_bodies`.
    Vector<PhysicsBody*> bodies = _bodies;
    for (PhysicsBody* body : bodies) {
        removeBodyOrDelay(body);
        body->setWorld(nullptr);
    }
    _bodies.clear();
}

void PhysicsWorld::addBodyOrDelay(PhysicsBody* body)
{
    // A body queued to leave during this step is still in the space. Dropping the removal is
    // enough, so a body removed and re-added in one step ends unchanged.
    if (_delayRemoveBodies.contains(body)) {
        _delayRemoveBodies.eraseObject(body);
        return;
    }
    // Queued only once; `_delayDirty` makes `update` flush the queue after the step.
    if (_info->isLocked()) {
        if (!_delayAddBodies.contains(body)) {
            _delayAddBodies.pushBack(body);
            _delayDirty = true;
        }
    } else {
        doAddBody(body);
    }
}

void PhysicsWorld::removeBodyOrDelay(PhysicsBody* body)
{
    // The mirror case: a body never added to the space only has to leave the queue.
    if (_delayAddBodies.contains(body)) {
        _delayAddBodies.eraseObject(body);
        return;
    }
    if (_info->isLocked()) {
        if (!_delayRemoveBodies.contains(body)) {
            _delayRemoveBodies.pushBack(body);
            _delayDirty = true;
        }
    } else {
        doRemoveBody(body);
    }
}

void PhysicsWorld::doAddBody(PhysicsBody* body)
{
    // Disabled bodies stay out of the space while still counted as members in `_bodies`.
    if (!body->isEnabled())
        return;
    // Static bodies join the space too (as kinematic library bodies): the library keeps no
    // shapes on bodies outside it.
    _info->addBody(body->getBodyInfo()->getBody());
    // Shapes join after their body, because `PhysicsWorldInfo::addShape` skips shapes whose body
    // is not in this space.
    for (PhysicsShape* shape : body->getShapes())
        addShape(shape);
}

void PhysicsWorld::doRemoveBody(PhysicsBody* body)
{
    // Shapes leave before their body, the reverse of `doAddBody`.
    for (PhysicsShape* shape : body->getShapes())
        removeShape(shape);
    _info->removeBody(body->getBodyInfo()->getBody());
}

void PhysicsWorld::addShape(PhysicsShape* shape)
{
    if (!shape)
        return;
    // The shape is retained until the deferred addition runs.
    runWhenUnlocked(shape, [this, shape] { _info->addShape(shape->getShapeInfo()); });
}

void PhysicsWorld::removeShape(PhysicsShape* shape)
{
    if (!shape)
        return;
    runWhenUnlocked(shape, [this, shape] { _info->removeShape(shape->getShapeInfo()); });
}

void PhysicsWorld::updateBodies()
{
    // A locked space keeps both queues for the next flush.
    if (_info->isLocked())
        return;
    // Copies: adding or removing may report contacts whose listeners ask for more changes.
    Vector<PhysicsBody*> additions = std::move(_delayAddBodies);
    Vector<PhysicsBody*> removals = std::move(_delayRemoveBodies);
    // Additions run before removals.
    for (PhysicsBody* body : additions)
        doAddBody(body);
    for (PhysicsBody* body : removals)
        doRemoveBody(body);
}

void PhysicsWorld::runWhenUnlocked(Ref* keepAlive, std::function<void()> change)
{
    if (!_info->isLocked()) {
        // When unlocked, the change runs at once and nothing is queued.
        change();
        return;
    }
    if (keepAlive)
        keepAlive->retain();
    _deferredChanges.emplace_back(keepAlive, std::move(change));
    _delayDirty = true;
}

void PhysicsWorld::runDeferredChanges()
{
    // Shape changes first: a body leaving the space must not leave a shape of its own behind.
    while (!_deferredChanges.empty() && !_info->isLocked()) {
        auto changes = std::move(_deferredChanges);
        // Leaves the moved-from list empty before the changes run and add to it again.
        _deferredChanges.clear();
        for (auto& change : changes) {
            change.second();
            if (change.first)
                change.first->release();
        }
    }
}

// ---- stepping ----

void PhysicsWorld::update(float delta)
{
    // Changes asked for between frames take effect before this frame's step.
    if (_delayDirty) {
        runDeferredChanges();
        updateBodies();
        _delayDirty = !_delayAddBodies.empty() || !_delayRemoveBodies.empty() || !_deferredChanges.empty();
    }

    // Time adds up over skipped frames. For example, with rate 3 and deltas of 1/60, the third
    // call steps once with dt = speed × 0.05.
    _updateTime += delta;
    if (++_updateRateCount < _updateRate)
        return;

    const float dt = _speed * _updateTime;
    // A zero, negative or non-finite dt skips the step. The bodies are still written back and the
    // counters still reset.
    if (dt > 0.0f && std::isfinite(dt))
        cpSpaceStep(_info->getSpace(), dt);

    // What the contact callbacks changed takes effect as soon as the step is over.
    if (_delayDirty) {
        runDeferredChanges();
        updateBodies();
        _delayDirty = !_delayAddBodies.empty() || !_delayRemoveBodies.empty() || !_deferredChanges.empty();
    }

    // Writing back may move nodes whose bodies leave: walk a copy.
    Vector<PhysicsBody*> bodies = _bodies;
    for (PhysicsBody* body : bodies)
        body->update(dt);

    // Reset only on a stepping frame, so the next step covers the frames since this one.
    _updateRateCount = 0;
    _updateTime = 0.0f;
}

void PhysicsWorld::debugDraw()
{
}

// ---- contacts ----

bool PhysicsWorld::collisionBeginCallback(PhysicsContact& contact)
{
    PhysicsShape* a = contact.getShapeA();
    PhysicsShape* b = contact.getShapeB();

    // A notification needs each shape's category to match the other's contact-test mask. With the
    // default contact-test mask of 0, nothing is reported.
    if ((a->getCategoryBitmask() & b->getContactTestBitmask()) == 0
        || (a->getContactTestBitmask() & b->getCategoryBitmask()) == 0)
        contact.setNotificationEnable(false);

    bool collide;
    // Within one non-zero group, a positive group always collides and a negative one never does,
    // whatever the masks say.
    if (a->getGroup() != 0 && a->getGroup() == b->getGroup())
        collide = a->getGroup() > 0;
    else
        collide = (a->getCategoryBitmask() & b->getCollisionBitmask()) != 0
            && (b->getCategoryBitmask() & a->getCollisionBitmask()) != 0;

    if (contact.isNotificationEnabled())
        dispatchContact(*this, contact, PhysicsContact::EventCode::BEGIN);

    // The begin event still goes out for a pair that will not collide. When the masks allow the
    // collision, the answer is whatever `resetResult` gives after the listeners ran.
    return collide ? contact.resetResult() : false;
}

bool PhysicsWorld::collisionPreSolveCallback(PhysicsContact& contact)
{
    // Without notifications, the pair is always solved.
    if (!contact.isNotificationEnabled())
        return true;
    dispatchContact(*this, contact, PhysicsContact::EventCode::PRESOLVE);
    return contact.resetResult();
}

void PhysicsWorld::collisionPostSolveCallback(PhysicsContact& contact)
{
    if (contact.isNotificationEnabled())
        dispatchContact(*this, contact, PhysicsContact::EventCode::POSTSOLVE);
}

void PhysicsWorld::collisionSeparateCallback(PhysicsContact& contact)
{
    if (contact.isNotificationEnabled())
        dispatchContact(*this, contact, PhysicsContact::EventCode::SEPARATE);
}

} // namespace engine
