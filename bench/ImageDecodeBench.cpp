// Decodes a 1024x1024 RGBA PNG and a 1024x1024 JPEG through engine::Image and through libpng and
// libjpeg-turbo called directly, and prints ours over the libraries' time; the last line is
// "ratio: X" for both formats together. Each iteration decodes the file both ways, in turns,
// so that both see the same load on a shared machine; the figures are medians per decode.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "bench/support/BenchTiming.h"
#include "engine/renderer/Image.h"
#include "tests/engine/renderer/ImageSamples.h"

namespace {

using bench::median;

// Side of both sample pictures in pixels; a 1024x1024 RGBA picture is 4 MiB of pixels and an RGB
// one 3 MiB.
constexpr int kSide = 1024;
using image_samples::Bytes;

// A picture with smooth areas, edges and some noise, so the encoders do realistic work.
Bytes makePicture(int channels)
{
    // Pixels are interleaved, channels bytes each, row after row with no padding, so pixel (x, y)
    // starts at byte (y * kSide + x) * channels.
    Bytes px(size_t(kSide) * kSide * size_t(channels));
    // A fixed seed makes every run build the same picture, so the encoded files and the decode
    // work repeat from run to run.
    uint32_t seed = 2024;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The top 4 bits of the generator, 0 to 15, add a small noise to the red ramp: at x =
            // 100 with noise 7, red is 25 + 7 = 32.
            const int noise = int(seed >> 28);
            unsigned char* p = &px[(size_t(y) * kSide + size_t(x)) * size_t(channels)];
            p[0] = uint8_t((x / 4 + noise) & 0xFF);
            p[1] = uint8_t(((x ^ y) / 8) & 0xFF);
            // Blue ramps with y and gains 90 in every other 64-pixel column: x from 64 to 127 is
            // shifted and x from 0 to 63 is not, which gives hard vertical edges.
            p[2] = uint8_t((y / 4 + ((x / 64) % 2) * 90) & 0xFF);
            // Only the PNG picture has alpha; the JPEG picture has three channels.
            if (channels == 4)
                p[3] = uint8_t(((x + y) / 8) & 0xFF);
        }
    }
    return px;
}

// 8-bit RGBA, not interlaced.
const Bytes& pngFile()
{
    // The static local is encoded on the first call only; main calls both functions before the
    // benchmarks, so the encoding is never inside a timing.
    static const Bytes file = image_samples::encodePng(kSide, kSide, makePicture(4));
    return file;
}

const Bytes& jpegFile()
{
    static const Bytes file = image_samples::encodeJpeg(kSide, kSide, 3, makePicture(3), 90);
    return file;
}

// ---- The libraries on their own ----

struct MemoryReader
{
    const unsigned char* data;
    size_t size;
    size_t offset;
};

// libpng calls this for every read it needs. offset only grows after the check, so size - offset
// never wraps, and a read past the end raises png_error, which jumps back to the setjmp in
// decodeWithLibpng.
void readFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > r->size - r->offset)
        png_error(png, "read past end");
    std::memcpy(out, r->data + r->offset, length);
    r->offset += length;
}

// Decodes the whole file from memory into one malloc'd block with contiguous rows, which the
// caller frees with std::free; returns nullptr when libpng reports an error.
unsigned char* decodeWithLibpng(const Bytes& file)
{
    MemoryReader reader{file.data(), file.size(), 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    unsigned char* pixels = nullptr;
    png_bytep* rows = nullptr;
    // Any png_error in the reads below lands here: the structs and whatever buffers were already
    // allocated are freed, and nullptr is returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(rows);
        std::free(pixels);
        return nullptr;
    }
    png_set_read_fn(png, &reader, readFromMemory);
    png_read_info(png, info);
    // No transforms are requested, so rows keep the file's layout: for the 8-bit RGBA sample, 1024
    // * 4 = 4096 bytes per row.
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    pixels = static_cast<unsigned char*>(std::malloc(rowBytes * height));
    // png_read_image wants one pointer per row, and each of these points into the single pixel
    // block.
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = pixels + size_t(y) * rowBytes;
    png_read_image(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(rows);
    return pixels;
}

// Decodes into one malloc'd block of RGB rows, which the caller frees.
unsigned char* decodeWithLibjpeg(const Bytes& file)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    // The output colour space must be set after the header is read and before decompression
    // starts, which fixes output_components; for RGB that is 3, so a 1024-pixel row is 3072 bytes.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const size_t rowBytes = size_t(cinfo.output_width) * size_t(cinfo.output_components);
    auto* pixels = static_cast<unsigned char*>(std::malloc(rowBytes * cinfo.output_height));
    // Each call writes one scanline into its row of the block and advances output_scanline, which
    // ends the loop.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels + size_t(cinfo.output_scanline) * rowBytes;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return pixels;
}

