#pragma once

#include <string>

#include "engine/2d/Node.h"

namespace engine {

class PhysicsWorld;

// The root of a tree that the director runs.
class Scene : public Node
{
public:
    static Scene* create();
    // A scene that owns a physics world and steps it every frame; null when the world cannot
    // be made (no physics library linked).
    static Scene* createWithPhysics();

    ~Scene() override;
    std::string getDescription() const override;

    using Node::addChild;
    // Bodies anywhere in the added subtree join this scene's world.
    void addChild(Node* child, int localZOrder, int tag) override;
    Scene* getScene() override { return this; }
    void update(float delta) override;
    bool init() override;
    bool initWithPhysics();

    // Adds the bodies of `node` and of its descendants (depth first) to the world, if any.
    void addChildToPhysicsWorld(Node* node);
    PhysicsWorld* getPhysicsWorld() const { return _physicsWorld; }

protected:
    Scene();

    PhysicsWorld* _physicsWorld = nullptr; // owned; only scenes made with physics have one
};

} // namespace engine
