// N moving 64 x 64 sprites from one sheet, drawn through the director as the game draws them,
// against the same sprites drawn by SDL2's own 2D renderer on its GLES2 backend.
//
// The comparison is kept fair: both draw into an SDL window of the same size on the offscreen
// driver, asked for with the same GL attributes (the game's: 16-bit colour, 24-bit depth,
// 8-bit stencil; the colour and depth bits each context got are printed and must match), both
// blend source-over, both sample the sheet linearly, and both clear to black. Before any
// timing, one frame of each is read back and the two must agree pixel for pixel within a small
// tolerance.
//
// Each iteration draws one engine frame and one SDL frame, in alternating order so that both
// see the same load on a shared machine; each frame is timed from the game's first step to
// glFinish after the present. Reported are medians per frame: wall time (what a player waits)
// and the main thread's CPU time. The last line printed is "ratio: X", the engine's median wall
// time per frame over SDL's for N = 10000.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "engine/2d/Scene.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Clock.h"
#include "engine/base/Value.h"
#include "bench/support/BenchTiming.h"
#include "bench/support/BenchDirector.h"
#include "bench/support/SdlRendererWindow.h"
#include "engine/director/Director.h"
#include "engine/platform/GLView.h"
#include "engine/platform/MainScreen.h"
#include "engine/platform/PlatformView.h"
#include "engine/platform/RunLoop.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace {

using bench::threadCpuMs;
using bench::wallMs;
using bench::median;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kSheet = 256; // 4 x 4 frames of 64 x 64
constexpr int kFrame = 64;
constexpr int kFrames = (kSheet / kFrame) * (kSheet / kFrame);
// Largest difference allowed in a colour channel between the two read-back frames.
constexpr int kTolerance = 3;
// Untimed frames of each side before timing, so that shader variants are compiled.
constexpr int kWarmUpFrames = 3;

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

// The colour, depth and stencil bits of the current context's framebuffer.
std::array<GLint, 6> framebufferBits()
{
    std::array<GLint, 6> bits{};
    const GLenum names[6] = {GL_RED_BITS, GL_GREEN_BITS, GL_BLUE_BITS, GL_ALPHA_BITS, GL_DEPTH_BITS, GL_STENCIL_BITS};
    for (int i = 0; i < 6; ++i)
        glGetIntegerv(names[i], &bits[static_cast<size_t>(i)]);
    return bits;
}

std::string describe(const std::array<GLint, 6>& b)
{
    char text[96];
    std::snprintf(text, sizeof(text), "R%dG%dB%dA%d depth %d stencil %d", b[0], b[1], b[2], b[3], b[4], b[5]);
    return text;
}

// ---- the engine: a director on a window, as the game starts it ----

class EngineStage : public BenchDirector
{
public:
    bool setUp(std::string* error)
    {
        if (!open("sprite-bench", kWidth, kHeight, false, error))
            return false;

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
        texture->setAntiAliasTexParameters(); // linear sampling, as the game draws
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
        bits = framebufferBits();
        return true;
    }

    void tearDown() { close(); }

    void addSprites(int n)
    {
        layer = engine::Node::create();
        sprites.clear();
        sprites.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            engine::Sprite* sprite = engine::Sprite::createWithSpriteFrameName("f" + std::to_string(i % kFrames));
            layer->addChild(sprite);
            sprites.push_back(sprite);
        }
        scene->addChild(layer);
    }

    void removeSprites()
    {
        makeCurrent();
        layer->removeFromParent();
        layer = nullptr;
        sprites.clear();
        step();
    }

    // One whole frame: the game moves every sprite, then the director steps and presents.
    void frame(int f)
    {
        const int n = static_cast<int>(sprites.size());
        for (int i = 0; i < n; ++i)
            sprites[static_cast<size_t>(i)]->setPosition(Motion::x(i, f), Motion::y(i, f));
        step();
    }

    // Frame f as presented, RGBA with the top row first.
    std::vector<uint8_t> capture(int f)
    {
        engine::PlatformView* view = glview->getPlatformView();
        view->setFrameCaptureEnabled(true);
        frame(f);
        view->setFrameCaptureEnabled(false);
        return view->capturedFrame();
    }

    engine::Scene* scene = nullptr;
    engine::Node* layer = nullptr;
    std::vector<engine::Sprite*> sprites;
    std::array<GLint, 6> bits{};
};