// ---- Benchmarks ----

bool decodeThroughImage(const Bytes& file)
{
    // The Image is destroyed at the end of this scope, so its freeing is timed, as std::free is on
    // the library side.
    engine::Image image;
    if (!image.initWithImageData(file.data(), ssize_t(file.size())))
        return false;
    benchmark::DoNotOptimize(image.getData());
    return true;
}

// The pixels are freed before the result is reported; a failed decode gives nullptr, which
// std::free ignores, and returns false.
bool decodeThroughLibrary(unsigned char* (*decode)(const Bytes&), const Bytes& file)
{
    unsigned char* pixels = decode(file);
    benchmark::DoNotOptimize(pixels);
    std::free(pixels);
    return pixels != nullptr;
}

// Milliseconds per decode, ours and the library's, of every iteration of every repetition.
struct Times
{
    std::vector<double> engine;
    std::vector<double> library;
};
// Keyed by format. compare appends each repetition's times, so after 5 repetitions of 40
// iterations each png list holds 200 entries.
std::map<std::string, Times> g_times;

// Times one call of decode in milliseconds with steady_clock and appends the figure to out even
// when the decode fails.
template <typename Decode>
bool timed(Decode&& decode, std::vector<double>* out)
{
    const auto start = std::chrono::steady_clock::now();
    const bool ok = decode();
    out->push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    return ok;
}

void compare(benchmark::State& state, const char* format, unsigned char* (*decode)(const Bytes&), const Bytes& file)
{
    // operator[] creates the entry on first use. A repetition that stops with an error returns
    // before the copy at its end, so it adds nothing here.
    Times& times = g_times[format];
    Times run;
    bool engineFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            // The engine goes first when turn 0 matches engineFirst: iteration 1 runs the engine
            // and then the library, iteration 2 the library and then the engine, and so on.
            const bool ok = (turn == 0) == engineFirst
                                ? timed([&] { return decodeThroughImage(file); }, &run.engine)
                                : timed([&] { return decodeThroughLibrary(decode, file); }, &run.library);
            if (!ok) {
                state.SkipWithError("a decode failed");
                return;
            }
        }
        engineFirst = !engineFirst;
    }
    state.counters["engine_ms"] = median(run.engine);
    state.counters["library_ms"] = median(run.library);
    // This is a ratio of medians, not a median of per-iteration ratios; above 1 the engine is
    // slower.
    state.counters["ratio"] = median(run.engine) / median(run.library);
    times.engine.insert(times.engine.end(), run.engine.begin(), run.engine.end());
    times.library.insert(times.library.end(), run.library.begin(), run.library.end());
}

void BM_Png(benchmark::State& state) { compare(state, "png", decodeWithLibpng, pngFile()); }
void BM_Jpeg(benchmark::State& state) { compare(state, "jpeg", decodeWithLibjpeg, jpegFile()); }

// Fixed iteration counts: a full run makes 40 x 5 = 200 PNG decodes and 200 x 5 = 1000 JPEG
// decodes each way.
BENCHMARK(BM_Png)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(5);
BENCHMARK(BM_Jpeg)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Encode the samples before timing starts.
    pngFile();
    jpegFile();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    double engineTotal = 0;
    double libraryTotal = 0;
    for (const char* format : {"png", "jpeg"}) {
        const auto it = g_times.find(format);
        // A format that was filtered out, or that failed in every repetition, has no library
        // times; the program then exits with status 1 and prints no combined ratio.
        if (it == g_times.end() || it->second.library.empty()) {
            std::printf("ratio: unavailable (%s did not run)\n", format);
            return 1;
        }
        const double ours = median(it->second.engine);
        const double theirs = median(it->second.library);
        std::printf("%s ratio: %.3f (%.2f ms over %.2f ms, medians of %zu decodes each)\n", format, ours / theirs,
                    ours, theirs, it->second.engine.size());
        // The combined ratio sums the medians, so the slower format weighs more: png at 20 against
        // 10 ms and jpeg at 5 against 5 ms give 25 / 15 = 1.667.
        engineTotal += ours;
        libraryTotal += theirs;
    }
    std::printf("ratio: %.3f\n", engineTotal / libraryTotal);
    return 0;
}
