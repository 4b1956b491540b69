/*
 * Keeps the library shapes that make up one engine shape, and a global map from each library shape
 * back to its info so the collision callbacks can find the engine shape. Every shape passed to
 * `add` is hung on the info's current body and given the collision filter for its group. `setBody`
 * and `applyBody` move the shapes to a new body only while they are outside a space. The world's
 * info finishes that move when shapes leave or join. The destructor takes each shape out of an
 * unlocked space, drops it from the map and frees it.
 */
#include "engine/physics/PhysicsShapeInfo.h"

#include <unordered_map>

#include "engine/physics/ChipmunkAdaptor.h"

namespace engine {

namespace {

// A function-local static, built on first use, so it exists before any info registers a shape.
// `add` inserts entries, the destructor erases them, and `find` gives null for a shape that was
// never added.
std::unordered_map<cpShape*, PhysicsShapeInfo*>& shapeMap()
{
    static std::unordered_map<cpShape*, PhysicsShapeInfo*> map;
    return map;
}

} // namespace

// Until `setBody` is called, the shapes go on the shared static body.
PhysicsShapeInfo::PhysicsShapeInfo(PhysicsShape* shape)
    : _shape(shape)
    , _body(getSharedBody())
{
}

PhysicsShapeInfo::~PhysicsShapeInfo()
{
    for (cpShape* shape : _shapes) {
        // The world lets go of a shape before the shape can be freed; this only guards the library.
        cpSpace* space = cpShapeGetSpace(shape);
        // A locked space is left alone: the library allows no removal during a step.
        if (space && !cpSpaceIsLocked(space))
            cpSpaceRemoveShape(space, shape);
        shapeMap().erase(shape);
        cpShapeFree(shape);
    }
}

// One static body for the whole program, created on the first call.
cpBody* PhysicsShapeInfo::getSharedBody()
{
    static cpBody* body = cpBodyNewStatic();
    return body;
}

PhysicsShapeInfo* PhysicsShapeInfo::find(cpShape* shape)
{
    auto found = shapeMap().find(shape);
    return found == shapeMap().end() ? nullptr : found->second;
}

void PhysicsShapeInfo::add(cpShape* shape)
{
    if (!shape)
        return;
    cpShapeSetBody(shape, _body);
    cpShapeSetFilter(shape, chipmunk::filterForGroup(_group));
    _shapes.push_back(shape);
    shapeMap()[shape] = this;
}

void PhysicsShapeInfo::setBody(cpBody* body)
{
    // Re-applied at once, but `applyBody` skips shapes that are still in a space.
    _body = body ? body : getSharedBody();
    applyBody();
}

void PhysicsShapeInfo::applyBody()
{
    for (cpShape* shape : _shapes) {
        // Shapes in a space keep their old body; `PhysicsWorldInfo::addShape` and `removeShape`
        // call this again once they are outside.
        if (!cpShapeGetSpace(shape) && cpShapeGetBody(shape) != _body)
            cpShapeSetBody(shape, _body);
    }
}

void PhysicsShapeInfo::setGroup(int group)
{
    _group = group;
    for (cpShape* shape : _shapes)
        cpShapeSetFilter(shape, chipmunk::filterForGroup(group));
}

} // namespace engine