// ---- SDL's renderer on its GLES2 backend ----

class SdlStage
{
public:
    bool setUp(std::string* error)
    {
        bench::SdlRendererWindow stage;
        if (!stage.open("sdl-bench", kWidth, kHeight, error))
            return false;
        window = stage.window;
        renderer = stage.renderer;
        context = stage.context;

        const std::vector<uint8_t> pixels = sheetPixels();
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, kSheet, kSheet);
        if (!texture) {
            *error = SDL_GetError();
            return false;
        }
        SDL_UpdateTexture(texture, nullptr, pixels.data(), kSheet * 4);
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
        makeCurrent();
        bits = framebufferBits();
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

    void makeCurrent() { SDL_GL_MakeCurrent(window, context); }

    void setSprites(int n)
    {
        sources.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            const int f = i % kFrames;
            sources[static_cast<size_t>(i)] = {(f % (kSheet / kFrame)) * kFrame, (f / (kSheet / kFrame)) * kFrame,
                                               kFrame, kFrame};
        }
    }

    void draw(int f)
    {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        const int n = static_cast<int>(sources.size());
        for (int i = 0; i < n; ++i) {
            // Centred on the same point as the engine's sprite; SDL's y grows downward.
            const SDL_FRect dst = {Motion::x(i, f) - kFrame / 2.0f, kHeight - Motion::y(i, f) - kFrame / 2.0f,
                                   kFrame, kFrame};
            SDL_RenderCopyF(renderer, texture, &sources[static_cast<size_t>(i)], &dst);
        }
    }

    void frame(int f)
    {
        draw(f);
        SDL_RenderPresent(renderer);
    }

    // Frame f as presented, RGBA with the top row first.
    std::vector<uint8_t> capture(int f)
    {
        draw(f);
        std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
        if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, pixels.data(), kWidth * 4) != 0)
            pixels.clear();
        SDL_RenderPresent(renderer);
        return pixels;
    }

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_GLContext context = nullptr;
    SDL_Texture* texture = nullptr;
    std::vector<SDL_Rect> sources;
    std::array<GLint, 6> bits{};
};

EngineStage g_engine;
SdlStage g_sdl;
bool g_ready = false;
std::string g_setupError;

// Both frames read back must agree in colour; the alpha channel is not kept by the surface.
bool sameFrames(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, std::string* why)
{
    const size_t size = static_cast<size_t>(kWidth) * kHeight * 4;
    if (a.size() != size || b.size() != size) {
        *why = "a frame could not be read back";
        return false;
    }
    int worst = 0;
    size_t over = 0;
    size_t lit = 0;
    for (size_t p = 0; p < size; p += 4) {
        int d = 0;
        for (size_t c = 0; c < 3; ++c)
            d = std::max(d, std::abs(int(a[p + c]) - int(b[p + c])));
        worst = std::max(worst, d);
        over += d > kTolerance ? 1 : 0;
        lit += (a[p] | a[p + 1] | a[p + 2]) != 0 ? 1 : 0;
    }
    char text[160];
    std::snprintf(text, sizeof(text), "largest channel difference %d, %zu pixels over %d, %zu of %zu pixels drawn",
                  worst, over, kTolerance, lit, size / 4);
    *why = text;
    return over == 0 && lit > size / 8;
}

struct Samples
{
    std::vector<double> engineWall, engineCpu, sdlWall, sdlCpu;
    // The engine's wall time over SDL's for the two frames of one iteration, which saw
    // nearly the same load.
    std::vector<double> pairedWall;
};
// Every timed frame of every repetition, by N.
std::map<int, Samples> g_samples;

template <typename Frame>
void timeFrame(Frame&& frame, std::vector<double>* wall, std::vector<double>* cpu)
{
    const double w0 = wallMs();
    const double c0 = threadCpuMs();
    frame();
    glFinish();
    cpu->push_back(threadCpuMs() - c0);
    wall->push_back(wallMs() - w0);
}

