// 10000 live particles of one quad particle system, updated and drawn through the director on
// a headless view, beside the same per-particle update written as a plain loop over arrays
// (the floor). Each iteration is one frame of 1/60 s; the CPU column is the main thread's
// time per frame. The last line printed is "ratio: X", the system's update over the plain
// loop's, CPU time per frame.
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/2d/particles/ParticleSystemQuad.h"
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
#include "engine/renderer/Image.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/RenderTypes.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// The system's capacity: makeSystem fills it, and BM_ParticleSystemUpdate checks that the system
// is still full at the end.
constexpr int kParticles = 10000;
// Every update advances one 60 Hz frame, whatever the wall-clock time.
constexpr float kDt = 1.0f / 60.0f;

// Every particle lives through the whole run, turns, changes colour and size, and is pushed
// by gravity, radial and tangential acceleration: every term of the update is exercised.
void configure(engine::ParticleSystem* system)
{
    system->setDuration(engine::ParticleSystem::DURATION_INFINITY);
    // With no emission, the particles are all added at once in makeSystem and none are replaced.
    system->setEmissionRate(0);
    // A life of a million seconds is 60 million frames at kDt, far more than any run, so no
    // particle dies and the count stays at 10000.
    system->setLife(1.0e6f);
    system->setAngle(90);
    system->setAngleVar(180);
    system->setSpeed(40);
    system->setSpeedVar(20);
    system->setGravity(engine::Point(0, -5));
    system->setRadialAccel(-2);
    system->setRadialAccelVar(1);
    system->setTangentialAccel(3);
    system->setTangentialAccelVar(1);
    system->setPosVar(engine::Point(400, 300));
    system->setStartSize(8);
    system->setStartSizeVar(4);
    system->setEndSize(2);
    system->setStartSpin(0);
    system->setStartSpinVar(90);
    system->setEndSpin(360);
    system->setStartColor(engine::Color4F(1, 0.5f, 0.2f, 1));
    system->setStartColorVar(engine::Color4F(0, 0.2f, 0.2f, 0));
    system->setEndColor(engine::Color4F(0.2f, 0.2f, 1, 0.5f));
    // The emitter sits at the centre of the view, (512, 384).
    system->setPosition(kWidth / 2.0f, kHeight / 2.0f);
}

// ---- the engine ----

class EngineStage : public BenchDirector
{
public:
    bool setUp(std::string* error)
    {
        if (!open("particle-bench", kWidth, kHeight, true, error))
            return false;

        // Every byte is 255, so the 8x8 image is opaque white.
        std::vector<uint8_t> pixels(8 * 8 * 4, 255);
        auto* image = new engine::Image();
        image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 8, 8, 8);
        texture = director->getTextureCache()->addImage(image, "bench-spark");
        image->release();
        // A null texture stops setup, and every benchmark then skips with this message.
        if (!texture) {
            *error = "no particle texture";
            return false;
        }

        scene = engine::Scene::create();
        director->runWithScene(scene);
        // Two untimed frames, so the scene is already running when a benchmark starts.
        step();
        step();
        return true;
    }

    void tearDown() { close(); }

    // A full system of live particles, seeded, not yet on stage.
    engine::ParticleSystemQuad* makeSystem()
    {
        // Seeding with 1 before each system is built makes every call start from the same rand()
        // sequence.
        std::srand(1);
        engine::ParticleSystemQuad* system = engine::ParticleSystemQuad::createWithTotalParticles(kParticles);
        configure(system);
        system->setTexture(texture);
        // Emission is off, so this empty loop is the only thing that creates particles; it keeps
        // adding them until addParticle returns false.
        while (system->addParticle()) {
        }
        return system;
    }


    engine::Scene* scene = nullptr;
    engine::Texture2D* texture = nullptr;
};

// ---- the floor: the same particles and the same update as plain arrays ----

struct PlainParticles
{
    // One array per particle field, each holding count entries; update walks them all together by
    // index.
    std::vector<float> x, y, startX, startY, dirX, dirY, radial, tangential;
    std::vector<float> r, g, b, a, dr, dg, db, da;
    std::vector<float> size, deltaSize, rotation, deltaRotation, ttl;
    std::vector<engine::V3F_C4B_T2F_Quad> quads;
    float gravityX = 0.0f;
    float gravityY = 0.0f;
    int count = 0;

