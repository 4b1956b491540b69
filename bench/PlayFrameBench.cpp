// One frame of play: a seeded DEVIL (six-line) classic round as the game runs it, stepped
// through the director one 1/60 s frame at a time, with a scripted player tapping the bands
// through the GL view's touch path. Beside it, the same picture drawn by SDL2's own 2D renderer
// on its GLES2 backend: the white field, the black bars and blocks as filled rectangles, the
// heroes copied from the same sheet and the time's letters from the same font page.
//
// Both draw into an SDL window of the same size on the offscreen driver. Each iteration plays
// one game frame and draws one SDL frame of what that game frame shows, in alternating order.
// Reported per frame, as medians: the process's CPU time (every thread, so the software
// rasteriser's work counts), the main thread's CPU time, wall time, and the engine's draw calls.
// Afterwards a fresh round is played on, and the resident memory in use is printed after 600
// and after 18000 frames, each as the lowest over the starts of the rounds that follow: it must
// not grow. The last line is "ratio: X", the engine's median process CPU time per frame over
// SDL's. The processors the run may use are printed with it: the ratio moves with their number
// (see cpusAvailable).
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <GLES2/gl2.h>
#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/BenchTiming.h"
#include "bench/support/BenchDirector.h"
#include "bench/support/SdlRendererWindow.h"
#include "engine/2d/text/Label.h"
#include "engine/2d/Scene.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/FileUtils.h"
#include "engine/base/UserDefault.h"
#include "engine/director/Director.h"
#include "engine/platform/FileUtilsLinux.h"
#include "engine/platform/GLView.h"
#include "engine/platform/PlatformView.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/widgets/Scale9Sprite.h"
#include "game/results/GameOverLayer.h"
#include "game/play/GameRandom.h"
#include "game/play/GameScene.h"
#include "game/state/SingletonState.h"

namespace {

using bench::processCpuMs;
using bench::threadCpuMs;
using bench::wallMs;
using bench::median;

constexpr int kWidth = 680;
constexpr int kHeight = 1136;
constexpr int kDevil = 6;
constexpr uint32_t kSeed = 20240601;
constexpr int kTimedFrames = 600;
constexpr int kLongRunFrames = 18000;
constexpr float kStep = 8.3f;

// The processors this process may run on: the software rasteriser starts a thread for each,
// and waking them all for every frame weighs on both sides alike, the more so the more there are.
int cpusAvailable()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : -1;
}

// Resident memory in kB, from /proc/self/statm (its second field, in pages).
long residentKb()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The same once the allocator has handed back the free pages it keeps: how much of the heap's
// free top is still held varies by a few hundred kB from one frame to the next, while the
// memory in use stays flat. A leak stays resident either way.
long residentInUseKb()
{
    malloc_trim(0);
    return residentKb();
}

// Round starts sampled at each mark. Even trimmed, the pages left partly used around the free
// chunks add some tens of kB to the figure, more or less from one round start to the next.
// They only ever add, so the lowest of several is the memory in use with the least of them;
// the spread says how far a single sample strays.
constexpr int kSampledRounds = 9;

struct MemorySample
{
    long lowestKb = -1;
    long spreadKb = 0; // highest less lowest of the round starts sampled
    int firstFrame = 0;
};

// What one game frame shows, as SDL draws it.
struct DrawList
{
    struct Copy
    {
        int texture; // 0 the sheet, 1 the font page
        SDL_Rect source;
        SDL_FRect target;
        bool flipped;
    };
    std::vector<SDL_FRect> rects;
    std::vector<Copy> copies;
};

// ---- the game, through the director ----

class GameStage : public BenchDirector
{
public:
    bool setUp(std::string* error)
    {
        if (!useBundle("play-frame-bench", LINEHEROES_BUNDLE_DIR, error))
            return false;
        if (!open("play-frame-bench", kWidth, kHeight, false, error))
            return false;
        engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile("Assets.plist");

        engine::UserDefault* settings = engine::UserDefault::getInstance();
        settings->setIntegerForKey("KUserLikeHero", 0);
        settings->setBoolForKey("KUserLikeHeroMix", false);
        settings->setBoolForKey("IS_ReverseRun", false);
        SingletonState* state = SingletonState::getInstance();
        state->isSoundOn = false; // the SDL side plays nothing either
        state->mode = 1;
        state->difficulty = kDevil;

        director->runWithScene(engine::Scene::create());
        step();
        step();
        if (!measureJump()) {
            *error = "a hero's jump could not be measured";
            return false;
        }
        return true;
    }

