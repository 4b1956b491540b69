/*
 * Drives the engine's director by hand for benchmarks. open configures the main screen, attaches a
 * GL view and installs a clock, and step then advances that clock by 1/60 s and runs one pass of
 * the director's main loop. close ends the director and runs one last pass. useBundle points file
 * lookups at a resource bundle and a new private directory, which removeWritable deletes.
 */
#include "bench/support/BenchDirector.h"

#include <cstdlib>
#include <unistd.h>

#include "engine/base/FileUtils.h"
#include "engine/director/Director.h"
#include "engine/platform/FileUtilsLinux.h"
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
    // The director reads time from this clock, so each step gives the frame the same 1/60 s delta.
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
    // director is cleared at the end, so a second close returns here.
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

bool BenchDirector::useBundle(const char* name, const char* bundleDir, std::string* error)
{
    // mkdtemp rewrites the XXXXXX in place, so pattern becomes the new directory's path.
    std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        *error = "no private writable directory";
        return false;
    }
    writable = pattern;
    engine::FileUtilsLinux::setResourceRootOverride(bundleDir);
    engine::FileUtilsLinux::setWritablePathOverride(writable);
    engine::FileUtils::getInstance()->setSearchPaths({"sounds", "cfgs", "AdRes", ""});
    return true;
}

void BenchDirector::removeWritable()
{
    // The path is wrapped in single quotes for the shell, so only /tmp/ paths without a quote are
    // removed. After clearing, a repeat call stops here.
    if (writable.rfind("/tmp/", 0) != 0 || writable.find('\'') != std::string::npos)
        return;
    const std::string command = "rm -rf '" + writable + "'";
    (void)std::system(command.c_str());
    writable.clear();
}
