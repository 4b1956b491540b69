#pragma once

#include <functional>

#include "engine/2d/events/EventListenerCustom.h"

namespace engine {

class Event;
class PhysicsContact;
class PhysicsContactPostSolve;
class PhysicsContactPreSolve;
class PhysicsShape;

// Receives the contacts of the physics world of its scene. The caller sets the callbacks and
// then registers the listener with the event dispatcher. Several listeners may receive one
// contact; the result stored last decides.
class EventListenerPhysicsContact : public EventListenerCustom
{
public:
    static EventListenerPhysicsContact* create();

    ~EventListenerPhysicsContact() override;
    bool checkAvailable() override;
    EventListenerPhysicsContact* clone() override;
    // Whether the pair concerns this listener; every pair does.
    virtual bool hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB);

    std::function<bool(PhysicsContact& contact)> onContactBegin;
    std::function<bool(PhysicsContact& contact, PhysicsContactPreSolve& solve)> onContactPreSolve;
    std::function<void(PhysicsContact& contact, const PhysicsContactPostSolve& solve)> onContactPostSolve;
    std::function<void(PhysicsContact& contact)> onContactSeparate;

protected:
    EventListenerPhysicsContact();
    bool init();
    void onEvent(EventCustom* event);
};

} // namespace engine
