// 100 labels whose text changes every frame, drawn headless through the director: a "%.3f"
// time in a bitmap font (as the game's score labels) and a short word in a TrueType font.
// Beside them, the same texts rendered with SDL2_ttf (TTF_RenderUTF8_Blended into a texture,
// drawn by SDL's GLES2 renderer) in the same run. Each iteration is one whole frame, finished
// with glFinish; the CPU column is the main thread's time per frame. The last line printed is
// "ratio: X", the engine's median CPU time per frame over SDL2_ttf's for the bitmap-font case.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_ttf.h>

#include <GLES2/gl2.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/2d/text/BMFontConfiguration.h"
#include "engine/2d/text/Label.h"
#include "engine/2d/Scene.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Clock.h"
#include "bench/support/BenchDirector.h"
#include "bench/support/MedianReporter.h"
#include "engine/director/Director.h"
#include "engine/platform/GLView.h"
#include "engine/platform/MainScreen.h"
#include "engine/platform/PlatformView.h"
#include "engine/platform/RunLoop.h"
#include "engine/renderer/Renderer.h"

namespace {

// The view's size; SDL's window is opened at the same size, and every label fits inside it.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// The labels are laid out as a 10 x 10 grid by labelX and labelY.
constexpr int kLabels = 100;
const char* const kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr int kFontSize = 20;
const char* const kWords[] = {"jump", "run", "hero", "line", "best", "time", "again", "score"};

// The score text of label i at frame f, as the game formats its times.
std::string timeText(int i, int f)
{
    char text[32];
    // The value grows by 1/60 each frame, so its third decimal changes every frame: label 2 at
    // frame 60 shows 1 + 0.346, "1.346".
    std::snprintf(text, sizeof text, "%.3f", f / 60.0 + i * 0.173);
    return text;
}

const char* wordText(int i, int f)
{
    // Adding the frame moves each label one word on per frame, so every string changes every
    // frame: label 3 shows "best" at frame 1 and "again" at frame 2.
    return kWords[(i + f) % 8];
}

float labelX(int i)
{
    // Ten labels per row, 100 apart: label 37 is at x = 20 + 7 * 100 = 720.
    return static_cast<float>(20 + (i % 10) * 100);
}

float labelY(int i)
{
    // Rows are 70 apart: label 37 is at y = 20 + 3 * 70 = 230 and label 99 at 650, inside the
    // 768-pixel height. For the engine this is the label's bottom-left corner; SdlStage::draw
    // turns it into SDL's top-down coordinates.
    return static_cast<float>(20 + (i / 10) * 70);
}

// A bitmap font of the digits and the full stop: 12 x 16 cells, each a solid glyph block.
bool writeDigitFont(const std::string& dir)
{
    const std::string chars = "0123456789.";
    // Eleven cells of 12 pixels give a sheet 132 pixels wide and 16 high.
    const int w = 12 * static_cast<int>(chars.size());
    const int h = 16;
    std::vector<uint8_t> pixels(static_cast<size_t>(w * h * 4), 0);
    // Rows 2 to 13 and columns 1 to 9 of each cell become opaque white; everything else stays
    // transparent zero.
    for (int y = 2; y < 14; ++y)
        for (int x = 0; x < w; ++x)
            if (x % 12 >= 1 && x % 12 <= 9)
                for (int c = 0; c < 4; ++c)
                    pixels[static_cast<size_t>((y * w + x) * 4 + c)] = 255;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGBA;
    // A row stride of 0 lets libpng take the stride from the width and the format.
    if (!png_image_write_to_file(&image, (dir + "/digits.png").c_str(), 0, pixels.data(), 0, nullptr))
        return false;
    std::ofstream fnt(dir + "/digits.fnt");
    // Writes the font in the BMFont text format: one page, a line height of 16 and a base of 14.
    fnt << "info face=\"Digits\" size=16\ncommon lineHeight=16 base=14 scaleW=" << w
        << " scaleH=16 pages=1\npage id=0 file=\"digits.png\"\nchars count=" << chars.size() << "\n";
    for (size_t i = 0; i < chars.size(); ++i)
        fnt << "char id=" << static_cast<int>(chars[i]) << " x=" << i * 12
            << " y=0 width=12 height=16 xoffset=0 yoffset=0 xadvance=11\n";
    // False when any write to the .fnt stream has failed.
    return static_cast<bool>(fnt);
}

// ---- the engine: a director on a headless view ----

class EngineStage : public BenchDirector
{
public:
    // Opens the view, starts an empty scene and steps two frames, so the scene is already running
    // when a benchmark adds labels; fnt keeps the path the bitmap-font labels load.
    bool setUp(const std::string& fontDir, std::string* error)
    {
        if (!open("label-bench", kWidth, kHeight, true, error))
            return false;
        scene = engine::Scene::create();
        director->runWithScene(scene);
        step();
        step();
        fnt = fontDir + "/digits.fnt";
        return true;
    }