    void tearDown()
    {
        close();
        removeWritable();
    }

    // A fresh seeded round on screen.
    void newRound()
    {
        GameRandom::seed(kSeed);
        director->replaceScene(GameScene::createScene());
        step();
        step();
        rounds = 1;
    }

    // A round is on screen and still running.
    bool playing() const
    {
        GameScene* g = round();
        return g && !g->isRoundOver();
    }

    GameScene* round() const
    {
        engine::Scene* scene = director->getRunningScene();
        if (!scene)
            return nullptr;
        for (engine::Node* child : scene->getChildren())
            if (auto* g = dynamic_cast<GameScene*>(child))
                return g;
        return nullptr;
    }

    // The scripted player's taps for the coming frame: a hero jumps at the last frame from
    // which its jump still clears every block coming at it. A round that ends anyway is
    // retried from its result, as a player would.
    std::vector<engine::Point> decideTaps()
    {
        std::vector<engine::Point> taps;
        GameScene* g = round();
        if (!g)
            return taps;
        if (g->isRoundOver()) {
            if (auto* result = dynamic_cast<GameOverLayer*>(g->getChildByTag(GameScene::kResultTag))) {
                engine::Node* retry = engine::Node::create();
                retry->setTag(GameOverLayer::RETRY);
                result->menuCallback(retry);
                ++rounds;
            }
            return taps;
        }
        for (int k = 0; k < g->getLineCount(); ++k) {
            engine::Sprite* hero = g->getHeroes().at(k);
            if (hero->getTag() != GameScene::kStandingTag)
                continue;
            if (clears(g, k, 0) && !clears(g, k, 1))
                taps.emplace_back(kWidth / 2.0f, g->getLineY(k) + 20);
        }
        return taps;
    }

    // One whole frame: the taps reach the GL view as touches, then the director steps.
    void frame(const std::vector<engine::Point>& taps)
    {
        if (!taps.empty()) {
            std::vector<intptr_t> ids;
            std::vector<float> xs, ys;
            for (size_t i = 0; i < taps.size(); ++i) {
                ids.push_back(static_cast<intptr_t>(i + 1));
                xs.push_back(taps[i].x);
                ys.push_back(kHeight - taps[i].y);
            }
            const int n = static_cast<int>(ids.size());
            glview->handleTouchesBegin(n, ids.data(), xs.data(), ys.data());
            glview->handleTouchesEnd(n, ids.data(), xs.data(), ys.data());
        }
        step();
    }

    // What the round shows now, for SDL.
    void collect(DrawList* list) const
    {
        list->rects.clear();
        list->copies.clear();
        GameScene* g = round();
        if (!g)
            return;
        for (engine::Node* child : g->getChildren()) {
            if (!child->isVisible())
                continue;
            if (dynamic_cast<engine::extension::Scale9Sprite*>(child)) {
                const engine::Rect box = child->getBoundingBox();
                // Blocks still coming in are off the window: the engine culls them, and so
                // does this list.
                if (box.getMaxX() <= 0 || box.getMinX() >= kWidth || box.getMaxY() <= 0 || box.getMinY() >= kHeight)
                    continue;
                list->rects.push_back({box.origin.x, kHeight - box.origin.y - box.size.height, box.size.width,
                                       box.size.height});
            } else if (auto* label = dynamic_cast<engine::Label*>(child)) {
                const auto& letters = label->getLettersInfo();
                const int count = std::min(static_cast<int>(letters.size()), label->getLetterCount());
                for (int i = 0; i < count; ++i) {
                    const auto& letter = letters[static_cast<size_t>(i)];
                    if (!letter.def.validDefinition || letter.def.width <= 0)
                        continue;
                    const engine::Point topLeft = label->convertToWorldSpace(letter.position);
                    list->copies.push_back({1,
                                            {static_cast<int>(letter.def.U), static_cast<int>(letter.def.V),
                                             static_cast<int>(letter.def.width), static_cast<int>(letter.def.height)},
                                            {topLeft.x, kHeight - topLeft.y, letter.def.width, letter.def.height},
                                            false});
                }
            } else if (auto* sprite = dynamic_cast<engine::Sprite*>(child)) {
                if (!sprite->getTexture())
                    continue;
                const engine::Rect& r = sprite->getTextureRect();
                const engine::Point origin = sprite->convertToWorldSpace(sprite->getOffsetPosition());
                list->copies.push_back({0,
                                        {static_cast<int>(r.origin.x), static_cast<int>(r.origin.y),
                                         static_cast<int>(r.size.width), static_cast<int>(r.size.height)},
                                        {origin.x, kHeight - origin.y - r.size.height, r.size.width, r.size.height},
                                        sprite->isFlippedX()});
            }
        }
    }

