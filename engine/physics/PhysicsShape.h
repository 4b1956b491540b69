#pragma once

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"
#include "engine/physics/PhysicsMaterial.h"

namespace engine {

class PhysicsBody;
class PhysicsShapeInfo;

// A collision shape of a body, made of one or more library shapes. Its bitmasks and group
// decide which pairs collide and which are reported (the world applies them).
class PhysicsShape : public Ref
{
public:
    enum class Type
    {
        UNKNOWN = 0,
        CIRCLE = 1,
        BOX = 2,
        EDGEBOX = 5,
        EDGECHAIN = 7,
    };

    ~PhysicsShape() override;

    virtual float calculateDefaultMoment() { return 0.0f; }
    virtual Point getOffset() { return Point::ZERO; }
    virtual Point getCenter() { return getOffset(); }
    virtual float calculateArea() { return 0.0f; }

    PhysicsBody* getBody() const { return _body; }
    // A different body takes the shape from the one it had; null leaves it on no body.
    void setBody(PhysicsBody* body);
    Type getType() const { return _type; }
    float getArea() const { return _area; }
    float getMass() const { return _mass; }
    float getMoment() const { return _moment; }
    const PhysicsMaterial& getMaterial() const { return _material; }
    float getDensity() const { return _material.density; }
    float getRestitution() const { return _material.restitution; }
    float getFriction() const { return _material.friction; }

    // Negative and NaN values are ignored.
    void setMass(float mass);
    void setDensity(float density);
    void setRestitution(float restitution);
    void setFriction(float friction);
    void setMaterial(const PhysicsMaterial& material);

    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }
    int getCategoryBitmask() const { return _categoryBitmask; }
    void setCategoryBitmask(int bitmask) { _categoryBitmask = bitmask; }
    int getCollisionBitmask() const { return _collisionBitmask; }
    void setCollisionBitmask(int bitmask) { _collisionBitmask = bitmask; }
    int getContactTestBitmask() const { return _contactTestBitmask; }
    void setContactTestBitmask(int bitmask) { _contactTestBitmask = bitmask; }
    int getGroup() const { return _group; }
    void setGroup(int group);

    PhysicsShapeInfo* getShapeInfo() const { return _info; }

protected:
    PhysicsShape();
    // The info and the type; the kind then adds its library shapes.
    bool init(Type type);
    // Area, mass and moment from the library shapes, then the material.
    void initMassAndMaterial(const PhysicsMaterial& material);

    PhysicsBody* _body = nullptr; // not retained
    PhysicsShapeInfo* _info = nullptr;
    Type _type = Type::UNKNOWN;
    float _area = 0.0f;
    float _mass = 0.0f;
    float _moment = 0.0f;
    PhysicsMaterial _material;
    int _tag = 0;
    int _categoryBitmask = -1;
    int _collisionBitmask = -1;
    int _contactTestBitmask = 0;
    int _group = 0;

private:
    PhysicsShape(const PhysicsShape&) = delete;
    PhysicsShape& operator=(const PhysicsShape&) = delete;
};

class PhysicsShapeCircle : public PhysicsShape
{
public:
    // Null for a negative or non-finite radius.
    static PhysicsShapeCircle* create(float radius, const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                      const Point& offset = Point::ZERO);

    float calculateDefaultMoment() override;
    Point getOffset() override;
    float calculateArea() override;
    float getRadius() const;

protected:
    bool init(float radius, const PhysicsMaterial& material, const Point& offset);
};

class PhysicsShapeBox : public PhysicsShape
{
public:
    // Null unless both sides are positive and finite.
    static PhysicsShapeBox* create(const Size& size, const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                   const Point& offset = Point::ZERO);

    float calculateDefaultMoment() override;
    Point getOffset() override { return _offset; }
    float calculateArea() override;

protected:
    bool init(const Size& size, const PhysicsMaterial& material, const Point& offset);

    Point _offset;
    Size _size;
};

class PhysicsShapeEdgeBox : public PhysicsShape
{
public:
    // The four sides of the rectangle as segments of thickness `border`; null for a negative
    // or non-finite size or border.
    static PhysicsShapeEdgeBox* create(const Size& size, const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                       float border = 1.0f, const Point& offset = Point::ZERO);

    Point getOffset() override { return _offset; }

protected:
    bool init(const Size& size, const PhysicsMaterial& material, float border, const Point& offset);

    Point _offset;
};

class PhysicsShapeEdgeChain : public PhysicsShape
{
public:
    // An open chain of count - 1 segments; null for fewer than two points.
    static PhysicsShapeEdgeChain* create(const Point* points, int count,
                                         const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT, float border = 1.0f);

    Point getCenter() override { return _center; }

protected:
    bool init(const Point* points, int count, const PhysicsMaterial& material, float border);

    Point _center;
};

} // namespace engine
