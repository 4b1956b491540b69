/*
 * Provides a gtest fixture that boots a headless director over an offscreen GL view and records
 * every touch event it delivers. build configures MainScreen, puts the run loop in stepped mode,
 * attaches a GLView to the director, and runs a scene whose single node carries an all-at-once
 * touch listener; it then steps twice so the scene is running. Each listener callback appends one
 * TouchRecord to events. Tests feed raw platform touches through begin, move and end, which
 * forward parallel id and coordinate arrays to the GL view. teardown cancels open touches, ends
 * the director, steps once more and destroys the run loop singleton, and a derived fixture can
 * override SetUp to call build with other dimensions.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/2d/Scene.h"
#include "engine/director/Director.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventListenerTouch.h"
#include "engine/2d/events/EventTouch.h"
#include "engine/2d/events/Touch.h"
#include "engine/platform/Application.h"
#include "engine/platform/DirectorCaller.h"
#include "engine/platform/GLView.h"
#include "engine/platform/MainScreen.h"
#include "engine/platform/PlatformView.h"
#include "engine/platform/RunLoop.h"

namespace platform_test {

// The smallest application: its start-up result is chosen by the test.
class TestApplication : public engine::Application
{
public:
    // Value returned from applicationDidFinishLaunching, so a test can make start-up fail.
    bool launchResult = true;
    // Counters bumped once per callback, letting a test check how often each hook fired.
    int launches = 0;
    int backgrounds = 0;
    int foregrounds = 0;

    bool applicationDidFinishLaunching() override
    {
        ++launches;
        return launchResult;
    }
    void applicationDidEnterBackground() override { ++backgrounds; }
    void applicationWillEnterForeground() override { ++foregrounds; }
};

// What a touch listener saw: one entry per event.
struct TouchRecord
{
    engine::EventTouch::EventCode code;
    // Parallel vectors: index i of each belongs to the i-th touch of the event, in the order the
    // listener received them.
    std::vector<int> ids;
    std::vector<engine::Point> points;
    std::vector<engine::Point> previous;
    std::vector<engine::Point> starts;
};

// A headless director with a GL view over an offscreen surface of `width` x `height` pixels,
// a running scene whose one node records every touch event, and the stepped run loop.
class HeadlessView : public ::testing::Test
{
protected:
    // Default surface of 640 x 1136 pixels at scale 1, so points and pixels coincide.
    void SetUp() override { build(640, 1136, 1.0f); }
    void TearDown() override { teardown(); }

    void build(int width, int height, float scale)
    {
        engine::MainScreen::Settings screen;
        screen.headless = true;
        // Bounds are in points, meaning pixels divided by scale; for example 1242 / 3 = 414.
        screen.bounds = engine::Size(width / scale, height / scale);
        screen.scale = scale;
        engine::MainScreen::configure(screen);

        loop = engine::RunLoop::getInstance();
        // In stepped mode the test advances frames explicitly through step calls.
        loop->setStepped(true);
        director = engine::Director::getInstance();
        glview = engine::GLView::create("test");
        // An ASSERT in a void helper returns only from build, so the remaining setup is skipped on
        // failure.
        ASSERT_NE(glview, nullptr);
        director->setOpenGLView(glview);
        view = glview->getPlatformView();

        scene = engine::Scene::create();
        node = engine::Node::create();
        scene->addChild(node);
        auto* listener = engine::EventListenerTouchAllAtOnce::create();
        // Factory that returns one callback per event code, so all four handlers share the same
        // recording body; the inner lambda captures code by value.
        auto record = [this](engine::EventTouch::EventCode code) {
            return [this, code](const std::vector<engine::Touch*>& touches, engine::Event*) {
                TouchRecord r{code, {}, {}, {}, {}};
                for (engine::Touch* t : touches) {
                    r.ids.push_back(t->getID());
                    r.points.push_back(t->getLocationInView());
                    r.previous.push_back(t->getPreviousLocationInView());
                    r.starts.push_back(t->getStartLocationInView());
                }
                events.push_back(r);
            };
        };
        listener->onTouchesBegan = record(engine::EventTouch::EventCode::BEGAN);
        listener->onTouchesMoved = record(engine::EventTouch::EventCode::MOVED);
        listener->onTouchesEnded = record(engine::EventTouch::EventCode::ENDED);
        listener->onTouchesCancelled = record(engine::EventTouch::EventCode::CANCELLED);
        // Scene graph priority ties the listener to node, so it only hears touches while node is
        // in the running scene.
        director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, node);
        director->runWithScene(scene);
        ASSERT_TRUE(engine::DirectorCaller::hasSharedInstance());
        // The first pass after starting measures no time; the second enters the scene.
        loop->step(2);
        ASSERT_EQ(director->getRunningScene(), scene);
    }

    void teardown()
    {
        // Returns early when director was never set, and clearing it below turns a second call
        // into a no-op.
        if (!director)
            return;
        // Cancelling first lets any open touch finish while the director and the listener still
        // exist.
        glview->cancelAllTouches();
        director->end();
        // One more step gives the end request a pass to take effect before the loop singleton is
        // destroyed.
        loop->step(1);
        director = nullptr;
        engine::RunLoop::destroyInstance();
    }

    // Platform touches in surface pixels, straight to the GL view.
    void begin(std::vector<intptr_t> ids, std::vector<float> xs, std::vector<float> ys)
    {
        // ids, xs and ys must be the same length, because the count is taken from ids alone.
        glview->handleTouchesBegin(static_cast<int>(ids.size()), ids.data(), xs.data(), ys.data());
    }
    void move(std::vector<intptr_t> ids, std::vector<float> xs, std::vector<float> ys)
    {
        glview->handleTouchesMove(static_cast<int>(ids.size()), ids.data(), xs.data(), ys.data());
    }
    void end(std::vector<intptr_t> ids, std::vector<float> xs, std::vector<float> ys)
    {
        glview->handleTouchesEnd(static_cast<int>(ids.size()), ids.data(), xs.data(), ys.data());
    }

    TestApplication app;
    engine::RunLoop* loop = nullptr;
    engine::Director* director = nullptr;
    engine::GLView* glview = nullptr;
    engine::PlatformView* view = nullptr;
    engine::Scene* scene = nullptr;
    engine::Node* node = nullptr;
    // Filled by the listener callbacks, one entry per delivered event, in delivery order.
    std::vector<TouchRecord> events;
};

} // namespace platform_test
