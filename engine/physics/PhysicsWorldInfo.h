#pragma once

#include <chipmunk/chipmunk.h>

#include "engine/base/Geometry.h"

namespace engine {

class PhysicsShapeInfo;

// Owns a world's library space. Additions skip what the space holds already, removals what it
// does not hold; callers keep every change out of a locked space.
class PhysicsWorldInfo
{
public:
    // Null when the library refuses the space.
    static PhysicsWorldInfo* create();
    ~PhysicsWorldInfo();

    cpSpace* getSpace() const { return _space; }
    void setGravity(const Point& gravity);
    bool isLocked() const;

    void addBody(cpBody* body);
    void removeBody(cpBody* body);
    // Only shapes whose body is in this space join it: the library requires the body first.
    void addShape(PhysicsShapeInfo* shape);
    // The shapes leave the space and take up the body their info names now.
    void removeShape(PhysicsShapeInfo* shape);

    bool containsBody(cpBody* body) const;

private:
    PhysicsWorldInfo() = default;
    PhysicsWorldInfo(const PhysicsWorldInfo&) = delete;
    PhysicsWorldInfo& operator=(const PhysicsWorldInfo&) = delete;

    cpSpace* _space = nullptr;
};

} // namespace engine