    int rounds = 0;

private:
    // A hero's height above its line after each frame of a jump, measured once on a round of
    // the same line count (the first hero's frame sets every hero's size).
    bool measureJump()
    {
        GameRandom::seed(1);
        engine::Scene* scene = GameScene::createScene();
        director->replaceScene(scene);
        step();
        step();
        GameScene* g = round();
        if (!g)
            return false;
        g->unscheduleUpdate();
        engine::Sprite* hero = g->getHeroes().at(0);
        const float rest = hero->getPositionY();
        if (!g->touchInHeroIndex(0))
            return false;
        jump.clear();
        for (int i = 0; i < 120 && hero->getTag() != GameScene::kStandingTag; ++i) {
            step();
            jump.push_back(hero->getPositionY() - rest);
        }
        return !jump.empty() && hero->getTag() == GameScene::kStandingTag;
    }

    // Whether a jump tapped `delay` frames from now keeps the hero of line k clear of every
    // block of its line, by the round's own test points.
    bool clears(GameScene* g, int k, int delay) const
    {
        engine::Sprite* hero = g->getHeroes().at(k);
        const float x = hero->getPositionX();
        const float w = hero->getContentSize().width;
        const float h = hero->getContentSize().height;
        const float line = g->getLineY(k);
        const int horizon = static_cast<int>(jump.size()) + delay + 4;
        for (int t = 1; t <= horizon; ++t) {
            const int j = t - delay;
            const float lift = j >= 1 && j <= static_cast<int>(jump.size()) ? jump[static_cast<size_t>(j - 1)] : 0.0f;
            const float bottom = line + lift;
            const engine::Point points[] = {{x - 0.4f * w, bottom}, {x + 0.5f * w, bottom}, {x, bottom + h / 6}};
            for (engine::Node* block : g->getBlocks(k)) {
                const engine::Size s = block->getContentSize();
                const float bx = block->getPositionX() - kStep * t;
                const engine::Rect box(bx - s.width / 2, line, s.width, s.height);
                for (const engine::Point& p : points)
                    if (box.containsPoint(p))
                        return false;
            }
        }
        return true;
    }

    std::vector<float> jump;
};

// ---- SDL's renderer on its GLES2 backend ----

class SdlStage
{
public:
    bool setUp(std::string* error)
    {
        bench::SdlRendererWindow stage;
        if (!stage.open("sdl-play-bench", kWidth, kHeight, error))
            return false;
        window = stage.window;
        renderer = stage.renderer;
        context = stage.context;
        const std::string root = LINEHEROES_BUNDLE_DIR;
        textures[0] = load(root + "/Assets.png", error);
        textures[1] = textures[0] ? load(root + "/number.png", error) : nullptr;
        return textures[0] && textures[1];
    }

    void tearDown()
    {
        for (SDL_Texture*& t : textures) {
            if (t)
                SDL_DestroyTexture(t);
            t = nullptr;
        }
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
        renderer = nullptr;
        window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    void makeCurrent() { SDL_GL_MakeCurrent(window, context); }

    void frame(const DrawList& list)
    {
        SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
        SDL_RenderClear(renderer);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        if (!list.rects.empty())
            SDL_RenderFillRectsF(renderer, list.rects.data(), static_cast<int>(list.rects.size()));
        for (const DrawList::Copy& c : list.copies)
            SDL_RenderCopyExF(renderer, textures[c.texture], &c.source, &c.target, 0.0, nullptr,
                              c.flipped ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE);
        SDL_RenderPresent(renderer);
    }

private:
    // The image as the engine decodes it, blended as its alpha says.
    SDL_Texture* load(const std::string& path, std::string* error)
    {
        engine::Image image;
        if (!image.initWithImageFile(path) || image.getRenderFormat() != engine::Texture2D::PixelFormat::RGBA8888) {
            *error = "cannot read " + path + " as RGBA";
            return nullptr;
        }
        SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                                 image.getWidth(), image.getHeight());
        if (!texture) {
            *error = SDL_GetError();
            return nullptr;
        }
        SDL_UpdateTexture(texture, nullptr, image.getData(), image.getWidth() * 4);
        if (image.hasPremultipliedAlpha()) {
            SDL_SetTextureBlendMode(texture, SDL_ComposeCustomBlendMode(
                                                 SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
                                                 SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ONE,
                                                 SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD));
        } else {
            SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
        }
        SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
        return texture;
    }

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_GLContext context = nullptr;
    SDL_Texture* textures[2] = {nullptr, nullptr};
};

