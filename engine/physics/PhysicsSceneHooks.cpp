/*
 * Routes the scene graph's physics hooks to bodies and worlds. Attaching a body retains it and
 * records its node; detaching removes it from its world, clears the node link and releases it. The
 * world hooks create, step and delete a scene's world.
 */
#include "engine/physics/PhysicsSceneHooks.h"

#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsWorld.h"

namespace engine {

void PhysicsSceneHooks::install()
{
    // One static instance serves every install call, so the hooks stay valid for the rest of the
    // program.
    static PhysicsSceneHooks hooks;
    PhysicsHooks::set(&hooks);
}

void PhysicsSceneHooks::attachBody(PhysicsBody* body, Node* node)
{
    body->retain();
    body->setNode(node);
}

void PhysicsSceneHooks::detachBody(PhysicsBody* body, Node* node, bool nodeDestroyed)
{
    if (nodeDestroyed) {
        // Nothing may reach the node from here on, not even a contact ending on the way out.
        body->setQuietRemoval(true);
        if (body->getNode() == node)
            body->setNode(nullptr);
    }
    // For a live node, the link is cleared only after removal, so the body still names its node
    // while it leaves the world.
    body->removeFromWorld();
    if (body->getNode() == node)
        body->setNode(nullptr);
    // Balances the retain in attachBody.
    body->release();
}

Node* PhysicsSceneHooks::getBodyNode(PhysicsBody* body)
{
    return body->getNode();
}

PhysicsWorld* PhysicsSceneHooks::getBodyWorld(PhysicsBody* body)
{
    return body->getWorld();
}

void PhysicsSceneHooks::removeBodyFromWorld(PhysicsBody* body)
{
    body->removeFromWorld();
}

void PhysicsSceneHooks::setBodyPosition(PhysicsBody* body, const Point& worldPosition)
{
    body->setPosition(worldPosition);
}

void PhysicsSceneHooks::setBodyRotation(PhysicsBody* body, float degrees)
{
    body->setRotation(degrees);
}

PhysicsWorld* PhysicsSceneHooks::createWorld(Scene& scene)
{
    return PhysicsWorld::construct(scene);
}

void PhysicsSceneHooks::destroyWorld(PhysicsWorld* world)
{
    delete world;
}

void PhysicsSceneHooks::addBodyToWorld(PhysicsWorld* world, PhysicsBody* body)
{
    world->addBody(body);
}

void PhysicsSceneHooks::updateWorld(PhysicsWorld* world, float delta)
{
    world->update(delta);
}

} // namespace engine
