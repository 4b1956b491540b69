// Small hostile files cost no more work or memory than a small multiple of an honest picture of
// their size. Work is measured as the processor time of a child process that decodes the file
// (a limit on it stops a decoder that runs away), so a busy machine does not change the result.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "ImageSamples.h"
#include "engine/renderer/Image.h"

using engine::Image;
using image_samples::Bytes;
namespace samples = image_samples;

namespace {

struct ChildRun
{
    bool finished = false; // exited by itself, rather than killed at its processor limit
    bool decoded = false;
    double cpuSeconds = 0;
};

// Decodes `bytes` in a forked child allowed `cpuLimit` seconds of processor time.
ChildRun decodeInChild(const Bytes& bytes, int cpuLimit)
{
    ChildRun run;
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{rlim_t(cpuLimit), rlim_t(cpuLimit)};
        setrlimit(RLIMIT_CPU, &limit);
        Image image;
        const bool ok = image.initWithImageData(bytes.data(), ssize_t(bytes.size()));
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return run;
    run.finished = WIFEXITED(status);
    run.decoded = run.finished && WEXITSTATUS(status) == 0;
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return run;
}

// The child's own start and end, without any decoding, to take off the times.
double emptyChildSeconds()
{
    return decodeInChild(Bytes{}, 60).cpuSeconds;
}

bool decode(const Bytes& bytes, Image& image)
{
    return image.initWithImageData(bytes.data(), ssize_t(bytes.size()));
}

} // namespace

// Progressive scans that carry nothing still cost a pass over the picture each: thousands of
// them in a few tens of kilobytes are refused after a bound, at a cost near that of an honest
// progressive picture of the same size.
TEST(ImageWorkBound, AJpegOfManyBareScansCostsAboutAsMuchAsAnHonestOne)
{
    const int side = 2048;
    const Bytes honest =
        samples::encodeJpeg(side, side, 1, Bytes(size_t(side) * side, 0x80), 75, true);
    const Bytes hostile = samples::makeBareScanJpeg(side, side, 1, 6000);
    ASSERT_LT(hostile.size(), size_t(64) << 10);

    const double idle = emptyChildSeconds();
    const ChildRun fair = decodeInChild(honest, 120);
    ASSERT_TRUE(fair.decoded);
    const double fairWork = std::max(fair.cpuSeconds - idle, 0.05);
    const int limit = int(20 * fairWork) + 5;
    const ChildRun run = decodeInChild(hostile, limit);
    ASSERT_TRUE(run.finished) << "still decoding after " << limit << " s of processor time";
    EXPECT_FALSE(run.decoded) << "a file of that many scans is not a picture";
    EXPECT_LT(run.cpuSeconds - idle, 4 * fairWork + 0.2) << "an honest picture takes " << fairWork << " s";

    // Within the bound, bare scans are still a picture (mid grey).
    Image image;
    ASSERT_TRUE(decode(samples::makeBareScanJpeg(64, 32, 3, 40), image));
    EXPECT_EQ(image.getWidth(), 64);
    EXPECT_EQ(image.getData()[0], 128);
}

// The scan bound is counted, not timed: a file of 64 scans is still a picture, one of 65 is not.
TEST(ImageWorkBound, AJpegOfMoreThanSixtyFourScansIsRefused)
{
    for (const int scans : {1, 63, 64, 65, 66, 256, 257}) {
        SCOPED_TRACE(scans);
        Image image;
        EXPECT_EQ(decode(samples::makeBareScanJpeg(64, 32, 3, scans), image), scans <= 64);
    }
}