GameStage g_game;
SdlStage g_sdl;
bool g_ready = false;
std::string g_setupError;

struct Samples
{
    std::vector<double> gameCpu, gameThread, gameWall, sdlCpu, sdlThread, sdlWall, drawCalls;
    size_t items = 0; // rectangles and copies the SDL side drew, over all frames
};
Samples g_all;

template <typename Frame>
void timeFrame(Frame&& frame, std::vector<double>* cpu, std::vector<double>* thread, std::vector<double>* wall)
{
    const double w0 = wallMs();
    const double p0 = processCpuMs();
    const double t0 = threadCpuMs();
    frame();
    glFinish();
    thread->push_back(threadCpuMs() - t0);
    cpu->push_back(processCpuMs() - p0);
    wall->push_back(wallMs() - w0);
}

// Each repetition plays the same seeded round from its start for 600 play frames.
void BM_PlayFrame(benchmark::State& state)
{
    if (!g_ready) {
        state.SkipWithError(g_setupError.c_str());
        return;
    }
    g_game.makeCurrent();
    g_game.newRound();
    Samples run;
    DrawList list;
    int f = 0;
    for (auto _ : state) {
        g_game.makeCurrent();
        // A round that ended plays out (its burst, its result, the retry) untimed: only play
        // frames are compared, as only they have an SDL twin.
        for (int guard = 0; guard < 600 && !g_game.playing(); ++guard) {
            g_game.frame(g_game.decideTaps());
            glFinish();
        }
        const std::vector<engine::Point> taps = g_game.decideTaps();
        // Alternate which goes first, so that neither always follows the other's work.
        auto game = [&] {
            g_game.makeCurrent();
            timeFrame([&] { g_game.frame(taps); }, &run.gameCpu, &run.gameThread, &run.gameWall);
            run.drawCalls.push_back(static_cast<double>(g_game.director->getRenderer()->getDrawnBatches()));
            g_game.collect(&list);
        };
        auto sdl = [&] {
            g_sdl.makeCurrent();
            timeFrame([&] { g_sdl.frame(list); }, &run.sdlCpu, &run.sdlThread, &run.sdlWall);
            run.items += list.rects.size() + list.copies.size();
        };
        if (f % 2 == 0) {
            game();
            sdl(); // what this frame shows
        } else {
            const DrawList previous = list;
            sdl(); // the previous frame's picture, as cheap to draw as this one's
            list = previous;
            game();
        }
        ++f;
    }
    state.counters["game_cpu_ms"] = median(run.gameCpu);
    state.counters["sdl_cpu_ms"] = median(run.sdlCpu);
    state.counters["game_thread_ms"] = median(run.gameThread);
    state.counters["sdl_thread_ms"] = median(run.sdlThread);
    state.counters["game_wall_ms"] = median(run.gameWall);
    state.counters["sdl_wall_ms"] = median(run.sdlWall);
    state.counters["draw_calls"] = median(run.drawCalls);
    state.counters["rounds"] = g_game.rounds;
    auto keep = [](const std::vector<double>& from, std::vector<double>& to) {
        to.insert(to.end(), from.begin(), from.end());
    };
    keep(run.gameCpu, g_all.gameCpu);
    keep(run.gameThread, g_all.gameThread);
    keep(run.gameWall, g_all.gameWall);
    keep(run.sdlCpu, g_all.sdlCpu);
    keep(run.sdlThread, g_all.sdlThread);
    keep(run.sdlWall, g_all.sdlWall);
    keep(run.drawCalls, g_all.drawCalls);
    g_all.items += run.items;
}