    void tearDown() { close(); }



    engine::Scene* scene = nullptr;
    std::string fnt;
};

// ---- SDL2_ttf on SDL's GLES2 renderer ----

class SdlStage
{
public:
    bool setUp(std::string* error)
    {
        // The hints take effect only if they are set before the renderer is created: they request
        // the GLES2 driver and turn on batching.
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengles2");
        SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0 || TTF_Init() != 0) {
            *error = SDL_GetError();
            return false;
        }
        window = SDL_CreateWindow("ttf-bench", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
        if (!renderer) {
            *error = SDL_GetError();
            return false;
        }
        SDL_RendererInfo info;
        SDL_GetRendererInfo(renderer, &info);
        // SDL may still pick another driver; setup then fails instead of measuring a different
        // renderer.
        if (std::string(info.name) != "opengles2") {
            *error = std::string("SDL chose the ") + info.name + " renderer";
            return false;
        }
        // Creating the renderer made its GL context current; it is kept so that makeCurrent can
        // return to it after the engine's frames.
        context = SDL_GL_GetCurrentContext();
        // The same font file and size that the engine's TrueType labels use.
        font = TTF_OpenFont(kFontFile, kFontSize);
        if (!font) {
            *error = TTF_GetError();
            return false;
        }
        return true;
    }

