#pragma once

#include "engine/base/Geometry.h"

namespace engine {

class Node;
class PhysicsBody;
class PhysicsWorld;
class Scene;

// What nodes and scenes ask of the physics library. Physics sits above the director, so the
// scene graph names its bodies and worlds only by declaration and reaches them through these
// hooks, which the physics library installs at start-up. Until it does, no scene can be made
// with physics and nodes cannot carry bodies.
class PhysicsHooks
{
public:
    virtual ~PhysicsHooks() = default;

    // The body's node link is set and the node takes a reference to it.
    virtual void attachBody(PhysicsBody* body, Node* node) = 0;
    // The body leaves its world, drops its link to `node` (kept when it names another node)
    // and loses that node's reference. A node being destroyed passes `nodeDestroyed`, so no
    // contact is reported about a node that is going away.
    virtual void detachBody(PhysicsBody* body, Node* node, bool nodeDestroyed) = 0;
    virtual Node* getBodyNode(PhysicsBody* body) = 0;
    virtual PhysicsWorld* getBodyWorld(PhysicsBody* body) = 0;
    virtual void removeBodyFromWorld(PhysicsBody* body) = 0;
    virtual void setBodyPosition(PhysicsBody* body, const Point& worldPosition) = 0;
    virtual void setBodyRotation(PhysicsBody* body, float degrees) = 0;

    // Null when the world cannot be made.
    virtual PhysicsWorld* createWorld(Scene& scene) = 0;
    virtual void destroyWorld(PhysicsWorld* world) = 0;
    virtual void addBodyToWorld(PhysicsWorld* world, PhysicsBody* body) = 0;
    virtual void updateWorld(PhysicsWorld* world, float delta) = 0;

    // Null until the physics library is linked and has installed itself.
    static PhysicsHooks* get();
    static void set(PhysicsHooks* hooks);
};

} // namespace engine
