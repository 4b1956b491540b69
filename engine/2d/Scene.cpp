/*
 * Builds scenes sized to the window. A scene can also own a physics world, which is created,
 * stepped and destroyed through the PhysicsHooks singleton. initWithPhysics creates the world and
 * schedules per-frame updates, and update steps the world after the node's own update. Adding a
 * child walks the child's whole subtree so that its bodies join the world, and the destructor
 * hands the world back to the hooks.
 */
#include "engine/2d/Scene.h"

#include <new>

#include "engine/2d/PhysicsHooks.h"
#include "engine/base/AutoreleaseCreate.h"
#include "engine/base/EngineContext.h"
#include "engine/base/StringUtils.h"

namespace engine {

Scene::Scene()
{
    _ignoreAnchorPointForPosition = true;
    setAnchorPoint(Point(0.5f, 0.5f));
}

Scene* Scene::create()
{
    // The nothrow allocation may give null, which counts as a failed init for
    // autoreleaseIfInitialised.
    Scene* scene = new (std::nothrow) Scene();
    return autoreleaseIfInitialised(scene, scene && scene->init());
}

Scene* Scene::createWithPhysics()
{
    Scene* scene = new (std::nothrow) Scene();
    return autoreleaseIfInitialised(scene, scene && scene->initWithPhysics());
}

Scene::~Scene()
{
    if (_physicsWorld) {
        if (PhysicsHooks* hooks = PhysicsHooks::get())
            hooks->destroyWorld(_physicsWorld);
        _physicsWorld = nullptr;
    }
}

bool Scene::init()
{
    setContentSize(EngineContext::get()->getWinSize());
    return true;
}

bool Scene::initWithPhysics()
{
    // Without hooks no world can be made, so the scene fails to initialise.
    PhysicsHooks* hooks = PhysicsHooks::get();
    if (!hooks)
        return false;
    setContentSize(EngineContext::get()->getWinSize());
    _physicsWorld = hooks->createWorld(*this);
    if (!_physicsWorld)
        return false;
    // Makes update run each frame, which steps the world.
    scheduleUpdate();
    return true;
}

std::string Scene::getDescription() const
{
    return StringUtils::format("<Scene | tag = %d>", _tag);
}

void Scene::addChild(Node* child, int localZOrder, int tag)
{
    Node::addChild(child, localZOrder, tag);
    addChildToPhysicsWorld(child);
}

void Scene::update(float delta)
{
    Node::update(delta);
    if (_physicsWorld) {
        if (PhysicsHooks* hooks = PhysicsHooks::get())
            hooks->updateWorld(_physicsWorld, delta);
    }
}

void Scene::addChildToPhysicsWorld(Node* node)
{
    // A scene without a world ignores bodies, as does a null node.
    if (!_physicsWorld || !node)
        return;
    PhysicsHooks* hooks = PhysicsHooks::get();
    if (!hooks)
        return;
    if (PhysicsBody* body = node->getPhysicsBody())
        hooks->addBodyToWorld(_physicsWorld, body);
    // Recurses by index, so each child's subtree is finished before the next sibling is visited.
    for (size_t i = 0; i < node->getChildren().size(); ++i)
        addChildToPhysicsWorld(node->getChildren().at(i));
}

} // namespace engine
