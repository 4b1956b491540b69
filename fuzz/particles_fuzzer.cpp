// Loads arbitrary bytes as a particle property list into a quad particle system on a headless
// GL context, embedded images included, then runs it for a few frames and draws it.
#include <dlfcn.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/2d/Scene.h"
#include "engine/2d/particles/ParticleSystemQuad.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Clock.h"
#include "engine/base/Log.h"
#include "engine/director/Director.h"
#include "engine/platform/GLView.h"
#include "engine/platform/MainScreen.h"
#include "engine/platform/PlatformView.h"
#include "engine/renderer/TextureCache.h"

namespace {

// An 8 x 8 white PNG, the texture file that lists may name.
const unsigned char kSparkPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x08, 0x06, 0x00, 0x00, 0x00, 0xc4, 0x0f, 0xbe, 0x8b, 0x00, 0x00, 0x00,
    0x0f, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0x4f, 0x00, 0x30, 0x8c, 0x0c, 0x05, 0x00, 0x84, 0xb5,
    0xff, 0x01, 0x74, 0x42, 0xd9, 0x80, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

engine::ManualClock g_clock{1.0};
engine::Director* g_director = nullptr;
engine::Scene* g_scene = nullptr;
std::string g_listPath;

bool writeFile(const std::string& path, const void* bytes, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

void step()
{
    g_clock.advance(1.0 / 60.0);
    g_director->mainLoop();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every rejected list is logged; printing them all would slow the run down.
    engine::setLogSink([](const char*) {});
    setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 0);
    setenv("EGL_PLATFORM", "surfaceless", 0);
    // The driver stays loaded to the end, so leak reports inside it can be symbolised.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);

    char dir[] = "/tmp/fuzz-particles-XXXXXX";
    if (!mkdtemp(dir))
        std::abort();
    g_listPath = std::string(dir) + "/effect.plist";
    if (!writeFile(std::string(dir) + "/spark.png", kSparkPng, sizeof kSparkPng))
        std::abort();

    engine::MainScreen::Settings screen;
    screen.headless = true;
    screen.bounds = engine::Size(64, 64);
    engine::MainScreen::configure(screen);
    g_director = engine::Director::getInstance();
    g_director->setClock(&g_clock);
    engine::GLView* view = engine::GLView::create("fuzz-particles");
    if (!view)
        std::abort();
    g_director->setOpenGLView(view);
    view->setDesignResolutionSize(64, 64, engine::ResolutionPolicy::EXACT_FIT);
    view->getPlatformView()->makeCurrent();
    g_director->setProjection(engine::Director::Projection::_2D);
    g_scene = engine::Scene::create();
    g_director->runWithScene(g_scene);
    step();
    step();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!writeFile(g_listPath, data, size))
        std::abort();
    std::srand(7);

    engine::ParticleSystemQuad* system = engine::ParticleSystemQuad::create(g_listPath);
    if (system) {
        // The director's frames drain the autorelease pool; the system may also remove itself.
        system->retain();
        system->setAutoRemoveOnFinish((size & 1) != 0);
        // A few frames off stage, then on stage so the director updates and draws it.
        for (int i = 0; i < 3; ++i)
            system->update(1.0f / 60.0f);
        g_scene->addChild(system);
        step();
        step();
        system->removeFromParent();
        system->release();
    }
    // Nothing carries over to the next input: no system, no texture keyed by the list.
    engine::PoolManager::getInstance()->getCurrentPool()->clear();
    g_director->getTextureCache()->removeAllTextures();
    return 0;
}