BENCHMARK(BM_PlayFrame)->Iterations(kTimedFrames)->Repetitions(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The allocator's thresholds pinned at its own defaults, for the whole process and so for
    // both sides alike. Left dynamic, glibc raises its mmap threshold each time a large block
    // (a decoded image, a text texture's pixels) is freed, after which such blocks are carved
    // from the main heap instead; the holes they leave between rounds show up as resident
    // memory that a long run never gives back, though the heap in use stays flat.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);

    // Headless GL as in the tests; an explicit setting from outside wins.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 0);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // SDL's side first. Both sides share one driver, and the game lets the driver's shader
    // compiler go once its first frames are shown. Set up after that, SDL's renderer made the
    // driver build the compiler's built-in functions again (some 6 MB) into the memory the game
    // had just freed, and where they landed left the game's frames up to 8% dearer in some
    // processes and not in others. The game alone has no other renderer to compile after it.
    g_ready = g_sdl.setUp(&g_setupError) && g_game.setUp(&g_setupError);
    if (!g_ready)
        std::fprintf(stderr, "setup failed: %s\n", g_setupError.c_str());

    benchmark::RunSpecifiedBenchmarks();

    MemorySample at600, atEnd;
    int longRounds = 0;
    if (g_ready) {
        // A fresh round played on: the memory after its first 600 frames and at the end, each
        // taken as the following rounds begin, so that both show the same moment of play (not
        // one a result screen and the other a run).
        g_game.makeCurrent();
        g_game.newRound();
        int f = 0;
        auto playTo = [&](int frames) {
            for (; f < frames; ++f)
                g_game.frame(g_game.decideTaps());
        };
        auto playToTheNextRound = [&] {
            const int started = g_game.rounds;
            for (int guard = 0; guard < 6000 && (g_game.rounds == started || !g_game.playing()); ++guard, ++f)
                g_game.frame(g_game.decideTaps());
        };
        auto sampleRoundStarts = [&] {
            MemorySample sample;
            std::vector<long> kb;
            for (int i = 0; i < kSampledRounds; ++i) {
                playToTheNextRound();
                if (i == 0)
                    sample.firstFrame = f;
                kb.push_back(residentInUseKb());
            }
            const auto [low, high] = std::minmax_element(kb.begin(), kb.end());
            sample.lowestKb = *low;
            sample.spreadKb = *high - *low;
            return sample;
        };
        playTo(kTimedFrames);
        at600 = sampleRoundStarts();
        playTo(kLongRunFrames);
        atEnd = sampleRoundStarts();
        longRounds = g_game.rounds;
    }

    g_sdl.tearDown();
    g_game.tearDown();
    engine::PoolManager::destroyInstance();

    if (!g_ready || g_all.gameCpu.empty())
        return 1;
    const double gameCpu = median(g_all.gameCpu);
    const double sdlCpu = median(g_all.sdlCpu);
    const double frames = static_cast<double>(g_all.sdlCpu.size());
    std::printf("frames timed: %zu per side, DEVIL round seed %u, %d cpus\n", g_all.gameCpu.size(), kSeed,
                cpusAvailable());
    std::printf("game: process cpu %.3f ms, main thread cpu %.3f ms, wall %.3f ms, draw calls %.1f per frame\n",
                gameCpu, median(g_all.gameThread), median(g_all.gameWall), median(g_all.drawCalls));
    std::printf("sdl:  process cpu %.3f ms, main thread cpu %.3f ms, wall %.3f ms, %.1f rectangles and copies "
                "per frame\n",
                sdlCpu, median(g_all.sdlThread), median(g_all.sdlWall), static_cast<double>(g_all.items) / frames);
    std::printf("resident memory: %ld kB after %d frames, %ld kB after %d frames (growth %ld kB; %d rounds)\n",
                at600.lowestKb, kTimedFrames, atEnd.lowestKb, kLongRunFrames, atEnd.lowestKb - at600.lowestKb,
                longRounds);
    std::printf("  each the lowest of %d round starts from frame %d and from frame %d; spread %ld and %ld kB\n",
                kSampledRounds, at600.firstFrame, atEnd.firstFrame, at600.spreadKb, atEnd.spreadKb);
    std::printf("ratio: %.3f\n", sdlCpu > 0 ? gameCpu / sdlCpu : -1.0);
    return 0;
}
