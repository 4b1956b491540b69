/*
 * Builds circle, box, edge-box and edge-chain shapes as one or more library shapes on
 * PhysicsShapeInfo's shared body, and tracks each shape's area, mass, moment and material. Each
 * init checks its input, creates the PhysicsShapeInfo, adds the library shapes and then derives
 * area, mass and moment. setBody later moves the library shapes onto the owning body's library
 * body. Mass changes go to the owning body as a remove-then-add pair, so the body's totals follow
 * its shapes'.
 */
#include "engine/physics/PhysicsShape.h"

#include <cmath>
#include <new>
#include <vector>

#include "engine/base/AutoreleaseCreate.h"
#include "engine/physics/ChipmunkAdaptor.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsBodyInfo.h"
#include "engine/physics/PhysicsShapeInfo.h"

namespace engine {

namespace {

// Rejects NaN, infinities and negatives; zero passes.
bool isFiniteNonNegative(float value)
{
    return std::isfinite(value) && value >= 0.0f;
}

} // namespace

// ---- PhysicsShape ----

PhysicsShape::PhysicsShape() = default;

PhysicsShape::~PhysicsShape()
{
    delete _info;
}

bool PhysicsShape::init(Type type)
{
    // Created before any library shape, because every subclass init adds its shapes to it.
    _info = new (std::nothrow) PhysicsShapeInfo(this);
    if (!_info)
        return false;
    _type = type;
    return true;
}

void PhysicsShape::initMassAndMaterial(const PhysicsMaterial& material)
{
    _area = calculateArea();
    // Example: a circle of radius 2 and density 0.5 has an area of about 12.57 and a mass of about
    // 6.28.
    _mass = material.density == PHYSICS_INFINITY ? PHYSICS_INFINITY : _area * material.density;
    // Must follow _mass, because the moment formulas read it.
    _moment = calculateDefaultMoment();
    // setDensity recomputes the same mass through setMass; with no body yet, it only stores it.
    setMaterial(material);
}

void PhysicsShape::setBody(PhysicsBody* body)
{
    // Reattaching to the current body does nothing, while null always goes through to detach.
    if (body && body == _body)
        return;
    // The old body's removeShape calls back into setBody(nullptr), so the library shapes are
    // detached and then reattached below.
    if (_body)
        _body->removeShape(this);
    _info->setBody(body ? body->getBodyInfo()->getBody() : nullptr);
    _body = body;
}

void PhysicsShape::setMass(float mass)
{
    // The negated test also rejects NaN; infinity passes.
    if (!(mass >= 0.0f))
        return;
    if (_body) {
        // An old infinite mass is subtracted as -infinity, which addMass ignores.
        _body->addMass(-_mass);
        _body->addMass(mass);
    }
    _mass = mass;
}

void PhysicsShape::setDensity(float density)
{
    if (!(density >= 0.0f))
        return;
    _material.density = density;
    // A shape with no area keeps its mass when its density changes.
    if (density == PHYSICS_INFINITY)
        setMass(PHYSICS_INFINITY);
    else if (_area > 0.0f)
        setMass(density * _area);
}

void PhysicsShape::setRestitution(float restitution)
{
    // The library aborts on a negative value.
    if (!(restitution >= 0.0f))
        return;
    _material.restitution = restitution;
    // Applied to every library shape this shape is made of, such as an edge box's four segments.
    for (cpShape* shape : _info->getShapes())
        cpShapeSetElasticity(shape, restitution);
}

void PhysicsShape::setFriction(float friction)
{
    if (!(friction >= 0.0f))
        return;
    _material.friction = friction;
    cpBodyActivate(_info->getBody());
    for (cpShape* shape : _info->getShapes())
        cpShapeSetFriction(shape, friction);
}

void PhysicsShape::setMaterial(const PhysicsMaterial& material)
{
    // Each setter rejects only its own bad value, so one invalid field does not stop the others.
    setDensity(material.density);
    setRestitution(material.restitution);
    setFriction(material.friction);
}

void PhysicsShape::setGroup(int group)
{
    // Only negative groups reach the library shapes, while _group records any value.
    if (group < 0)
        _info->setGroup(group);
    _group = group;
}

// ---- PhysicsShapeCircle ----

PhysicsShapeCircle* PhysicsShapeCircle::create(float radius, const PhysicsMaterial& material, const Point& offset)
{
    auto* shape = new (std::nothrow) PhysicsShapeCircle();
    // init runs only after a successful allocation, and its result decides what
    // autoreleaseIfInitialised returns.
    return autoreleaseIfInitialised(shape, shape && shape->init(radius, material, offset));
}

bool PhysicsShapeCircle::init(float radius, const PhysicsMaterial& material, const Point& offset)
{
    // A zero radius passes; the offset must be finite.
    if (!isFiniteNonNegative(radius) || !std::isfinite(offset.x) || !std::isfinite(offset.y))
        return false;
    if (!PhysicsShape::init(Type::CIRCLE))
        return false;
    cpShape* shape = cpCircleShapeNew(PhysicsShapeInfo::getSharedBody(), radius, chipmunk::toVect(offset));
    if (!shape)
        return false;
    // Added before initMassAndMaterial, because getRadius and getOffset read the first library
    // shape.
    _info->add(shape);
    initMassAndMaterial(material);
    return true;
}

float PhysicsShapeCircle::getRadius() const
{
    return static_cast<float>(cpCircleShapeGetRadius(_info->getShapes().front()));
}

float PhysicsShapeCircle::calculateArea()
{
    // The area of a solid circle: a radius of 2 gives about 12.57.
    return static_cast<float>(cpAreaForCircle(0.0, getRadius()));
}

float PhysicsShapeCircle::calculateDefaultMoment()
{
    if (_mass == PHYSICS_INFINITY)
        return PHYSICS_INFINITY;
    // The moment about the body origin, including the offset: a mass of 6 at radius 2 with zero
    // offset gives 6 * 4 / 2 = 12.
    return static_cast<float>(cpMomentForCircle(_mass, 0.0, getRadius(), chipmunk::toVect(getOffset())));
}

Point PhysicsShapeCircle::getOffset()
{
    return chipmunk::toPoint(cpCircleShapeGetOffset(_info->getShapes().front()));
}

// ---- PhysicsShapeBox ----

PhysicsShapeBox* PhysicsShapeBox::create(const Size& size, const PhysicsMaterial& material, const Point& offset)
{
    auto* shape = new (std::nothrow) PhysicsShapeBox();
    return autoreleaseIfInitialised(shape, shape && shape->init(size, material, offset));
}

bool PhysicsShapeBox::init(const Size& size, const PhysicsMaterial& material, const Point& offset)
{
    // A flat or inside-out box has no area and no outline the library can collide.
    if (!(size.width > 0.0f) || !(size.height > 0.0f) || !std::isfinite(size.width) || !std::isfinite(size.height)
        || !std::isfinite(offset.x) || !std::isfinite(offset.y))
        return false;
    if (!PhysicsShape::init(Type::BOX))
        return false;
    // Stored because calculateArea and calculateDefaultMoment rebuild the corners from _size and
    // _offset.
    _offset = offset;
    _size = size;
    cpVect corners[4];
    chipmunk::boxCorners(size, offset, corners);
    cpShape* shape = cpPolyShapeNewRaw(PhysicsShapeInfo::getSharedBody(), 4, corners, 0.0);
    if (!shape)
        return false;
    _info->add(shape);
    initMassAndMaterial(material);
    return true;
}

float PhysicsShapeBox::calculateArea()
{
    cpVect corners[4];
    chipmunk::boxCorners(_size, _offset, corners);
    return static_cast<float>(cpAreaForPoly(4, corners, 0.0));
}

float PhysicsShapeBox::calculateDefaultMoment()
{
    if (_mass == PHYSICS_INFINITY)
        return PHYSICS_INFINITY;
    cpVect corners[4];
    chipmunk::boxCorners(_size, _offset, corners);
    // Taken about the body origin using the offset corners, so moving the box away from the origin
    // raises its moment.
    return static_cast<float>(cpMomentForPoly(_mass, 4, corners, cpvzero, 0.0));
}

// ---- PhysicsShapeEdgeBox ----

PhysicsShapeEdgeBox* PhysicsShapeEdgeBox::create(const Size& size, const PhysicsMaterial& material, float border,
                                                 const Point& offset)
{
    auto* shape = new (std::nothrow) PhysicsShapeEdgeBox();
    return autoreleaseIfInitialised(shape, shape && shape->init(size, material, border, offset));
}

bool PhysicsShapeEdgeBox::init(const Size& size, const PhysicsMaterial& material, float border, const Point& offset)
{
    // Zero sizes and a zero border pass here, unlike in PhysicsShapeBox.
    if (!isFiniteNonNegative(size.width) || !isFiniteNonNegative(size.height) || !isFiniteNonNegative(border)
        || !std::isfinite(offset.x) || !std::isfinite(offset.y))
        return false;
    if (!PhysicsShape::init(Type::EDGEBOX))
        return false;
    _offset = offset;
    const float w = size.width * 0.5f;
    const float h = size.height * 0.5f;
    // Counter-clockwise from the bottom left; segment i joins corner i to the next, wrapping from
    // the fourth back to the first.
    const cpVect corners[4] = {cpv(-w + offset.x, -h + offset.y), cpv(w + offset.x, -h + offset.y),
                               cpv(w + offset.x, h + offset.y), cpv(-w + offset.x, h + offset.y)};
    for (int i = 0; i < 4; ++i) {
        cpShape* segment = cpSegmentShapeNew(PhysicsShapeInfo::getSharedBody(), corners[i], corners[(i + 1) % 4], border);
        if (!segment)
            return false;
        _info->add(segment);
    }
    _area = calculateArea();
    // Edge shapes are always infinite in mass and moment, which is why the edge factories make
    // their bodies static.
    _mass = PHYSICS_INFINITY;
    _moment = PHYSICS_INFINITY;
    setMaterial(material);
    return true;
}

// ---- PhysicsShapeEdgeChain ----

PhysicsShapeEdgeChain* PhysicsShapeEdgeChain::create(const Point* points, int count, const PhysicsMaterial& material,
                                                     float border)
{
    auto* shape = new (std::nothrow) PhysicsShapeEdgeChain();
    return autoreleaseIfInitialised(shape, shape && shape->init(points, count, material, border));
}

bool PhysicsShapeEdgeChain::init(const Point* points, int count, const PhysicsMaterial& material, float border)
{
    // At least two points are needed for a single segment.
    if (!points || count < 2 || !isFiniteNonNegative(border))
        return false;
    std::vector<cpVect> vertices;
    vertices.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Every point is checked before init, so a bad point fails without creating the info.
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y))
            return false;
        vertices.push_back(chipmunk::toVect(points[i]));
    }
    if (!PhysicsShape::init(Type::EDGECHAIN))
        return false;
    // count points give count - 1 segments, and the chain is not closed.
    for (int i = 0; i + 1 < count; ++i) {
        cpShape* segment = cpSegmentShapeNew(PhysicsShapeInfo::getSharedBody(), vertices[i], vertices[i + 1], border);
        if (!segment)
            return false;
        _info->add(segment);
    }
    // Points on one line enclose nothing and have no polygon centroid: their mean stands in.
    if (cpAreaForPoly(count, vertices.data(), 0.0) != 0.0) {
        _center = chipmunk::toPoint(cpCentroidForPoly(count, vertices.data()));
    } else {
        cpVect sum = cpvzero;
        for (const cpVect& v : vertices)
            sum = cpvadd(sum, v);
        // Example: the points (0,0), (2,0) and (4,0) enclose no area, so the center is their mean,
        // (2,0).
        _center = chipmunk::toPoint(cpvmult(sum, 1.0 / count));
    }
    _area = calculateArea();
    _mass = PHYSICS_INFINITY;
    _moment = PHYSICS_INFINITY;
    setMaterial(material);
    return true;
}

} // namespace engine
