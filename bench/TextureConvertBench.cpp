// CPU pixel conversions done before each upload of an uncompressed image, for a 1024 x 1024
// picture: the default RGBA4444 of the game's sheets and the other targets of RGBA8888.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "engine/renderer/Texture2D.h"

namespace {

void convertFromRGBA8888(benchmark::State& state)
{
    const auto target = static_cast<engine::PixelFormat>(state.range(0));
    std::vector<unsigned char> pixels(1024 * 1024 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * 31);
    for (auto _ : state) {
        unsigned char* out = nullptr;
        ssize_t outLen = 0;
        engine::Texture2D::convertDataToFormat(pixels.data(), ssize_t(pixels.size()), engine::PixelFormat::RGBA8888,
                                               target, &out, &outLen);
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}

BENCHMARK(convertFromRGBA8888)
    ->Arg(int(engine::PixelFormat::RGBA4444))
    ->Arg(int(engine::PixelFormat::RGB5A1))
    ->Arg(int(engine::PixelFormat::RGB565))
    ->Arg(int(engine::PixelFormat::RGB888))
    ->Arg(int(engine::PixelFormat::AI88));

} // namespace

BENCHMARK_MAIN();
