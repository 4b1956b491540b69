#pragma once

#include <chipmunk/chipmunk.h>

#include "engine/physics/ChipmunkAdaptor.h"

namespace engine {

// Holds a body's library body and what it carries between steps; frees the library body.
class PhysicsBodyInfo
{
public:
    // Null when the library refuses the body.
    static PhysicsBodyInfo* create(float mass, float moment);
    ~PhysicsBodyInfo();

    cpBody* getBody() const { return _body; }
    chipmunk::BodyMotion& getMotion() { return _motion; }

private:
    PhysicsBodyInfo() = default;
    PhysicsBodyInfo(const PhysicsBodyInfo&) = delete;
    PhysicsBodyInfo& operator=(const PhysicsBodyInfo&) = delete;

    cpBody* _body = nullptr;
    chipmunk::BodyMotion _motion;
};

} // namespace engine
