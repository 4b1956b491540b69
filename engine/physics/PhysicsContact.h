#pragma once

#include "engine/2d/events/EventCustom.h"
#include "engine/base/Geometry.h"

struct cpArbiter;

namespace engine {

class PhysicsShape;
class PhysicsWorld;

// Where a pair touches, in world coordinates: the points the library reports (at most two
// here) and the normal of the first.
struct PhysicsContactData
{
    static const int POINT_MAX = 4;
    Point points[POINT_MAX];
    int count = 0;
    Point normal;
};

// One touching pair of shapes, from the first touch to the separation, dispatched to the
// contact listeners at each stage.
class PhysicsContact : public EventCustom
{
public:
    static const char* const EVENT_NAME; // "PhysicsContactEvent"

    enum class EventCode
    {
        NONE = 0,
        BEGIN = 1,
        PRESOLVE = 2,
        POSTSOLVE = 3,
        SEPARATE = 4,
    };

    // A new contact (the caller owns it); null when either shape is null.
    static PhysicsContact* construct(PhysicsShape* a, PhysicsShape* b);
    ~PhysicsContact() override;

    PhysicsShape* getShapeA() const { return _shapeA; }
    PhysicsShape* getShapeB() const { return _shapeB; }
    const PhysicsContactData* getContactData() const { return _contactData; }
    const PhysicsContactData* getPreContactData() const { return _preContactData; }
    void* getData() const { return _data; }
    void setData(void* data) { _data = data; }
    EventCode getEventCode() const { return _eventCode; }
    PhysicsWorld* getWorld() const { return _world; }

    // The contact's current points become the previous ones; nothing without a library pair.
    void generateContactData();

    // Used by the world while it dispatches the contact.
    void setEventCode(EventCode code) { _eventCode = code; }
    void setWorld(PhysicsWorld* world) { _world = world; }
    bool isNotificationEnabled() const { return _notificationEnable; }
    void setNotificationEnable(bool enable) { _notificationEnable = enable; }
    bool resetResult();
    bool getResult() const { return _result; }
    void setResult(bool result) { _result = result; }
    cpArbiter* getContactInfo() const { return _contactInfo; }
    void setContactInfo(cpArbiter* arbiter) { _contactInfo = arbiter; }

protected:
    PhysicsContact();

    PhysicsWorld* _world = nullptr;
    PhysicsShape* _shapeA = nullptr; // not retained
    PhysicsShape* _shapeB = nullptr;
    EventCode _eventCode = EventCode::NONE;
    bool _notificationEnable = true;
    bool _result = true;
    void* _data = nullptr;
    cpArbiter* _contactInfo = nullptr;
    PhysicsContactData* _contactData = nullptr;
    PhysicsContactData* _preContactData = nullptr;
};

// A handle on the library's pair during pre-solve: the listener may change how this step
// resolves it.
class PhysicsContactPreSolve
{
public:
    explicit PhysicsContactPreSolve(cpArbiter* arbiter) : _arbiter(arbiter) {}

    float getRestitution() const;
    float getFriction() const;
    Point getSurfaceVelocity() const;
    void setRestitution(float restitution);
    void setFriction(float friction);
    void setSurfaceVelocity(const Point& velocity);

private:
    cpArbiter* _arbiter;
};

// A handle on the library's pair after a step in which it collided.
class PhysicsContactPostSolve
{
public:
    explicit PhysicsContactPostSolve(cpArbiter* arbiter) : _arbiter(arbiter) {}

    float getRestitution() const;
    float getFriction() const;
    Point getSurfaceVelocity() const;

private:
    cpArbiter* _arbiter;
};

} // namespace engine
