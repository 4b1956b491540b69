/*
 * Builds rigid bodies around a first shape and keeps each body's summed area, mass and moment, and
 * its forces, velocities and placement, in step with the Chipmunk body held by its
 * PhysicsBodyInfo. Shapes join through addShape and leave through removeShape, and each adjusts
 * the totals through addMass and addMoment. Both of those end in updateLibraryMass, which pushes
 * type, mass and moment to the library. Forces go into the motion record that the installed
 * velocity update reads, not into the library body. After each world step, update copies the
 * simulated position and rotation to the node, and reset flags stop the node from echoing them
 * back.
 */
#include "engine/physics/PhysicsBody.h"

#include <cmath>
#include <new>

#include "engine/2d/Node.h"
#include "engine/base/AutoreleaseCreate.h"
#include "engine/physics/ChipmunkAdaptor.h"
#include "engine/physics/PhysicsBodyInfo.h"
#include "engine/physics/PhysicsShapeInfo.h"
#include "engine/physics/PhysicsWorld.h"

namespace engine {

namespace {

// Fallback mass, used by init and whenever addMass would bring the total to zero or below;
// _massDefault marks it so the first real mass replaces it instead of adding to it.
const float kDefaultMass = 1.0f;
// Fallback moment, handled by addMoment the same way kDefaultMass is handled by addMass.
const float kDefaultMoment = 200.0f;

// Builds a body around a first shape; `makeShape` returns null when the shape is refused.
template <typename MakeShape>
PhysicsBody* createWithShape(PhysicsBody* body, bool initialised, MakeShape makeShape)
{
    // A failed allocation and a failed init both end here; deleting null does nothing, so one
    // branch covers both.
    if (!body || !initialised) {
        delete body;
        return nullptr;
    }
    PhysicsShape* shape = makeShape();
    // A refused shape frees the body too, so a caller only ever gets back a body that already
    // holds its first shape.
    if (!shape) {
        delete body;
        return nullptr;
    }
    // With its default argument, addShape adds the shape's mass and moment, which replace the
    // defaults set by init.
    body->addShape(shape);
    body->autorelease();
    return body;
}

} // namespace

PhysicsBody::PhysicsBody() = default;

// Shapes are removed from the back without reducing mass, since the totals end with the body.
PhysicsBody::~PhysicsBody()
{
    // Shapes kept elsewhere must not point at a freed body.
    while (!_shapes.empty())
        removeShape(_shapes.back(), false);
    // Frees the library body through PhysicsBodyInfo's destructor, which first takes it out of an
    // unlocked space.
    delete _info;
}

// Must succeed before any other method is called, since almost all of them dereference _info.
bool PhysicsBody::init()
{
    _info = PhysicsBodyInfo::create(kDefaultMass, kDefaultMoment);
    return _info != nullptr;
}

PhysicsBody* PhysicsBody::createCircle(float radius, const PhysicsMaterial& material, const Point& offset)
{
    auto* body = new (std::nothrow) PhysicsBody();
    // init is evaluated only for a non-null body, and the lambda puts off making the shape until
    // the body is known to be good.
    return createWithShape(body, body && body->init(),
                           [&] { return PhysicsShapeCircle::create(radius, material, offset); });
}

PhysicsBody* PhysicsBody::createBox(const Size& size, const PhysicsMaterial& material, const Point& offset)
{
    auto* body = new (std::nothrow) PhysicsBody();
    return createWithShape(body, body && body->init(), [&] { return PhysicsShapeBox::create(size, material, offset); });
}

PhysicsBody* PhysicsBody::createEdgeBox(const Size& size, const PhysicsMaterial& material, float border,
                                        const Point& offset)
{
    auto* body = new (std::nothrow) PhysicsBody();
    PhysicsBody* created = createWithShape(body, body && body->init(), [&] {
        return PhysicsShapeEdgeBox::create(size, material, border, offset);
    });
    // Edge shapes carry infinite mass and moment, so the body is made static; the explicit
    // updateLibraryMass call is needed because setting _dynamic alone does not reach the library.
    if (created) {
        created->_dynamic = false;
        created->updateLibraryMass();
    }
    return created;
}

PhysicsBody* PhysicsBody::createEdgeChain(const Point* points, int count, const PhysicsMaterial& material, float border)
{
    auto* body = new (std::nothrow) PhysicsBody();
    PhysicsBody* created = createWithShape(body, body && body->init(), [&] {
        return PhysicsShapeEdgeChain::create(points, count, material, border);
    });
    if (created) {
        created->_dynamic = false;
        created->updateLibraryMass();
    }
    return created;
}

// ---- shapes ----

PhysicsShape* PhysicsBody::addShape(PhysicsShape* shape, bool addMassAndMoment)
{
    // A null shape yields null, and a shape already held is returned unchanged, so its mass is
    // never counted twice.
    if (!shape)
        return nullptr;
    if (_shapes.contains(shape))
        return shape;

    // Taking the shape from another body drops that body's reference to it.
    shape->retain();
    // Besides recording the owner, this moves the shape's library shapes onto this body's library
    // body.
    shape->setBody(this);
    if (addMassAndMoment) {
        // The area is added before the mass, so addMass computes density from the new total.
        // Example: a circle of radius 10 with density 0.1 adds area of about 314.16 and mass of
        // about 31.4; on a fresh body the default mass of 1 is dropped first, giving a mass of
        // about 31.4, not 32.4.
        _area += shape->getArea();
        addMass(shape->getMass());
        addMoment(shape->getMoment());
    }
    // A body outside a world keeps the shape only in _shapes.
    if (_world)
        _world->addShape(shape);
    _shapes.pushBack(shape);
    // Balances the retain taken above.
    shape->release();
    return shape;
}

void PhysicsBody::removeShape(PhysicsShape* shape, bool reduceMassAndMoment)
{
    // Null shapes and shapes this body does not hold are ignored.
    if (!shape || !_shapes.contains(shape))
        return;

    // Keeps the shape alive while it is erased from _shapes and detached.
    shape->retain();
    // Out of the list first, so the shape's own `setBody(nullptr)` below finds nothing to remove.
    _shapes.eraseObject(shape);
    if (reduceMassAndMoment) {
        // An infinite shape mass subtracted here arrives as -PHYSICS_INFINITY, which addMass
        // ignores, so the body's mass stays infinite.
        _area -= shape->getArea();
        addMass(-shape->getMass());
        addMoment(-shape->getMoment());
    }
    if (_world)
        _world->removeShape(shape);
    // Detaches only a shape that still names this body as its owner.
    if (shape->getBody() == this)
        shape->setBody(nullptr);
    shape->release();
}

PhysicsShape* PhysicsBody::getShape(int tag) const
{
    // Linear search; with duplicate tags, the earliest added shape wins.
    for (PhysicsShape* shape : _shapes) {
        if (shape->getTag() == tag)
            return shape;
    }
    return nullptr;
}

// ---- mass and moment ----

void PhysicsBody::addMass(float mass)
{
    // Subtracting an infinite mass is ignored, so an infinite mass is never cancelled back to a
    // finite one.
    if (mass == -PHYSICS_INFINITY)
        return;
    if (mass == PHYSICS_INFINITY) {
        _mass = PHYSICS_INFINITY;
        _massDefault = false;
        _density = PHYSICS_INFINITY;
    } else {
        // The first finite mass replaces the default instead of adding to it.
        if (_massDefault) {
            _mass = 0.0f;
            _massDefault = false;
        }
        // A total at or below zero restores the default. Example: a mass of 5 plus -7 gives -2, so
        // the mass becomes 1 and is marked default again.
        if (_mass + mass > 0.0f) {
            _mass += mass;
        } else {
            _mass = kDefaultMass;
            _massDefault = true;
        }
        // An infinite mass stays infinite when finite amounts are added; the density is zero while
        // the body has no area.
        _density = _area > 0.0f ? _mass / _area : 0.0f;
    }
    updateLibraryMass();
}

void PhysicsBody::addMoment(float moment)
{
    if (moment == -PHYSICS_INFINITY)
        return;
    if (moment == PHYSICS_INFINITY) {
        _moment = PHYSICS_INFINITY;
        _momentDefault = false;
    } else if (_moment != PHYSICS_INFINITY) {
        if (_momentDefault) {
            _moment = 0.0f;
            _momentDefault = false;
        }
        // The same floor as in addMass: a total that is not positive falls back to kDefaultMoment.
        if (_moment + moment > 0.0f) {
            _moment += moment;
        } else {
            _moment = kDefaultMoment;
            _momentDefault = true;
        }
    }
    updateLibraryMass();
}

void PhysicsBody::updateLibraryMass()
{
    cpBody* body = _info->getBody();
    // A false result from applyMass leads to a retry after the step.
    if (chipmunk::applyMass(body, _dynamic, _mass, _moment, _rotationEnabled))
        return;
    // The type must change inside a step: the world does it once the step is over.
    if (cpSpace* space = cpBodyGetSpace(body)) {
        if (auto* world = static_cast<PhysicsWorld*>(cpSpaceGetUserData(space)))
            world->runWhenUnlocked(this, [this] { updateLibraryMass(); });
    }
}

// ---- state ----

void PhysicsBody::setDynamic(bool dynamic)
{
    if (dynamic == _dynamic)
        return;
    _dynamic = dynamic;
    updateLibraryMass();
    // A body made static is stopped and loses its stored forces, so switching it back to dynamic
    // starts it at rest.
    if (!dynamic) {
        cpBodySetVelocity(_info->getBody(), cpvzero);
        cpBodySetAngularVelocity(_info->getBody(), 0.0);
        resetForces();
    }
}

void PhysicsBody::setGravityEnable(bool enable)
{
    if (enable == _gravityEnabled)
        return;
    // The velocity update leaves gravity out for this body, so it needs no counter-force that
    // would have to follow every change of mass or gravity.
    _gravityEnabled = enable;
    // The flag lives in the motion record that the installed velocity update reads.
    _info->getMotion().gravityEnabled = enable;
}

void PhysicsBody::setEnable(bool enable)
{
    if (enable == _enabled)
        return;
    _enabled = enable;
    // Without a world, only the flag changes.
    if (!_world)
        return;
    if (enable)
        _world->addBodyOrDelay(this);
    else
        _world->removeBodyOrDelay(this);
}

void PhysicsBody::setContactTestBitmask(int bitmask)
{
    _contactTestBitmask = bitmask;
    // Copied to every current shape; shapes added later are not updated here.
    for (PhysicsShape* shape : _shapes)
        shape->setContactTestBitmask(bitmask);
}

void PhysicsBody::removeFromWorld()
{
    if (_world)
        _world->removeBody(this);
}

// ---- forces and velocities ----

void PhysicsBody::applyForce(const Point& force)
{
    applyForce(force, Point::ZERO);
}

void PhysicsBody::applyForce(const Point& force, const Point& offset)
{
    // Static and infinite-mass bodies take no force, and non-finite input is dropped before it can
    // reach the running sums.
    if (!_dynamic || _mass == PHYSICS_INFINITY || !chipmunk::isFinite(force) || !chipmunk::isFinite(offset))
        return;
    chipmunk::BodyMotion& motion = _info->getMotion();
    // Forces and torques accumulate, and the torque is offset cross force. Example: a force of
    // (0,10) at offset (2,0) adds a torque of 2*10 - 0*0 = 20.
    motion.force = cpvadd(motion.force, chipmunk::toVect(force));
    motion.torque += cpvcross(chipmunk::toVect(offset), chipmunk::toVect(force));
    // Wakes a sleeping body so the stored force takes effect.
    cpBodyActivate(_info->getBody());
}

void PhysicsBody::resetForces()
{
    chipmunk::BodyMotion& motion = _info->getMotion();
    motion.force = cpvzero;
    motion.torque = 0.0;
}

void PhysicsBody::applyImpulse(const Point& impulse)
{
    applyImpulse(impulse, Point::ZERO);
}

void PhysicsBody::applyImpulse(const Point& impulse, const Point& offset)
{
    if (!chipmunk::isFinite(impulse) || !chipmunk::isFinite(offset))
        return;
    cpBody* body = _info->getBody();
    // The offset is taken from the body's position along the world axes and turned into a world
    // point for the library.
    cpBodyApplyImpulseAtWorldPoint(body, chipmunk::toVect(impulse), cpvadd(cpBodyGetPosition(body), chipmunk::toVect(offset)));
}

void PhysicsBody::applyTorque(float torque)
{
    if (!std::isfinite(torque))
        return;
    cpBodyActivate(_info->getBody());
    // Replaces the stored torque instead of adding to it, unlike applyForce.
    _info->getMotion().torque = torque;
}

void PhysicsBody::setVelocity(const Point& velocity)
{
    // Ignored for static bodies.
    if (!_dynamic || !chipmunk::isFinite(velocity))
        return;
    cpBodyActivate(_info->getBody());
    cpBodySetVelocity(_info->getBody(), chipmunk::toVect(velocity));
}

Point PhysicsBody::getVelocity()
{
    return chipmunk::toPoint(cpBodyGetVelocity(_info->getBody()));
}

void PhysicsBody::setAngularVelocity(float velocity)
{
    if (!_dynamic || !std::isfinite(velocity))
        return;
    cpBodySetAngularVelocity(_info->getBody(), velocity);
}

Point PhysicsBody::getVelocityAtLocalPoint(const Point& point)
{
    return chipmunk::toPoint(cpBodyGetVelocityAtLocalPoint(_info->getBody(), chipmunk::toVect(point)));
}

Point PhysicsBody::getVelocityAtWorldPoint(const Point& point)
{
    return chipmunk::toPoint(cpBodyGetVelocityAtWorldPoint(_info->getBody(), chipmunk::toVect(point)));
}

float PhysicsBody::getAngularVelocity()
{
    return static_cast<float>(cpBodyGetAngularVelocity(_info->getBody()));
}

void PhysicsBody::setVelocityLimit(float limit)
{
    // NaN and negative limits are rejected; infinity is accepted.
    if (std::isnan(limit) || limit < 0.0f)
        return;
    _info->getMotion().velocityLimit = limit;
}

float PhysicsBody::getVelocityLimit()
{
    return static_cast<float>(_info->getMotion().velocityLimit);
}

void PhysicsBody::setAngularVelocityLimit(float limit)
{
    if (std::isnan(limit) || limit < 0.0f)
        return;
    _info->getMotion().angularVelocityLimit = limit;
}

float PhysicsBody::getAngularVelocityLimit()
{
    return static_cast<float>(_info->getMotion().angularVelocityLimit);
}

// ---- placement ----

void PhysicsBody::setPosition(const Point& position)
{
    // Does nothing during update, because of the reset flag; non-finite positions are dropped.
    if (!_positionResetTag && chipmunk::isFinite(position))
        cpBodySetPosition(_info->getBody(), chipmunk::toVect(position));
}

void PhysicsBody::setRotation(float rotation)
{
    if (!_rotationResetTag && std::isfinite(rotation))
        cpBodySetAngle(_info->getBody(), rotation * -0.017453292519943295);
}

Point PhysicsBody::getPosition() const
{
    return chipmunk::toPoint(cpBodyGetPosition(_info->getBody()));
}

float PhysicsBody::getRotation() const
{
    // The inverse of setRotation: an angle of 1.5708 radians reads back as about -90 degrees.
    return static_cast<float>(cpBodyGetAngle(_info->getBody()) * -57.29577951308232);
}

void PhysicsBody::update(float delta)
{
    // A body without a node has nowhere to write.
    if (!_node)
        return;
    Point position = getPosition();
    // The library position is in world space, but a node with a parent needs it in the parent's
    // space.
    if (Node* parent = _node->getParent())
        position = parent->convertToNodeSpace(position);

    // The node forwards what it is given back to this body; the flags make the body ignore it.
    _positionResetTag = true;
    _rotationResetTag = true;
    _node->setPosition(position);
    _node->setRotation(getRotation());
    // Cleared only after both setters have run, so later moves of the node reach the body again.
    _positionResetTag = false;
    _rotationResetTag = false;
}

} // namespace engine
