// Decodes a 1024x1024 RGBA PNG and a 1024x1024 JPEG through engine::Image and through libpng and
// libjpeg-turbo called directly, and prints ours over the libraries' time; the last line is
// "ratio: X" for both formats together.
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "engine/renderer/Image.h"
#include "tests/engine/renderer/ImageSamples.h"

namespace {

constexpr int kSide = 1024;
using image_samples::Bytes;

// A picture with smooth areas, edges and some noise, so the encoders do realistic work.
Bytes makePicture(int channels)
{
    Bytes px(size_t(kSide) * kSide * size_t(channels));
    uint32_t seed = 2024;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 28);
            unsigned char* p = &px[(size_t(y) * kSide + size_t(x)) * size_t(channels)];
            p[0] = uint8_t((x / 4 + noise) & 0xFF);
            p[1] = uint8_t(((x ^ y) / 8) & 0xFF);
            p[2] = uint8_t((y / 4 + ((x / 64) % 2) * 90) & 0xFF);
            if (channels == 4)
                p[3] = uint8_t(((x + y) / 8) & 0xFF);
        }
    }
    return px;
}

// 8-bit RGBA, not interlaced.
const Bytes& pngFile()
{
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

void readFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > r->size - r->offset)
        png_error(png, "read past end");
    std::memcpy(out, r->data + r->offset, length);
    r->offset += length;
}

unsigned char* decodeWithLibpng(const Bytes& file)
{
    MemoryReader reader{file.data(), file.size(), 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    unsigned char* pixels = nullptr;
    png_bytep* rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(rows);
        std::free(pixels);
        return nullptr;
    }
    png_set_read_fn(png, &reader, readFromMemory);
    png_read_info(png, info);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    pixels = static_cast<unsigned char*>(std::malloc(rowBytes * height));
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = pixels + size_t(y) * rowBytes;
    png_read_image(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(rows);
    return pixels;
}

unsigned char* decodeWithLibjpeg(const Bytes& file)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const size_t rowBytes = size_t(cinfo.output_width) * size_t(cinfo.output_components);
    auto* pixels = static_cast<unsigned char*>(std::malloc(rowBytes * cinfo.output_height));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels + size_t(cinfo.output_scanline) * rowBytes;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return pixels;
}

// ---- Benchmarks ----

void decodeThroughImage(benchmark::State& state, const Bytes& file)
{
    for (auto _ : state) {
        engine::Image image;
        if (!image.initWithImageData(file.data(), ssize_t(file.size()))) {
            state.SkipWithError("engine::Image failed to decode");
            return;
        }
        benchmark::DoNotOptimize(image.getData());
    }
}

void decodeThroughLibrary(benchmark::State& state, unsigned char* (*decode)(const Bytes&), const Bytes& file)
{
    for (auto _ : state) {
        unsigned char* pixels = decode(file);
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
    }
}

void BM_PngEngineImage(benchmark::State& state) { decodeThroughImage(state, pngFile()); }
void BM_PngLibpng(benchmark::State& state) { decodeThroughLibrary(state, decodeWithLibpng, pngFile()); }
void BM_JpegEngineImage(benchmark::State& state) { decodeThroughImage(state, jpegFile()); }
void BM_JpegLibjpeg(benchmark::State& state) { decodeThroughLibrary(state, decodeWithLibjpeg, jpegFile()); }

constexpr int kRepetitions = 5;
BENCHMARK(BM_PngEngineImage)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_PngLibpng)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_JpegEngineImage)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_JpegLibjpeg)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

// Keeps the median time of each benchmark for the ratio lines.
class MedianRecorder : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Encode the samples before timing starts.
    pngFile();
    jpegFile();
    MedianRecorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();

    auto& m = recorder.medians;
    const char* names[] = {"BM_PngEngineImage", "BM_PngLibpng", "BM_JpegEngineImage", "BM_JpegLibjpeg"};
    for (const char* name : names) {
        if (!m.count(name) || m[name] <= 0) {
            std::printf("ratio: unavailable (%s did not run)\n", name);
            return 1;
        }
    }
    std::printf("png ratio: %.3f (%.2f ms over %.2f ms)\n", m["BM_PngEngineImage"] / m["BM_PngLibpng"],
                m["BM_PngEngineImage"], m["BM_PngLibpng"]);
    std::printf("jpeg ratio: %.3f (%.2f ms over %.2f ms)\n", m["BM_JpegEngineImage"] / m["BM_JpegLibjpeg"],
                m["BM_JpegEngineImage"], m["BM_JpegLibjpeg"]);
    std::printf("ratio: %.3f\n", (m["BM_PngEngineImage"] + m["BM_JpegEngineImage"]) /
                                     (m["BM_PngLibpng"] + m["BM_JpegLibjpeg"]));
    return 0;
}
