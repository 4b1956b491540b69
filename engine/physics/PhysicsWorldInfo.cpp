/*
 * Owns the library space and adds or removes bodies and shapes, skipping those already in place.
 * `addShape` and `removeShape` also call the shape info's `applyBody`. This lets a shape's body
 * change, held back while the shape was in a space, take effect while it is outside.
 */
#include "engine/physics/PhysicsWorldInfo.h"

#include <new>

#include "engine/physics/ChipmunkAdaptor.h"
#include "engine/physics/PhysicsShapeInfo.h"

namespace engine {

PhysicsWorldInfo* PhysicsWorldInfo::create()
{
    cpSpace* space = chipmunk::newSpace();
    if (!space)
        return nullptr;
    auto* info = new (std::nothrow) PhysicsWorldInfo();
    if (!info) {
        // The space is freed here because no info took ownership of it.
        cpSpaceFree(space);
        return nullptr;
    }
    info->_space = space;
    return info;
}

PhysicsWorldInfo::~PhysicsWorldInfo()
{
    cpSpaceFree(_space);
}

void PhysicsWorldInfo::setGravity(const Point& gravity)
{
    cpSpaceSetGravity(_space, chipmunk::toVect(gravity));
}

bool PhysicsWorldInfo::isLocked() const
{
    return cpSpaceIsLocked(_space);
}

bool PhysicsWorldInfo::containsBody(cpBody* body) const
{
    return cpSpaceContainsBody(_space, body);
}

void PhysicsWorldInfo::addBody(cpBody* body)
{
    // A body already in any space, this one or another, is left where it is.
    if (!cpBodyGetSpace(body))
        cpSpaceAddBody(_space, body);
}

void PhysicsWorldInfo::removeBody(cpBody* body)
{
    if (cpSpaceContainsBody(_space, body))
        cpSpaceRemoveBody(_space, body);
}

void PhysicsWorldInfo::addShape(PhysicsShapeInfo* shape)
{
    if (!shape)
        return;
    // Applied first, so shapes outside a space take their current body before the check below.
    shape->applyBody();
    for (cpShape* s : shape->getShapes()) {
        // A shape whose body is still the shared static body, which is never added to a space,
        // stays out.
        if (!cpShapeGetSpace(s) && cpBodyGetSpace(cpShapeGetBody(s)) == _space)
            cpSpaceAddShape(_space, s);
    }
}

void PhysicsWorldInfo::removeShape(PhysicsShapeInfo* shape)
{
    if (!shape)
        return;
    for (cpShape* s : shape->getShapes()) {
        if (cpSpaceContainsShape(_space, s))
            cpSpaceRemoveShape(_space, s);
    }
    // After leaving, the shapes take the body their info named while they were still in the space.
    shape->applyBody();
}

} // namespace engine
