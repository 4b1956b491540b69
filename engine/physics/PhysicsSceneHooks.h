/*
 * Declares the scene graph's physics hooks, implemented over PhysicsBody and PhysicsWorld.
 */
#pragma once

#include "engine/2d/PhysicsHooks.h"

namespace engine {

// Gives nodes and scenes their bodies and worlds.
class PhysicsSceneHooks : public PhysicsHooks
{
public:
    // Makes these the scene graph's physics hooks.
    static void install();

    // Calls to attachBody and detachBody must pair up, since one retains the body and the other
    // releases it.
    void attachBody(PhysicsBody* body, Node* node) override;
    void detachBody(PhysicsBody* body, Node* node, bool nodeDestroyed) override;
    Node* getBodyNode(PhysicsBody* body) override;
    PhysicsWorld* getBodyWorld(PhysicsBody* body) override;
    void removeBodyFromWorld(PhysicsBody* body) override;
    void setBodyPosition(PhysicsBody* body, const Point& worldPosition) override;
    void setBodyRotation(PhysicsBody* body, float degrees) override;

    // A world returned by createWorld is freed only through destroyWorld.
    PhysicsWorld* createWorld(Scene& scene) override;
    void destroyWorld(PhysicsWorld* world) override;
    void addBodyToWorld(PhysicsWorld* world, PhysicsBody* body) override;
    void updateWorld(PhysicsWorld* world, float delta) override;
};

} // namespace engine
