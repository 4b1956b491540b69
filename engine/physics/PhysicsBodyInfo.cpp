#include "engine/physics/PhysicsBodyInfo.h"

#include <new>

namespace engine {

PhysicsBodyInfo* PhysicsBodyInfo::create(float mass, float moment)
{
    cpBody* body = cpBodyNew(mass, moment);
    if (!body)
        return nullptr;
    auto* info = new (std::nothrow) PhysicsBodyInfo();
    if (!info) {
        cpBodyFree(body);
        return nullptr;
    }
    info->_body = body;
    chipmunk::installVelocityUpdate(body, &info->_motion);
    return info;
}

PhysicsBodyInfo::~PhysicsBodyInfo()
{
    // The world lets go of a body before the body can be freed; this only guards the library.
    cpSpace* space = cpBodyGetSpace(_body);
    if (space && !cpSpaceIsLocked(space))
        cpSpaceRemoveBody(space, _body);
    cpBodyFree(_body);
}

} // namespace engine