void BM_Sprites(benchmark::State& state)
{
    if (!g_ready) {
        state.SkipWithError(g_setupError.c_str());
        return;
    }
    const int n = static_cast<int>(state.range(0));
    g_engine.makeCurrent();
    g_engine.addSprites(n);
    g_sdl.setSprites(n);

    // The same picture from both before anything is timed.
    g_engine.makeCurrent();
    const std::vector<uint8_t> ours = g_engine.capture(0);
    g_sdl.makeCurrent();
    const std::vector<uint8_t> theirs = g_sdl.capture(0);
    std::string comparison;
    if (!sameFrames(ours, theirs, &comparison)) {
        g_engine.removeSprites();
        state.SkipWithError(("the two frames differ: " + comparison).c_str());
        return;
    }
    state.SetLabel(comparison);
    for (int f = 1; f <= kWarmUpFrames; ++f) {
        g_engine.makeCurrent();
        g_engine.frame(f);
        glFinish();
        g_sdl.makeCurrent();
        g_sdl.frame(f);
        glFinish();
    }

    Samples run;
    double drawCalls = 0;
    int f = kWarmUpFrames + 1;
    for (auto _ : state) {
        // Alternate which goes first, so that neither always follows the other's work.
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == (f % 2 == 0)) {
                g_engine.makeCurrent();
                timeFrame([f] { g_engine.frame(f); }, &run.engineWall, &run.engineCpu);
                drawCalls += static_cast<double>(g_engine.director->getRenderer()->getDrawnBatches());
            } else {
                g_sdl.makeCurrent();
                timeFrame([f] { g_sdl.frame(f); }, &run.sdlWall, &run.sdlCpu);
            }
        }
        run.pairedWall.push_back(run.engineWall.back() / run.sdlWall.back());
        ++f;
    }
    g_engine.removeSprites();

    const double engineWall = median(run.engineWall);
    const double sdlWall = median(run.sdlWall);
    state.counters["engine_wall_ms"] = engineWall;
    state.counters["sdl_wall_ms"] = sdlWall;
    state.counters["engine_cpu_ms"] = median(run.engineCpu);
    state.counters["sdl_cpu_ms"] = median(run.sdlCpu);
    state.counters["wall_ratio"] = sdlWall > 0 ? engineWall / sdlWall : -1.0;
    state.counters["draw_calls"] = benchmark::Counter(drawCalls, benchmark::Counter::kAvgIterations);

    Samples& all = g_samples[n];
    auto keep = [](const std::vector<double>& from, std::vector<double>& to) {
        to.insert(to.end(), from.begin(), from.end());
    };
    keep(run.engineWall, all.engineWall);
    keep(run.engineCpu, all.engineCpu);
    keep(run.sdlWall, all.sdlWall);
    keep(run.sdlCpu, all.sdlCpu);
    keep(run.pairedWall, all.pairedWall);
}

// Each repetition a few seconds on a quiet machine; the figures printed at the end are medians
// over every frame of every repetition, and the repetitions' own ratios show the spread.
BENCHMARK(BM_Sprites)->Arg(1000)->Iterations(60)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sprites)->Arg(10000)->Iterations(20)->Repetitions(5)->Unit(benchmark::kMillisecond);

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
    if (g_ready && g_engine.bits != g_sdl.bits) {
        g_setupError = "the surfaces differ: engine " + describe(g_engine.bits) + ", SDL " + describe(g_sdl.bits);
        g_ready = false;
    }
    if (g_ready)
        std::printf("surfaces: %dx%d SDL offscreen windows, %s for both\n", kWidth, kHeight,
                    describe(g_engine.bits).c_str());
    else
        std::fprintf(stderr, "setup failed: %s\n", g_setupError.c_str());

    benchmark::RunSpecifiedBenchmarks();

    g_sdl.tearDown();
    g_engine.tearDown();
    engine::PoolManager::destroyInstance();

    for (const auto& [n, s] : g_samples) {
        std::printf("N = %d (%zu frames each): wall per frame engine %.2f ms, SDL %.2f ms; "
                    "main-thread CPU per frame engine %.2f ms, SDL %.2f ms (CPU ratio %.3f); "
                    "median of paired frames' wall ratios %.3f\n",
                    n, s.engineWall.size(), median(s.engineWall), median(s.sdlWall), median(s.engineCpu),
                    median(s.sdlCpu), median(s.engineCpu) / median(s.sdlCpu), median(s.pairedWall));
    }
    const auto it = g_samples.find(10000);
    if (it == g_samples.end() || median(it->second.sdlWall) <= 0.0) {
        std::printf("ratio: unavailable\n");
        return 1;
    }
    std::printf("ratio: %.3f\n", median(it->second.engineWall) / median(it->second.sdlWall));
    return 0;
}
