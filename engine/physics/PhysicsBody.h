#pragma once

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"
#include "engine/base/Vector.h"
#include "engine/physics/PhysicsMaterial.h"
#include "engine/physics/PhysicsShape.h"

namespace engine {

class Node;
class PhysicsBodyInfo;
class PhysicsWorld;

// The rigid body of one node: its shapes' area, mass and moment, forces and velocities, and
// the write-back of the simulated position and rotation to the node after each world step.
class PhysicsBody : public Ref
{
public:
    // Each returns a body with one shape of the material (mass and moment added), or null
    // when the library refuses the body or the shape.
    static PhysicsBody* createCircle(float radius, const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                     const Point& offset = Point::ZERO);
    static PhysicsBody* createBox(const Size& size, const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                  const Point& offset = Point::ZERO);
    // Edge bodies are static.
    static PhysicsBody* createEdgeBox(const Size& size, const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT,
                                      float border = 1.0f, const Point& offset = Point::ZERO);
    static PhysicsBody* createEdgeChain(const Point* points, int count,
                                        const PhysicsMaterial& material = PHYSICSBODY_MATERIAL_DEFAULT, float border = 1.0f);

    ~PhysicsBody() override;

    virtual PhysicsShape* addShape(PhysicsShape* shape, bool addMassAndMoment = true);
    virtual void applyForce(const Point& force);
    // Forces stay on the body, step after step, until `resetForces`.
    virtual void applyForce(const Point& force, const Point& offset);
    virtual void resetForces();
    virtual void applyImpulse(const Point& impulse);
    virtual void applyImpulse(const Point& impulse, const Point& offset);
    virtual void applyTorque(float torque);
    virtual void setVelocity(const Point& velocity);
    virtual Point getVelocity();
    virtual void setAngularVelocity(float velocity);
    virtual Point getVelocityAtLocalPoint(const Point& point);
    virtual Point getVelocityAtWorldPoint(const Point& point);
    virtual float getAngularVelocity();
    virtual void setVelocityLimit(float limit);
    virtual float getVelocityLimit();
    virtual void setAngularVelocityLimit(float limit);
    virtual float getAngularVelocityLimit();
    virtual void setPosition(const Point& position);
    // Degrees, positive clockwise.
    virtual void setRotation(float rotation);

    void removeShape(PhysicsShape* shape, bool reduceMassAndMoment = true);
    PhysicsShape* getShape(int tag) const;
    const Vector<PhysicsShape*>& getShapes() const { return _shapes; }

    void setDynamic(bool dynamic);
    bool isDynamic() const { return _dynamic; }
    void setGravityEnable(bool enable);
    bool isGravityEnabled() const { return _gravityEnabled; }
    // A disabled body stays in its world but leaves the simulation.
    void setEnable(bool enable);
    bool isEnabled() const { return _enabled; }
    bool isRotationEnabled() const { return _rotationEnabled; }

    void setContactTestBitmask(int bitmask);
    int getContactTestBitmask() const { return _contactTestBitmask; }

    void removeFromWorld();
    Point getPosition() const;
    float getRotation() const;
    // Writes the simulated position and rotation to the node.
    void update(float delta);

    void addMass(float mass);
    void addMoment(float moment);
    float getMass() const { return _mass; }
    float getMoment() const { return _moment; }
    float getArea() const { return _area; }
    float getDensity() const { return _density; }

    int getTag() const { return _tag; }
    void setTag(int tag) { _tag = tag; }
    Node* getNode() const { return _node; }
    PhysicsWorld* getWorld() const { return _world; }
    PhysicsBodyInfo* getBodyInfo() const { return _info; }

    // Set by the node that owns the body.
    void setNode(Node* node) { _node = node; }
    // A body whose node is being destroyed leaves its world without reporting contacts.
    void setQuietRemoval(bool quiet) { _quietRemoval = quiet; }
    bool isQuietRemoval() const { return _quietRemoval; }

protected:
    friend class PhysicsWorld;

    PhysicsBody();
    bool init();
    void setWorld(PhysicsWorld* world) { _world = world; }
    // Brings the library body's type, mass and moment in line with this body's; waits for the
    // end of the step when the type must change inside a locked space.
    void updateLibraryMass();

    Node* _node = nullptr; // not retained: the node retains the body
    Vector<PhysicsShape*> _shapes;
    PhysicsWorld* _world = nullptr;
    PhysicsBodyInfo* _info = nullptr;
    bool _dynamic = true;
    bool _enabled = true;
    bool _rotationEnabled = true;
    bool _gravityEnabled = true;
    bool _massDefault = true;
    bool _momentDefault = true;
    float _mass = 1.0f;
    float _area = 0.0f;
    float _density = 0.0f;
    float _moment = 200.0f;
    int _tag = 0;
    int _contactTestBitmask = 0;
    bool _positionResetTag = false;
    bool _rotationResetTag = false;
    bool _quietRemoval = false;

private:
    PhysicsBody(const PhysicsBody&) = delete;
    PhysicsBody& operator=(const PhysicsBody&) = delete;
};

} // namespace engine