    // Each handle is checked, so this also works after a setUp that stopped part way; TTF_Quit and
    // the shutdown of the video subsystem always run.
    void tearDown()
    {
        if (font)
            TTF_CloseFont(font);
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
        font = nullptr;
        renderer = nullptr;
        window = nullptr;
        TTF_Quit();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    void makeCurrent()
    {
        // Unbinding first forces SDL to rebind. SDL can skip the call for a window and context it
        // believes are already current, but the engine's frames have changed the current context
        // since.
        SDL_GL_MakeCurrent(window, nullptr);
        SDL_GL_MakeCurrent(window, context);
    }

    // One text: rendered, made a texture, drawn and let go, as a label changing every frame.
    void draw(const char* text, int i)
    {
        // When TTF rendering fails, the surface is null and the text is skipped.
        SDL_Surface* surface = TTF_RenderUTF8_Blended(font, text, SDL_Color{255, 255, 255, 255});
        if (!surface)
            return;
        SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface);
        // The engine's y grows upward from the bottom and SDL's grows downward, so the top edge is
        // kHeight - labelY - h: label 0 with a 24-pixel surface is drawn at y = 768 - 20 - 24 =
        // 724.
        const SDL_FRect dst = {labelX(i), kHeight - labelY(i) - static_cast<float>(surface->h),
                               static_cast<float>(surface->w), static_cast<float>(surface->h)};
        SDL_RenderCopyF(renderer, texture, nullptr, &dst);
        // The texture and the surface are freed in the same frame, so every frame pays to create
        // them again.
        SDL_DestroyTexture(texture);
        SDL_FreeSurface(surface);
    }

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_GLContext context = nullptr;
    TTF_Font* font = nullptr;
};

EngineStage g_engine;
SdlStage g_sdl;
// Set by main; while it is false, every benchmark skips with g_setupError.
bool g_ready = false;
std::string g_setupError;

enum class Kind
{
    BitmapTime,
    TrueTypeWord,
};

void runEngine(benchmark::State& state, Kind kind)
{
    if (!g_ready) {
        state.SkipWithError(g_setupError.c_str());
        return;
    }
    g_engine.makeCurrent();
    // All labels hang under one layer, so a single removeFromParent clears them after the run.
    engine::Node* layer = engine::Node::create();
    std::vector<engine::Label*> labels;
    for (int i = 0; i < kLabels; ++i) {
        engine::Label* label = nullptr;
        if (kind == Kind::BitmapTime) {
            // Labels start with frame 0's text; the timed frames begin at frame 1, so the first
            // setString already changes every text.
            label = engine::Label::createWithBMFont(g_engine.fnt, timeText(i, 0));
        } else {
            label = engine::Label::create();
            label->setTTFConfig(engine::TTFConfig(kFontFile, kFontSize));
            label->setString(wordText(i, 0));
        }
        if (!label) {
            state.SkipWithError("no label");
            return;
        }
        label->setAnchorPoint(engine::Point(0, 0));
        label->setPosition(engine::Point(labelX(i), labelY(i)));
        layer->addChild(label);
        labels.push_back(label);
    }
    g_engine.scene->addChild(layer);
    // One untimed frame draws the frame-0 texts before the loop starts.
    g_engine.step();

    int frame = 1;
    double drawCalls = 0;
    for (auto _ : state) {
        for (int i = 0; i < kLabels; ++i) {
            if (kind == Kind::BitmapTime)
                labels[static_cast<size_t>(i)]->setString(timeText(i, frame));
            else
                labels[static_cast<size_t>(i)]->setString(wordText(i, frame));
        }
        g_engine.step();
        // glFinish waits for the frame's GL work, so the drawing is finished inside the iteration
        // that issued it.
        glFinish();
        // The batch count is summed here and divided by the iteration count below, which gives the
        // average number of batches per frame.
        drawCalls += static_cast<double>(g_engine.director->getRenderer()->getDrawnBatches());
        ++frame;
    }
    state.counters["draw_calls"] = benchmark::Counter(drawCalls, benchmark::Counter::kAvgIterations);
    // Removing the layer and stepping once leaves the scene empty for the next benchmark.
    layer->removeFromParent();
    g_engine.step();
}

void runSdl(benchmark::State& state, Kind kind)
{
    if (!g_ready) {
        state.SkipWithError(g_setupError.c_str());
        return;
    }
    g_sdl.makeCurrent();
    int frame = 1;
    for (auto _ : state) {
        // Each frame is cleared to opaque black before the texts are drawn.
        SDL_SetRenderDrawColor(g_sdl.renderer, 0, 0, 0, 255);
        SDL_RenderClear(g_sdl.renderer);
        for (int i = 0; i < kLabels; ++i) {
            if (kind == Kind::BitmapTime)
                g_sdl.draw(timeText(i, frame).c_str(), i);
            else
                g_sdl.draw(wordText(i, frame), i);
        }
        SDL_RenderPresent(g_sdl.renderer);
        glFinish();
        ++frame;
    }
}

void BM_EngineBitmapTimes(benchmark::State& state) { runEngine(state, Kind::BitmapTime); }
void BM_EngineTrueTypeWords(benchmark::State& state) { runEngine(state, Kind::TrueTypeWord); }
void BM_SdlTtfTimes(benchmark::State& state) { runSdl(state, Kind::BitmapTime); }
void BM_SdlTtfWords(benchmark::State& state) { runSdl(state, Kind::TrueTypeWord); }

// Medians over repetitions: the machine may be shared.
BENCHMARK(BM_EngineBitmapTimes)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
// Engine and SDL cases are registered alternately, the times first and then the words.
BENCHMARK(BM_SdlTtfTimes)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_EngineTrueTypeWords)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SdlTtfWords)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // The last argument, 0, keeps any value already set in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 0);
    // Both sides otherwise flip from run to run between the allocator handing large blocks
    // back to the system (every frame then faults fresh pages in the software rasteriser) and
    // keeping them: pin the steady state so the figures measure the drawing.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    // Blocks below 32 MiB then come from the heap rather than from their own mappings, and the
    // heap returns its free top to the system only once that exceeds 256 MiB.
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);

    benchmark::Initialize(&argc, argv);
    // If the benchmark library did not recognise some arguments, the program exits with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    char dirTemplate[] = "/tmp/label-bench-XXXXXX";
    // mkdtemp replaces the Xs in place and returns null on failure; short-circuit evaluation then
    // skips every later setup step.
    const char* dir = mkdtemp(dirTemplate);
    g_ready = dir && writeDigitFont(dir);
    if (!g_ready)
        g_setupError = "cannot write the bitmap font";
    // Each stage is set up only if the step before it succeeded, and g_setupError keeps the first
    // failure's message; the benchmarks still run, and each skips with that message.
    g_ready = g_ready && g_engine.setUp(dir, &g_setupError) && g_sdl.setUp(&g_setupError);
    if (!g_ready)
        std::fprintf(stderr, "setup failed: %s\n", g_setupError.c_str());

    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    g_sdl.tearDown();
    g_engine.tearDown();
    engine::PoolManager::destroyInstance();
    // The two font files are removed before the directory, since rmdir removes only an empty
    // directory.
    if (dir) {
        std::remove((std::string(dir) + "/digits.png").c_str());
        std::remove((std::string(dir) + "/digits.fnt").c_str());
        rmdir(dir);
    }

    const double engineMs = reporter.cpuOf("BM_EngineBitmapTimes");
    const double sdlMs = reporter.cpuOf("BM_SdlTtfTimes");
    std::printf("bitmap-font times: engine %.3f ms, SDL2_ttf %.3f ms CPU per frame\n", engineMs, sdlMs);
    std::printf("TrueType words: engine %.3f ms, SDL2_ttf %.3f ms CPU per frame\n",
                reporter.cpuOf("BM_EngineTrueTypeWords"), reporter.cpuOf("BM_SdlTtfWords"));
    // A negative figure is taken as a benchmark that reported nothing, and a zero SDL time cannot
    // serve as a divisor; either way the program exits with status 1.
    if (engineMs < 0.0 || sdlMs <= 0.0) {
        std::printf("ratio: unavailable\n");
        return 1;
    }
    std::printf("ratio: %.3f\n", engineMs / sdlMs);
    return 0;
}
