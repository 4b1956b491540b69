/*
 * Turns physics contact events into calls of the user's callbacks. init binds the listener to the
 * contact event name with a handler that routes each event by its code. The begin and pre-solve
 * cases store the callback's answer on the contact, or true when no callback ran; the post-solve
 * and separate cases store nothing.
 */
#include "engine/physics/EventListenerPhysicsContact.h"

#include <new>

#include "engine/base/AutoreleaseCreate.h"
#include "engine/physics/PhysicsContact.h"

namespace engine {

EventListenerPhysicsContact::EventListenerPhysicsContact() = default;
EventListenerPhysicsContact::~EventListenerPhysicsContact() = default;

EventListenerPhysicsContact* EventListenerPhysicsContact::create()
{
    auto* listener = new (std::nothrow) EventListenerPhysicsContact();
    return autoreleaseIfInitialised(listener, listener && listener->init());
}

bool EventListenerPhysicsContact::init()
{
    // The lambda captures this, so each listener, clones included, routes events to its own
    // callbacks.
    return EventListenerCustom::init(PhysicsContact::EVENT_NAME, [this](EventCustom* event) { onEvent(event); });
}

bool EventListenerPhysicsContact::checkAvailable()
{
    return onContactBegin || onContactPreSolve || onContactPostSolve || onContactSeparate;
}

EventListenerPhysicsContact* EventListenerPhysicsContact::clone()
{
    // Only the four callbacks are copied; the copy gets its own init through create.
    EventListenerPhysicsContact* copy = create();
    if (copy) {
        copy->onContactBegin = onContactBegin;
        copy->onContactPreSolve = onContactPreSolve;
        copy->onContactPostSolve = onContactPostSolve;
        copy->onContactSeparate = onContactSeparate;
    }
    return copy;
}

bool EventListenerPhysicsContact::hitTest(PhysicsShape* shapeA, PhysicsShape* shapeB)
{
    return true;
}

void EventListenerPhysicsContact::onEvent(EventCustom* event)
{
    // Events with the same name that are not a PhysicsContact are ignored.
    auto* contact = dynamic_cast<PhysicsContact*>(event);
    if (!contact)
        return;

    switch (contact->getEventCode()) {
    case PhysicsContact::EventCode::BEGIN: {
        // A listener without a begin callback still stores true, replacing a false stored by an
        // earlier listener.
        bool result = true;
        if (onContactBegin && hitTest(contact->getShapeA(), contact->getShapeB())) {
            // Contact data is generated only when a callback will read it.
            contact->generateContactData();
            result = onContactBegin(*contact);
        }
        contact->setResult(result);
        break;
    }
    case PhysicsContact::EventCode::PRESOLVE: {
        bool result = true;
        if (onContactPreSolve && hitTest(contact->getShapeA(), contact->getShapeB())) {
            PhysicsContactPreSolve solve(contact->getContactInfo());
            contact->generateContactData();
            result = onContactPreSolve(*contact, solve);
        }
        contact->setResult(result);
        break;
    }
    case PhysicsContact::EventCode::POSTSOLVE:
        if (onContactPostSolve && hitTest(contact->getShapeA(), contact->getShapeB())) {
            PhysicsContactPostSolve solve(contact->getContactInfo());
            onContactPostSolve(*contact, solve);
        }
        break;
    case PhysicsContact::EventCode::SEPARATE:
        if (onContactSeparate && hitTest(contact->getShapeA(), contact->getShapeB()))
            onContactSeparate(*contact);
        break;
    default:
        break;
    }
}

} // namespace engine