// An arithmetic-coded scan decodes every block it covers, however few bytes it holds: a file of
// well under a kilobyte could make a picture of 16 million pixels cost 64 passes. Its scans may
// cover at most sixteen times the picture's blocks, and 64 blocks more for each byte of the
// file; an honest arithmetic-coded picture needs far fewer and decodes as its Huffman-coded twin.
TEST(ImageWorkBound, AnArithmeticCodedJpegDecodesNoMoreBlocksThanItsSizeCanNeed)
{
    struct Case
    {
        const char* name;
        int width;
        int height;
        int scans;
        bool decodes;
    };
    // 2048 x 2048 is 65,536 blocks; a file of n scans is 86 + 10 n bytes, which pays for about
    // a quarter of a pass more: 16 scans fit and 17 do not.
    const Case cases[] = {
        {"16 million pixels in 64 scans", 4096, 4096, 64, false},
        {"a wide picture in 64 scans", 16384, 1024, 64, false},
        {"sixteen passes", 2048, 2048, 16, true},
        {"seventeen passes", 2048, 2048, 17, false},
        {"a small picture in 64 scans", 64, 64, 64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = samples::makeArithmeticScanJpeg(c.width, c.height, c.scans);
        ASSERT_EQ(file.size(), size_t(86 + 10 * c.scans));
        Image image;
        ASSERT_EQ(decode(file, image), c.decodes);
        if (c.decodes) {
            EXPECT_EQ(image.getWidth(), c.width);
            EXPECT_EQ(image.getData()[0], 128); // no coefficients: mid grey
        }
    }

    const int side = 256;
    Bytes rgb;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            rgb.insert(rgb.end(), {uint8_t(x), uint8_t(y), uint8_t((x * y) >> 8)});
    for (const bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "sequential");
        Image arithmetic, huffman;
        ASSERT_TRUE(decode(samples::encodeJpeg(side, side, 3, rgb, 90, progressive, true), arithmetic));
        ASSERT_TRUE(decode(samples::encodeJpeg(side, side, 3, rgb, 90, progressive, false), huffman));
        ASSERT_EQ(arithmetic.getDataLen(), huffman.getDataLen());
        EXPECT_EQ(0, std::memcmp(arithmetic.getData(), huffman.getData(), size_t(huffman.getDataLen())));
    }
}

// A file of several scans keeps the whole picture's coefficients besides its pixels: together
// they stay within what the largest picture's pixels may take (64 MiB), checked on the header.
TEST(ImageWorkBound, AJpegWhoseCoefficientsAndPixelsOutgrowThePixelBudgetIsRefused)
{
    struct Case
    {
        const char* name;
        int side;
        int components;
        bool progressive;
        bool decodes;
    };
    const Case cases[] = {
        {"three components, progressive, at the pixel budget", 4096, 3, true, false}, // 96 + 48 MiB
        {"three components, progressive, half the budget", 2896, 3, true, false},     // 48 + 24 MiB
        {"three components, progressive", 2048, 3, true, true},                       // 24 + 12 MiB
        {"one component, progressive, at the pixel budget", 4096, 1, true, true},     // 32 + 16 MiB
        {"three components in one scan, at the pixel budget", 4096, 3, false, true},  // 48 MiB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image;
        EXPECT_EQ(decode(samples::makeBareScanJpeg(c.side, c.side, c.components, c.components, c.progressive), image),
                  c.decodes);
        if (c.decodes) {
            EXPECT_EQ(image.getWidth(), c.side);
        } else {
            EXPECT_EQ(image.getData(), nullptr);
        }
    }
}

// Text chunks are not needed for the pixels: a file of many that inflate to megabytes each
// decodes at the cost of the small picture it holds.
TEST(ImageWorkBound, CompressedTextInAPngIsNotInflated)
{
    const Bytes png = samples::encodePng(4, 4, samples::gradientRGBA(4, 4));
    const double idle = emptyChildSeconds();
    for (bool international : {false, true}) {
        SCOPED_TRACE(international ? "iTXt" : "zTXt");
        // 100 chunks of 7.5 MB of text each, in under a megabyte.
        const Bytes hostile = samples::withTextChunks(png, 100, size_t(7500) << 10, international);
        ASSERT_LT(hostile.size(), size_t(1) << 20);
        const ChildRun run = decodeInChild(hostile, 30);
        ASSERT_TRUE(run.finished) << "still decoding after 30 s of processor time";
        EXPECT_TRUE(run.decoded);
        EXPECT_LT(run.cpuSeconds - idle, 0.5);

        Image image;
        ASSERT_TRUE(decode(samples::withTextChunks(png, 2, 1000, international), image));
        EXPECT_EQ(image.getWidth(), 4);
        EXPECT_EQ(image.getDataLen(), 4 * 4 * 4);
    }
}
