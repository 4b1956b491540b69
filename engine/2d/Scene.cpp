#include "engine/2d/Scene.h"

#include <new>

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
    Scene* scene = new (std::nothrow) Scene();
    return autoreleaseIfInitialised(scene, scene && scene->init());
}

bool Scene::init()
{
    setContentSize(EngineContext::get()->getWinSize());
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
}

void Scene::addChildToPhysicsWorld(Node* node)
{
    if (!_physicsWorld || !node)
        return;
}

} // namespace engine
