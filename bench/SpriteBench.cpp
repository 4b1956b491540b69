// N moving 64 x 64 sprites from one sheet, drawn headless through the director, against the
// same sprites drawn by SDL2's own 2D renderer on its GLES2 backend, on surfaces of the same
// size and with the same texture, in one run. Each iteration is one whole frame, finished
// with glFinish; the CPU column is the main thread's time per frame. The last line printed is
// "ratio: X", the engine's CPU time per frame over SDL's for N = 10000.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <GLES2/gl2.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/2d/Scene.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Clock.h"
#include "engine/director/Director.h"
#include "engine/base/Value.h"
#include "engine/platform/GLView.h"
#include "engine/platform/MainScreen.h"
#include "engine/platform/PlatformView.h"
#include "engine/platform/RunLoop.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kSheet = 256; // 4 x 4 frames of 64 x 64
constexpr int kFrame = 64;
constexpr int kFrames = (kSheet / kFrame) * (kSheet / kFrame);

// The sheet's pixels: each frame a different colour with a translucent border.
std::vector<uint8_t> sheetPixels()
{
    std::vector<uint8_t> pixels(static_cast<size_t>(kSheet * kSheet * 4));
    for (int y = 0; y < kSheet; ++y) {
        for (int x = 0; x < kSheet; ++x) {
            const int frame = (y / kFrame) * (kSheet / kFrame) + x / kFrame;
            const int fx = x % kFrame;
            const int fy = y % kFrame;
            const bool border = fx < 4 || fy < 4 || fx >= kFrame - 4 || fy >= kFrame - 4;
            uint8_t* p = &pixels[static_cast<size_t>((y * kSheet + x) * 4)];
            p[0] = static_cast<uint8_t>(40 + frame * 13);
            p[1] = static_cast<uint8_t>(255 - frame * 11);
            p[2] = static_cast<uint8_t>((fx * 4) & 0xFF);
            p[3] = border ? 128 : 255;
        }
    }
    return pixels;
}

// Where sprite i is at frame f: every sprite moves every frame, wrapping around the surface.
struct Motion
{
    static float x(int i, int f) { return static_cast<float>((i * 37 + f * (1 + i % 5)) % kWidth); }
    static float y(int i, int f) { return static_cast<float>((i * 53 + f * (1 + i % 3)) % kHeight); }
};

// ---- the engine: a director on a headless view ----

class EngineStage
{
public:
    bool setUp(std::string* error)
    {
        engine::MainScreen::Settings screen;
        screen.headless = true;
        screen.bounds = engine::Size(kWidth, kHeight);
        engine::MainScreen::configure(screen);

        director = engine::Director::getInstance();
        director->setClock(&clock);
        glview = engine::GLView::create("sprite-bench");
        if (!glview) {
            *error = "no headless GL view";
            return false;
        }
        director->setOpenGLView(glview);
        glview->setDesignResolutionSize(kWidth, kHeight, engine::ResolutionPolicy::EXACT_FIT);
        makeCurrent();
        director->setProjection(engine::Director::Projection::_2D);

        // One sheet: its texture and a frame dictionary in format 0.
        const std::vector<uint8_t> pixels = sheetPixels();
        auto* image = new engine::Image();
        image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), kSheet, kSheet, 8);
        engine::Texture2D* texture = director->getTextureCache()->addImage(image, "bench-sheet");
        image->release();
        if (!texture) {
            *error = "no sheet texture";
            return false;
        }
        engine::ValueMap frames;
        for (int i = 0; i < kFrames; ++i) {
            engine::ValueMap f;
            f["x"] = (i % (kSheet / kFrame)) * kFrame;
            f["y"] = (i / (kSheet / kFrame)) * kFrame;
            f["width"] = kFrame;
            f["height"] = kFrame;
            f["originalWidth"] = kFrame;
            f["originalHeight"] = kFrame;
            frames["f" + std::to_string(i)] = engine::Value(std::move(f));
        }
        engine::ValueMap sheet;
        sheet["frames"] = engine::Value(std::move(frames));
        engine::SpriteFrameCache::getInstance()->addSpriteFramesWithDictionary(sheet, texture);

        scene = engine::Scene::create();
        director->runWithScene(scene);
        step();
        step();
        return true;
    }

    void tearDown()
    {
        if (!director)
            return;
        makeCurrent();
        director->end();
        director->mainLoop();
        engine::RunLoop::destroyInstance();
        director = nullptr;
    }

    void makeCurrent() { glview->getPlatformView()->makeCurrent(); }

    void step()
    {
        clock.advance(1.0 / 60.0);
        director->mainLoop();
    }

    engine::ManualClock clock{1.0};
    engine::Director* director = nullptr;
    engine::GLView* glview = nullptr;
    engine::Scene* scene = nullptr;
};

// ---- SDL's renderer on its GLES2 backend ----

class SdlStage
{
public:
    bool setUp(std::string* error)
    {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengles2");
        SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            *error = SDL_GetError();
            return false;
        }
        window = SDL_CreateWindow("sdl-bench", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) {
            *error = SDL_GetError();
            return false;
        }
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
        if (!renderer) {
            *error = SDL_GetError();
            return false;
        }
        SDL_RendererInfo info;
        SDL_GetRendererInfo(renderer, &info);
        if (std::string(info.name) != "opengles2") {
            *error = std::string("SDL chose the ") + info.name + " renderer";
            return false;
        }
        context = SDL_GL_GetCurrentContext();

