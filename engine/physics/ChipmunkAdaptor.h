#pragma once

#include <cmath>

#include <chipmunk/chipmunk.h>

#include "engine/base/Geometry.h"

// Everything that differs between the physics library this engine was designed against and
// the Chipmunk 7 that Debian ships, in one place, so the world, bodies and shapes keep their
// designed behaviour.
namespace engine {
namespace chipmunk {

inline cpVect toVect(const Point& p)
{
    return cpv(p.x, p.y);
}

// The library asserts (and aborts) on NaN or infinite positions, velocities and forces.
inline bool isFinite(const Point& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

inline Point toPoint(cpVect v)
{
    return Point(static_cast<float>(v.x), static_cast<float>(v.y));
}

// A new space. The library announces itself on standard output the first time a space is
// made; that goes nowhere instead.
cpSpace* newSpace();

// The four callbacks for every pair of shapes, with `data` as their user data.
void setDefaultCollisionHandler(cpSpace* space, cpCollisionBeginFunc begin, cpCollisionPreSolveFunc preSolve,
                                cpCollisionPostSolveFunc postSolve, cpCollisionSeparateFunc separate, void* data);

// Only negative groups go to the library, which keeps the shapes of one group apart. Positive
// groups and the category and collision masks are judged in the begin callback, which must
// see every touching pair to report contacts of pairs that do not collide.
cpShapeFilter filterForGroup(int group);

// The corners of a box of `size` about `offset`, counter-clockwise (a positive area).
void boxCorners(const Size& size, const Point& offset, cpVect corners[4]);

// What a body carries from step to step. The library clears forces after every step and has
// no velocity limits; the engine's bodies keep their forces until reset, may ignore gravity
// and may cap their speeds.
struct BodyMotion
{
    cpVect force = cpvzero;
    cpFloat torque = 0.0;
    bool gravityEnabled = true;
    cpFloat velocityLimit = INFINITY;
    cpFloat angularVelocityLimit = INFINITY;
};

// Integrates the body's velocity with its motion record instead of the library's rule.
void installVelocityUpdate(cpBody* body, BodyMotion* motion);

// The library refuses dynamic bodies of infinite mass: a static body, and a dynamic body of
// infinite mass, become kinematic (immovable, unaffected by gravity, still colliding).
// Returns false, changing nothing, when the type must change inside a locked space.
bool applyMass(cpBody* body, bool dynamic, float mass, float moment, bool setMoment);
bool needsTypeChange(cpBody* body, bool dynamic, float mass);

// The pair's contact points (at most two in this library) and the normal of the first.
int contactPoints(cpArbiter* arbiter, Point* points, int maxPoints, Point* normal);

} // namespace chipmunk
} // namespace engine
