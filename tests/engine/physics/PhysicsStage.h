#pragma once

#include "engine/2d/Scene.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Clock.h"
#include "engine/director/Director.h"
#include "engine/physics/PhysicsWorld.h"

namespace engine_test {

// A physics scene that the director runs, stepped by whole frames of 1/60 s on a manual clock,
// with the event dispatcher switched on as installing a GL view would.
class PhysicsStage
{
public:
    PhysicsStage()
    {
        director = engine::Director::getInstance();
        director->setClock(&clock);
        scene = engine::Scene::createWithPhysics();
        world = scene->getPhysicsWorld();
        director->runWithScene(scene);
        step(2); // the first frame after starting measures no time; the second enters the scene
        director->getEventDispatcher()->setEnabled(true);
    }

    ~PhysicsStage()
    {
        director->end();
        director->mainLoop();
        engine::PoolManager::destroyInstance();
    }

    PhysicsStage(const PhysicsStage&) = delete;
    PhysicsStage& operator=(const PhysicsStage&) = delete;

    // Whole frames; the autorelease pool drains after each, as in the running game.
    void step(int frames = 1)
    {
        for (int i = 0; i < frames; ++i) {
            clock.advance(1.0 / 60.0);
            director->mainLoop();
        }
    }

    engine::ManualClock clock{100.0};
    engine::Director* director = nullptr;
    engine::Scene* scene = nullptr;
    engine::PhysicsWorld* world = nullptr;
};

} // namespace engine_test