    // The same particles the system starts with.
    void copyFrom(const engine::ParticleSystemQuad* system)
    {
        count = system->getParticleCount();
        const auto n = static_cast<size_t>(count);
        // All 21 arrays are sized together. The quads are copied from the system, so their texture
        // coordinates stay as the system set them, and update rewrites only colours and corners.
        for (auto* v : {&x, &y, &startX, &startY, &dirX, &dirY, &radial, &tangential, &r, &g, &b, &a, &dr, &dg, &db,
                        &da, &size, &deltaSize, &rotation, &deltaRotation, &ttl})
            v->resize(n);
        quads.assign(system->getQuads(), system->getQuads() + count);
        gravityX = system->getGravity().x;
        gravityY = system->getGravity().y;
        for (size_t i = 0; i < n; ++i) {
            const engine::Particle& p = system->getParticles()[i];
            x[i] = p.pos.x;
            y[i] = p.pos.y;
            startX[i] = p.startPos.x;
            startY[i] = p.startPos.y;
            dirX[i] = p.modeA.dir.x;
            dirY[i] = p.modeA.dir.y;
            radial[i] = p.modeA.radialAccel;
            tangential[i] = p.modeA.tangentialAccel;
            r[i] = p.color.r;
            g[i] = p.color.g;
            b[i] = p.color.b;
            a[i] = p.color.a;
            dr[i] = p.deltaColor.r;
            dg[i] = p.deltaColor.g;
            db[i] = p.deltaColor.b;
            da[i] = p.deltaColor.a;
            size[i] = p.size;
            deltaSize[i] = p.deltaSize;
            rotation[i] = p.rotation;
            deltaRotation[i] = p.deltaRotation;
            ttl[i] = p.timeToLive;
        }
    }

    // Clamps to 0..255 and truncates: 127.9 gives 127, -3 gives 0 and 300 gives 255; NaN fails the
    // first test and gives 0.
    static uint8_t toByte(float v) { return v > 0.0f ? (v >= 255.0f ? 255 : static_cast<uint8_t>(v)) : 0; }

    // Gravity mode, free position type with the emitter at rest, no deaths (every particle
    // outlives the run), rotation and colours written to each quad.
    void update(float dt, float currentX, float currentY)
    {
        for (int i = 0; i < count; ++i) {
            ttl[i] -= dt;
            float rx = 0.0f;
            float ry = 0.0f;
            // A particle exactly at the origin has no radial direction, so it keeps (0, 0) instead
            // of dividing by a zero length.
            if (x[i] != 0.0f || y[i] != 0.0f) {
                const float length = std::sqrt(x[i] * x[i] + y[i] * y[i]);
                rx = x[i] / length;
                ry = y[i] / length;
            }
            // The tangential direction is the radial one turned a quarter turn: with (rx, ry) =
            // (1, 0) and a tangential value of 3, it is (0, 3).
            const float tx = -ry * tangential[i];
            const float ty = rx * tangential[i];
            // The velocity changes first, and the position then moves with the new velocity.
            dirX[i] += (rx * radial[i] + tx + gravityX) * dt;
            dirY[i] += (ry * radial[i] + ty + gravityY) * dt;
            x[i] += dirX[i] * dt;
            y[i] += dirY[i] * dt;
            r[i] += dr[i] * dt;
            g[i] += dg[i] * dt;
            b[i] += db[i] * dt;
            a[i] += da[i] * dt;
            // With an end size below the start size, deltaSize is negative, so the size shrinks;
            // it is held at 0 rather than going negative.
            size[i] = std::max(0.0f, size[i] + deltaSize[i] * dt);
            rotation[i] += deltaRotation[i] * dt;

            // The quad's centre is the position shifted by how far the emitter has moved from
            // where the particle started; when current equals start, px equals x.
            const float px = x[i] - (currentX - startX[i]);
            const float py = y[i] - (currentY - startY[i]);
            engine::V3F_C4B_T2F_Quad& q = quads[static_cast<size_t>(i)];
            const engine::Color4B c(toByte(r[i] * 255.0f), toByte(g[i] * 255.0f), toByte(b[i] * 255.0f),
                                    toByte(a[i] * 255.0f));
            // All four corners get the same colour, converted from 0..1 floats to bytes.
            q.bl.colors = q.br.colors = q.tl.colors = q.tr.colors = c;
            const float half = size[i] / 2.0f;
            const float rad = -rotation[i] * 0.017453292f;
            const float cr = std::cos(rad);
            const float sr = std::sin(rad);
            // The four corners of a size x size square, turned by the rotation about (px, py):
            // with rotation 0 and size 8, half is 4, cr is 1 and sr is 0, so bl is (px - 4, py -
            // 4) and tr is (px + 4, py + 4).
            q.bl.vertices = engine::Vertex3F(-half * cr + half * sr + px, -half * sr - half * cr + py, 0.0f);
            q.br.vertices = engine::Vertex3F(half * cr + half * sr + px, half * sr - half * cr + py, 0.0f);
            q.tr.vertices = engine::Vertex3F(half * cr - half * sr + px, half * sr + half * cr + py, 0.0f);
            q.tl.vertices = engine::Vertex3F(-half * cr - half * sr + px, -half * sr + half * cr + py, 0.0f);
        }
    }
};