        const std::vector<uint8_t> pixels = sheetPixels();
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, kSheet, kSheet);
        if (!texture) {
            *error = SDL_GetError();
            return false;
        }
        SDL_UpdateTexture(texture, nullptr, pixels.data(), kSheet * 4);
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
        return true;
    }

    void tearDown()
    {
        if (texture)
            SDL_DestroyTexture(texture);
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
        texture = nullptr;
        renderer = nullptr;
        window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // SDL skips a switch to the context it believes current, so release it first: the
    // engine's context may have been made current behind its back.
    void makeCurrent()
    {
        SDL_GL_MakeCurrent(window, nullptr);
        SDL_GL_MakeCurrent(window, context);
    }

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_GLContext context = nullptr;
    SDL_Texture* texture = nullptr;
};

EngineStage g_engine;
SdlStage g_sdl;
bool g_ready = false;
std::string g_setupError;

void BM_EngineSprites(benchmark::State& state)
{
    if (!g_ready) {
        state.SkipWithError(g_setupError.c_str());
        return;
    }
    g_engine.makeCurrent();
    const int n = static_cast<int>(state.range(0));
    engine::Node* layer = engine::Node::create();
    std::vector<engine::Sprite*> sprites;
    sprites.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        engine::Sprite* sprite = engine::Sprite::createWithSpriteFrameName("f" + std::to_string(i % kFrames));
        layer->addChild(sprite);
        sprites.push_back(sprite);
    }
    g_engine.scene->addChild(layer);

    int frame = 0;
    double drawCalls = 0;
    for (auto _ : state) {
        for (int i = 0; i < n; ++i)
            sprites[static_cast<size_t>(i)]->setPosition(Motion::x(i, frame), Motion::y(i, frame));
        g_engine.step();
        glFinish();
        drawCalls += static_cast<double>(g_engine.director->getRenderer()->getDrawnBatches());
        ++frame;
    }
    state.counters["draw_calls"] = benchmark::Counter(drawCalls, benchmark::Counter::kAvgIterations);
    layer->removeFromParent();
    g_engine.step();
}

void BM_SdlSprites(benchmark::State& state)
{
    if (!g_ready) {
        state.SkipWithError(g_setupError.c_str());
        return;
    }
    g_sdl.makeCurrent();
    const int n = static_cast<int>(state.range(0));
    std::vector<SDL_Rect> sources(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int f = i % kFrames;
        sources[static_cast<size_t>(i)] = {(f % (kSheet / kFrame)) * kFrame, (f / (kSheet / kFrame)) * kFrame, kFrame,
                                           kFrame};
    }

    int frame = 0;
    for (auto _ : state) {
        SDL_SetRenderDrawColor(g_sdl.renderer, 0, 0, 0, 255);
        SDL_RenderClear(g_sdl.renderer);
        for (int i = 0; i < n; ++i) {
            // Centred on the same point as the engine's sprite; SDL's y grows downward.
            const SDL_FRect dst = {Motion::x(i, frame) - kFrame / 2.0f,
                                   kHeight - Motion::y(i, frame) - kFrame / 2.0f, kFrame, kFrame};
            SDL_RenderCopyF(g_sdl.renderer, g_sdl.texture, &sources[static_cast<size_t>(i)], &dst);
        }
        SDL_RenderPresent(g_sdl.renderer);
        glFinish();
        ++frame;
    }
}

BENCHMARK(BM_EngineSprites)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdlSprites)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Shows the runs as usual and keeps each one's CPU time per frame and draw calls.
class KeepingReporter : public benchmark::ConsoleReporter
{
public:
    // Colours only on a terminal, so that piped output stays plain text.
    KeepingReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0)
                continue;
            Result& r = results[run.benchmark_name()];
            r.cpuMs = run.GetAdjustedCPUTime(); // in the run's unit: milliseconds
            auto calls = run.counters.find("draw_calls");
            r.drawCalls = calls == run.counters.end() ? -1.0 : double(calls->second);
        }
    }

    struct Result
    {
        double cpuMs = -1.0;
        double drawCalls = -1.0;
    };
    std::map<std::string, Result> results;
};

} // namespace

int main(int argc, char** argv)
{
    // Headless GL as in the tests; an explicit setting from outside wins.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 0);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    g_ready = g_engine.setUp(&g_setupError) && g_sdl.setUp(&g_setupError);
    if (!g_ready)
        std::fprintf(stderr, "setup failed: %s\n", g_setupError.c_str());

    KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    g_sdl.tearDown();
    g_engine.tearDown();
    engine::PoolManager::destroyInstance();

    for (int n : {1000, 10000}) {
        const auto e = reporter.results.find("BM_EngineSprites/" + std::to_string(n));
        const auto s = reporter.results.find("BM_SdlSprites/" + std::to_string(n));
        if (e == reporter.results.end() || s == reporter.results.end())
            continue;
        std::printf("N = %d: engine %.3f ms CPU per frame with %.1f draw calls per frame; SDL %.3f ms CPU per frame\n",
                    n, e->second.cpuMs, e->second.drawCalls, s->second.cpuMs);
    }
    const auto e = reporter.results.find("BM_EngineSprites/10000");
    const auto s = reporter.results.find("BM_SdlSprites/10000");
    if (e == reporter.results.end() || s == reporter.results.end() || s->second.cpuMs <= 0.0) {
        std::printf("ratio: unavailable\n");
        return 1;
    }
    std::printf("ratio: %.3f\n", e->second.cpuMs / s->second.cpuMs);
    return 0;
}
