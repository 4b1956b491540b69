#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <SDL2/SDL.h>

#include <functional>
#include <thread>

#include "engine/2d/Node.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/2d/Scene.h"
#include "engine/director/Director.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventListenerTouch.h"
#include "engine/platform/AppLifecycle.h"
#include "engine/platform/Application.h"
#include "engine/platform/ES2Renderer.h"
#include "engine/platform/GLView.h"
#include "engine/platform/MainScreen.h"
#include "engine/platform/PlatformView.h"
#include "engine/platform/RunLoop.h"
#include "engine/platform/SDLEventPump.h"

namespace {

class SmokeApp : public engine::Application
{
public:
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
};

class Quiet : public engine::ApplicationLifecycleDelegate
{
public:
    int terminated = 0;
    void applicationWillResignActive() override {}
    void applicationDidBecomeActive() override {}
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}
    void applicationWillTerminate() override { ++terminated; }
};

// The main screen as a window of that many points.
void configureWindow(float width, float height, bool sharedContextAhead = false)
{
    engine::MainScreen::Settings screen;
    screen.headless = false;
    screen.bounds = engine::Size(width, height);
    screen.sharedContextAhead = sharedContextAhead;
    engine::MainScreen::configure(screen);
}

// A real SDL window with a GL ES 2.0 context, driven through the director and the event pump.
TEST(SDLWindow, OpensDrawsPresentsAndTakesEventsFromSDLsQueue)
{
    SmokeApp app;
    configureWindow(160, 284);

    engine::GLView* glview = engine::GLView::create("smoke");
    ASSERT_NE(glview, nullptr) << SDL_GetError();
    engine::PlatformView* view = glview->getPlatformView();
    ASSERT_NE(view->window(), nullptr);
    EXPECT_FALSE(view->renderer()->isOffscreen());
    EXPECT_EQ(view->renderer()->defaultFrameBuffer(), 0u);
    EXPECT_EQ(view->getWidth(), 160);

    engine::Director* director = engine::Director::getInstance();
    director->setOpenGLView(glview);
    glview->setDesignResolutionSize(680, 1136, engine::ResolutionPolicy::FIXED_HEIGHT);

    engine::Scene* scene = engine::Scene::create();
    engine::Node* node = engine::Node::create();
    scene->addChild(node);
    int began = 0;
    auto* listener = engine::EventListenerTouchAllAtOnce::create();
    listener->onTouchesBegan = [&](const std::vector<engine::Touch*>&, engine::Event*) { ++began; };
    director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, node);
    director->runWithScene(scene);

    Quiet lifecycleLog;
    engine::AppLifecycle lifecycle(&lifecycleLog);
    engine::SDLEventPump pump(view, &lifecycle);
    engine::RunLoop* loop = engine::RunLoop::getInstance();
    loop->setEventPump([&] { pump.pump(); });
    view->setFrameCaptureEnabled(true);
    loop->run(3); // real time on the monotonic clock, three refreshes

    ASSERT_EQ(view->capturedWidth(), 160);
    const std::vector<uint8_t>& frame = view->capturedFrame();
    ASSERT_EQ(frame.size(), 160u * 284 * 4);
    EXPECT_EQ(frame[3], 255) << "a cleared, opaque frame";

    SDL_Event down{};
    down.type = SDL_FINGERDOWN;
    down.tfinger.touchId = 3;
    down.tfinger.fingerId = 1;
    down.tfinger.x = 0.5f;
    down.tfinger.y = 0.5f;
    ASSERT_EQ(SDL_PushEvent(&down), 1);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    loop->run(); // the pump delivers the finger, then the quit stops the loop
    EXPECT_EQ(began, 1);
    EXPECT_EQ(lifecycleLog.terminated, 1);

    director->end();
    loop->step(1);
    loop->setEventPump(nullptr);
    engine::RunLoop::destroyInstance();
}

// The click that brings the window back from behind another one is a tap like any other.
TEST(SDLWindow, LetsTheClickThatFocusesItThrough)
{
    SmokeApp app;
    configureWindow(68, 114);
    SDL_ResetHints();

    engine::GLView* glview = engine::GLView::create("focus");
    ASSERT_NE(glview, nullptr) << SDL_GetError();
    engine::Director* director = engine::Director::getInstance();
    director->setOpenGLView(glview);
    EXPECT_NE(glview->getPlatformView()->window(), nullptr);
    EXPECT_TRUE(SDL_GetHintBoolean(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, SDL_FALSE));

    director->end();
    engine::RunLoop::getInstance()->step(1);
    engine::RunLoop::destroyInstance();
}

// The window's GL comes through EGL on X11 too (set before the video starts, when SDL reads it),
// so that the window's context is lent to the texture loader's thread: a context made ahead
// waits for it, and the opener hands it to that thread.
TEST(SDLWindow, LendsItsContextToALoaderThread)
{
    SmokeApp app;
    configureWindow(68, 114, true);
    SDL_ResetHints();

    engine::GLView* glview = engine::GLView::create("loader");
    ASSERT_NE(glview, nullptr) << SDL_GetError();
    engine::Director* director = engine::Director::getInstance();
    director->setOpenGLView(glview);
    engine::PlatformView* view = glview->getPlatformView();
    ASSERT_NE(view->window(), nullptr);
    EXPECT_TRUE(SDL_GetHintBoolean(SDL_HINT_VIDEO_X11_FORCE_EGL, SDL_FALSE));
    EXPECT_TRUE(view->renderer()->hasSharedContextAhead());
    const auto opener = view->renderer()->sharedContextOpener();
    ASSERT_TRUE(opener);
    bool opened = false;
    std::thread loader([&] {
        if (const std::function<void()> close = opener()) {
            opened = true;
            close();
        }
    });
    loader.join();
    EXPECT_TRUE(opened);

    director->end();
    engine::RunLoop::getInstance()->step(1);
    engine::RunLoop::destroyInstance();
    engine::MainScreen::configure(engine::MainScreen::Settings());
}

// The driver loaded before any window (the caller's work overlaps the load): the window finds
// it, and the load ahead is given back with it, so nothing of it outlives the window.
TEST(SDLWindow, TakesTheDriverLoadedAheadAndGivesTheLoadBack)
{
    SmokeApp app;
    configureWindow(68, 114);

    ASSERT_TRUE(engine::PlatformView::loadDriver()) << SDL_GetError();
    EXPECT_NE(SDL_GL_GetProcAddress("glClear"), nullptr) << "loaded with no window yet";
    EXPECT_TRUE(engine::PlatformView::loadDriver()) << "once is enough";
    engine::PlatformView* view = engine::PlatformView::create(engine::MainScreen::bounds());
    ASSERT_NE(view, nullptr) << SDL_GetError();
    ASSERT_NE(view->window(), nullptr);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char pixel[4] = {};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[1], 255);
    engine::PoolManager::getInstance()->getCurrentPool()->clear(); // the view goes, with its window
    EXPECT_EQ(SDL_GL_GetProcAddress("glClear"), nullptr) << "no load of the driver outlives the window";
    engine::MainScreen::configure(engine::MainScreen::Settings());
}

} // namespace
