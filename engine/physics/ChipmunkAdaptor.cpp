/*
 * Wraps Chipmunk calls so the engine's spaces, bodies and shapes behave as the engine expects. A
 * body given a BodyMotion through installVelocityUpdate is integrated each step by updateVelocity
 * from that record instead of by the library. applyMass and wantedType decide whether a body is
 * dynamic or kinematic, and the remaining functions translate groups, boxes, collision handlers
 * and contacts. The only shared state is the flag that silences the library's banner once per
 * process.
 */
#include "engine/physics/ChipmunkAdaptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace engine {
namespace chipmunk {

namespace {

bool s_bannerShown = false;

void updateVelocity(cpBody* body, cpVect gravity, cpFloat damping, cpFloat dt)
{
    // Kinematic and static bodies keep whatever velocity they were given.
    if (cpBodyGetType(body) != CP_BODY_TYPE_DYNAMIC)
        return;
    const auto* motion = static_cast<const BodyMotion*>(cpBodyGetUserData(body));
    if (!motion)
        return cpBodyUpdateVelocity(body, gravity, damping, dt);

    const cpFloat massInverse = 1.0 / cpBodyGetMass(body);
    const cpFloat moment = cpBodyGetMoment(body);
    const cpFloat momentInverse = moment > 0.0 ? 1.0 / moment : 0.0;
    const cpVect g = motion->gravityEnabled ? gravity : cpvzero;

    // v = v·damping + (g + F/m)·dt. For example, v (10, 0), damping 1, g (0, -100), no force and
    // dt 0.1 give (10, -10).
    cpVect v = cpvadd(cpvmult(cpBodyGetVelocity(body), damping), cpvmult(cpvadd(g, cpvmult(motion->force, massInverse)), dt));
    cpFloat w = cpBodyGetAngularVelocity(body) * damping + motion->torque * momentInverse * dt;
    // cpvclamp shortens v to the limit's length and keeps its direction, so (30, 40) with limit 10
    // becomes (6, 8); the INFINITY default leaves v unchanged.
    cpBodySetVelocity(body, cpvclamp(v, motion->velocityLimit));
    cpBodySetAngularVelocity(body, cpfclamp(w, -motion->angularVelocityLimit, motion->angularVelocityLimit));
    // The library's own accumulators are unused; keep them empty.
    cpBodySetForce(body, cpvzero);
    cpBodySetTorque(body, 0.0);
}

cpBodyType wantedType(bool dynamic, float mass)
{
    // A mass that is zero, negative, NaN or infinite, or a non-dynamic request, gives a kinematic
    // body.
    return dynamic && std::isfinite(mass) && mass > 0.0f ? CP_BODY_TYPE_DYNAMIC : CP_BODY_TYPE_KINEMATIC;
}

} // namespace

cpSpace* newSpace()
{
    if (s_bannerShown)
        return cpSpaceNew();
    s_bannerShown = true;

    // Flushing before the redirect sends text already buffered to the real output; flushing again
    // after the space is made sends the banner's buffered text into the sink.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && sink >= 0)
        dup2(sink, STDOUT_FILENO);
    cpSpace* space = cpSpaceNew();
    std::fflush(stdout);
    if (saved >= 0 && sink >= 0)
        dup2(saved, STDOUT_FILENO);
    if (sink >= 0)
        close(sink);
    if (saved >= 0)
        close(saved);
    return space;
}

void setDefaultCollisionHandler(cpSpace* space, cpCollisionBeginFunc begin, cpCollisionPreSolveFunc preSolve,
                                cpCollisionPostSolveFunc postSolve, cpCollisionSeparateFunc separate, void* data)
{
    cpCollisionHandler* handler = cpSpaceAddDefaultCollisionHandler(space);
    handler->beginFunc = begin;
    handler->preSolveFunc = preSolve;
    handler->postSolveFunc = postSolve;
    handler->separateFunc = separate;
    handler->userData = data;
}

cpShapeFilter filterForGroup(int group)
{
    // A negative group keeps its value, widened through intptr_t; zero and positive groups become
    // CP_NO_GROUP. With all categories and masks set, the library passes every pair on to the
    // begin callback.
    const cpGroup libraryGroup = group < 0 ? static_cast<cpGroup>(static_cast<intptr_t>(group)) : CP_NO_GROUP;
    return cpShapeFilterNew(libraryGroup, CP_ALL_CATEGORIES, CP_ALL_CATEGORIES);
}

void boxCorners(const Size& size, const Point& offset, cpVect corners[4])
{
    const cpFloat w = size.width * 0.5;
    const cpFloat h = size.height * 0.5;
    corners[0] = cpv(-w + offset.x, -h + offset.y);
    corners[1] = cpv(w + offset.x, -h + offset.y);
    corners[2] = cpv(w + offset.x, h + offset.y);
    corners[3] = cpv(-w + offset.x, h + offset.y);
}

void installVelocityUpdate(cpBody* body, BodyMotion* motion)
{
    cpBodySetUserData(body, motion);
    cpBodySetVelocityUpdateFunc(body, updateVelocity);
}

bool needsTypeChange(cpBody* body, bool dynamic, float mass)
{
    return cpBodyGetType(body) != wantedType(dynamic, mass);
}

bool applyMass(cpBody* body, bool dynamic, float mass, float moment, bool setMoment)
{
    const cpBodyType type = wantedType(dynamic, mass);
    if (cpBodyGetType(body) != type) {
        cpSpace* space = cpBodyGetSpace(body);
        // Returns before touching the body, so a refused change leaves it exactly as it was.
        if (space && cpSpaceIsLocked(space))
            return false;
        cpBodySetType(body, type);
        if (type != CP_BODY_TYPE_DYNAMIC) {
            cpBodySetVelocity(body, cpvzero);
            cpBodySetAngularVelocity(body, 0.0);
        } else {
            // A body turned dynamic starts with no mass or moment of its own in the library.
            cpBodySetMass(body, mass);
            cpBodySetMoment(body, moment > 0.0f ? moment : 200.0f);
        }
    }
    if (type != CP_BODY_TYPE_DYNAMIC)
        return true;
    cpBodySetMass(body, mass);
    if (setMoment && moment > 0.0f)
        cpBodySetMoment(body, moment);
    return true;
}

int contactPoints(cpArbiter* arbiter, Point* points, int maxPoints, Point* normal)
{
    const int count = cpArbiterGetCount(arbiter);
    const int stored = count < maxPoints ? count : maxPoints;
    for (int i = 0; i < stored; ++i)
        points[i] = toPoint(cpArbiterGetPointA(arbiter, i));
    *normal = count >= 1 ? toPoint(cpArbiterGetNormal(arbiter)) : Point::ZERO;
    // Returns the full count even when fewer points were stored; for example, it returns 2 when
    // maxPoints is 1.
    return count;
}

} // namespace chipmunk
} // namespace engine
