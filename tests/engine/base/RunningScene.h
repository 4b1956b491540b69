#pragma once

#include "engine/2d/Scene.h"
#include "engine/base/Acceleration.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Clock.h"
#include "engine/base/Director.h"
#include "engine/base/EventAcceleration.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/EventKeyboard.h"

namespace engine_test {

// A scene that the director runs, stepped by whole frames of 1/60 s on a manual clock, with
// the event dispatcher switched on as installing a GL view would.
class RunningScene
{
public:
    RunningScene()
    {
        director = engine::Director::getInstance();
        director->setClock(&clock);
        scene = engine::Scene::create();
        director->runWithScene(scene);
        step(2); // the first frame after starting measures no time; the second enters the scene
        dispatcher = director->getEventDispatcher();
        dispatcher->setEnabled(true);
    }

    ~RunningScene()
    {
        director->end();
        director->mainLoop();
        engine::PoolManager::destroyInstance();
    }

    RunningScene(const RunningScene&) = delete;
    RunningScene& operator=(const RunningScene&) = delete;

    void step(int frames = 1)
    {
        for (int i = 0; i < frames; ++i) {
            clock.advance(1.0 / 60.0);
            director->mainLoop();
        }
    }

    // A key going down and up again.
    void pressAndRelease(engine::EventKeyboard::KeyCode key)
    {
        engine::EventKeyboard down(key, true);
        engine::EventKeyboard up(key, false);
        dispatcher->dispatchEvent(&down);
        dispatcher->dispatchEvent(&up);
    }

    void sendAcceleration(double x, double y, double z)
    {
        engine::Acceleration sample;
        sample.x = x;
        sample.y = y;
        sample.z = z;
        engine::EventAcceleration event(sample);
        dispatcher->dispatchEvent(&event);
    }

    engine::ManualClock clock{100.0};
    engine::Director* director = nullptr;
    engine::Scene* scene = nullptr;
    engine::EventDispatcher* dispatcher = nullptr;
};

} // namespace engine_test
