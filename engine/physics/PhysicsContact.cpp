/*
 * Implements the contact event for a pair of shapes, plus thin handles on a library arbiter for
 * pre-solve and post-solve listeners. A contact owns two snapshots of contact data and rotates
 * them each time generateContactData reads points from the arbiter. The handles only forward to
 * the arbiter they wrap.
 */
#include "engine/physics/PhysicsContact.h"

#include <new>

#include "engine/physics/ChipmunkAdaptor.h"

namespace engine {

const char* const PhysicsContact::EVENT_NAME = "PhysicsContactEvent";

PhysicsContact::PhysicsContact()
    : EventCustom(EVENT_NAME)
{
}

PhysicsContact::~PhysicsContact()
{
    // The contact owns both snapshots; either may still be null.
    delete _contactData;
    delete _preContactData;
}

PhysicsContact* PhysicsContact::construct(PhysicsShape* a, PhysicsShape* b)
{
    if (!a || !b)
        return nullptr;
    auto* contact = new (std::nothrow) PhysicsContact();
    if (!contact)
        return nullptr;
    contact->_shapeA = a;
    contact->_shapeB = b;
    return contact;
}

bool PhysicsContact::resetResult()
{
    // Returns the result set during dispatch and resets it to true for the next stage.
    const bool result = _result;
    _result = true;
    return result;
}

void PhysicsContact::generateContactData()
{
    if (!_contactInfo)
        return;
    // Drops the oldest snapshot, keeps the current one as the previous, and reads fresh points,
    // capped at POINT_MAX.
    delete _preContactData;
    _preContactData = _contactData;
    _contactData = new PhysicsContactData();
    _contactData->count =
        chipmunk::contactPoints(_contactInfo, _contactData->points, PhysicsContactData::POINT_MAX, &_contactData->normal);
}

// ---- handles ----

float PhysicsContactPreSolve::getRestitution() const
{
    return static_cast<float>(cpArbiterGetRestitution(_arbiter));
}

float PhysicsContactPreSolve::getFriction() const
{
    return static_cast<float>(cpArbiterGetFriction(_arbiter));
}

Point PhysicsContactPreSolve::getSurfaceVelocity() const
{
    return chipmunk::toPoint(cpArbiterGetSurfaceVelocity(_arbiter));
}

void PhysicsContactPreSolve::setRestitution(float restitution)
{
    cpArbiterSetRestitution(_arbiter, restitution);
}

void PhysicsContactPreSolve::setFriction(float friction)
{
    cpArbiterSetFriction(_arbiter, friction);
}

void PhysicsContactPreSolve::setSurfaceVelocity(const Point& velocity)
{
    cpArbiterSetSurfaceVelocity(_arbiter, chipmunk::toVect(velocity));
}

float PhysicsContactPostSolve::getRestitution() const
{
    return static_cast<float>(cpArbiterGetRestitution(_arbiter));
}

float PhysicsContactPostSolve::getFriction() const
{
    return static_cast<float>(cpArbiterGetFriction(_arbiter));
}

Point PhysicsContactPostSolve::getSurfaceVelocity() const
{
    return chipmunk::toPoint(cpArbiterGetSurfaceVelocity(_arbiter));
}

} // namespace engine
