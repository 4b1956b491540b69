// A frame of the renderer over many quad commands: the queue sort, the copy into the shared
// buffer in world coordinates and the batching by material, on llvmpipe. Material ids are
// computed once at init, so a frame whose commands keep their material costs no hashing.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/base/Configuration.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/QuadCommand.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/ShaderCache.h"
#include "tests/support/HeadlessGL.h"

namespace {

engine::V3F_C4B_T2F_Quad unitQuad()
{
    engine::V3F_C4B_T2F_Quad q;
    const engine::Color4B white(255, 255, 255, 255);
    q.tl = {{0, 1, 0}, white, {0, 0}};
    q.bl = {{0, 0, 0}, white, {0, 1}};
    q.tr = {{1, 1, 0}, white, {1, 0}};
    q.br = {{1, 0, 0}, white, {1, 1}};
    return q;
}

// range(0) quad commands of one quad each; range(1) materials taking turns (1: one draw).
void BM_RenderQuadFrame(benchmark::State& state)
{
    engine_test::HeadlessGL gl(256, 256);
    if (!gl.ok()) {
        state.SkipWithError(gl.error().c_str());
        return;
    }
    engine::Configuration::getInstance()->gatherGPUInfo();
    auto renderer = std::make_unique<engine::Renderer>();
    renderer->initGLView();
    engine::GLProgram* program =
        engine::ShaderCache::getInstance()->getProgram(engine::GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);

    const int n = static_cast<int>(state.range(0));
    const int materials = static_cast<int>(state.range(1));
    std::vector<GLuint> textures(static_cast<size_t>(materials));
    glGenTextures(materials, textures.data());
    std::vector<engine::V3F_C4B_T2F_Quad> quads(static_cast<size_t>(n), unitQuad());
    std::vector<engine::QuadCommand> commands(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const engine::Mat4 mv = glm::translate(engine::Mat4(1.0f), glm::vec3(i % 256, (i / 256) % 256, 0));
        commands[i].init(float(i % 3 - 1), textures[size_t(i % materials)], program,
                         engine::BlendFunc::ALPHA_PREMULTIPLIED, &quads[size_t(i)], 1, mv);
    }

    for (auto _ : state) {
        for (auto& command : commands)
            renderer->addCommand(&command);
        renderer->render();
    }
    glFinish();
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["draws"] = double(renderer->getDrawnBatches());

    renderer.reset();
    glDeleteTextures(materials, textures.data());
    engine::ShaderCache::destroyInstance();
    engine::Configuration::destroyInstance();
    engine::GL::invalidateStateCache();
}
BENCHMARK(BM_RenderQuadFrame)->Args({1000, 1})->Args({10000, 1})->Args({1000, 4})->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