EngineStage g_engine;
bool g_ready = false;
std::string g_setupError;

// The system's own update, as the scheduler calls it each frame, without drawing.
void BM_ParticleSystemUpdate(benchmark::State& state)
{
    if (!g_ready) {
        state.SkipWithError(g_setupError.c_str());
        return;
    }
    engine::ParticleSystemQuad* system = g_engine.makeSystem();
    // The system is never added to the scene; retain and release bracket its use across the whole
    // loop.
    system->retain();
    for (auto _ : state) {
        // Only update runs here, with no visit or draw, so this figure compares with the plain
        // loop's.
        system->update(kDt);
        benchmark::DoNotOptimize(system->getQuads());
    }
    // A particle index below kParticles means some particles died, so the update no longer did the
    // same work as the floor, and the run is marked as failed.
    if (system->getParticleIndex() != kParticles)
        state.SkipWithError("particles died during the run");
    system->release();
}

// The same update over plain arrays.
void BM_PlainLoopUpdate(benchmark::State& state)
{
    if (!g_ready) {
        state.SkipWithError(g_setupError.c_str());
        return;
    }
    engine::ParticleSystemQuad* system = g_engine.makeSystem();
    system->retain();
    PlainParticles plain;
    // The floor copies a fresh system built from the same seed.
    plain.copyFrom(system);
    // The emitter's world position is taken once, since it never moves, and passed to every
    // update.
    const engine::Point current = system->convertToWorldSpace(engine::Point::ZERO);
    // The system is released before timing starts; the loop touches only the arrays.
    system->release();
    for (auto _ : state) {
        plain.update(kDt, current.x, current.y);
        benchmark::DoNotOptimize(plain.quads.data());
        // DoNotOptimize on the quads and ClobberMemory make the writes count as used, so the
        // compiler cannot drop the loop's stores.
        benchmark::ClobberMemory();
    }
}

// A whole frame through the director: the scheduler's update, the visit and the draw.
void BM_ParticleSystemFrame(benchmark::State& state)
{
    if (!g_ready) {
        state.SkipWithError(g_setupError.c_str());
        return;
    }
    engine::ParticleSystemQuad* system = g_engine.makeSystem();
    // Once the system is on the scene, every step has the scheduler update it and the renderer
    // draw it.
    g_engine.scene->addChild(system);
    double drawCalls = 0;
    double vertices = 0;
    for (auto _ : state) {
        g_engine.step();
        // glFinish waits for the draw, so the GPU work finishes inside the iteration that issued
        // it.
        glFinish();
        drawCalls += static_cast<double>(g_engine.director->getRenderer()->getDrawnBatches());
        vertices += static_cast<double>(g_engine.director->getRenderer()->getDrawnVertices());
    }
    state.counters["draw_calls"] = benchmark::Counter(drawCalls, benchmark::Counter::kAvgIterations);
    // Both counters are sums divided by the iteration count, so they are per-frame averages.
    state.counters["indices"] = benchmark::Counter(vertices, benchmark::Counter::kAvgIterations);
    system->removeFromParent();
    // Stepping once after the removal leaves the scene empty.
    g_engine.step();
}

BENCHMARK(BM_ParticleSystemUpdate)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainLoopUpdate)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ParticleSystemFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // Headless GL as in the tests; an explicit setting from outside wins.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 0);
    setenv("EGL_PLATFORM", "surfaceless", 0);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // A failed setup is printed, and the benchmarks still run, so each one reports the message as
    // its error.
    g_ready = g_engine.setUp(&g_setupError);
    if (!g_ready)
        std::fprintf(stderr, "setup failed: %s\n", g_setupError.c_str());

    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    g_engine.tearDown();
    engine::PoolManager::destroyInstance();

    // The reporter's medians of CPU time per frame in milliseconds; a negative value is treated as
    // missing.
    const double ours = reporter.cpuOf("BM_ParticleSystemUpdate");
    const double floor = reporter.cpuOf("BM_PlainLoopUpdate");
    const double frame = reporter.cpuOf("BM_ParticleSystemFrame");
    // The whole-frame figure is printed when present, but it takes no part in the ratio.
    if (frame >= 0.0)
        std::printf("%d particles: update and draw %.3f ms CPU per frame\n", kParticles, frame);
    // Without both update figures, or with a zero floor, no ratio is printed and the program exits
    // with status 1.
    if (ours < 0.0 || floor <= 0.0) {
        std::printf("ratio: unavailable\n");
        return 1;
    }
    std::printf("%d particles: update %.3f ms CPU per frame, plain loop %.3f ms\n", kParticles, ours, floor);
    std::printf("ratio: %.3f\n", ours / floor);
    return 0;
}
