#include "bench/support/BenchDirector.h"

#include "engine/director/Director.h"
#include "engine/platform/GLView.h"
#include "engine/platform/MainScreen.h"
#include "engine/platform/PlatformView.h"
#include "engine/platform/RunLoop.h"

bool BenchDirector::open(const char* name, int width, int height, bool headless, std::string* error)
{
    engine::MainScreen::Settings screen;
    screen.headless = headless;
    screen.bounds = engine::Size(static_cast<float>(width), static_cast<float>(height));
    engine::MainScreen::configure(screen);

    director = engine::Director::getInstance();
    director->setClock(&clock);
    glview = engine::GLView::create(name);
    if (!glview) {
        *error = headless ? "no headless GL view" : "no GL view";
        return false;
    }
    director->setOpenGLView(glview);
    glview->setDesignResolutionSize(static_cast<float>(width), static_cast<float>(height),
                                    engine::ResolutionPolicy::EXACT_FIT);
    makeCurrent();
    director->setProjection(engine::Director::Projection::_2D);
    return true;
}

void BenchDirector::close()
{
    if (!director)
        return;
    makeCurrent();
    director->end();
    director->mainLoop();
    engine::RunLoop::destroyInstance();
    director = nullptr;
}

void BenchDirector::makeCurrent()
{
    glview->getPlatformView()->makeCurrent();
}

void BenchDirector::step()
{
    clock.advance(1.0 / 60.0);
    director->mainLoop();
}
