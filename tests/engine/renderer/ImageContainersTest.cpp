/*
 * Tests how Image::initWithImageData reads texture containers built in memory by image_samples:
 * legacy PVR, PVR version 3, PKM with ETC1, DDS with S3TC, and KTX with ATC. The checks cover the
 * chosen render format, the length and address of each mipmap level, and the rejection of
 * truncated or malformed input. Some outcomes depend on GPU capabilities, so gpuWith creates a
 * headless GL context and overrides the extension list held by Configuration. TearDown destroys
 * that singleton, so each test starts with no GPU facts. ETC1, S3TC and ATC data are expected to
 * come out decoded to uncompressed pixels even when the GPU reports support.
 */
#include <gtest/gtest.h>

#include <memory>
#include <numeric>

#include "ImageSamples.h"
#include "engine/base/Configuration.h"
#include "engine/renderer/ATITCDecoder.h"
#include "engine/renderer/ETC1Decoder.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/S3TCDecoder.h"
#include "tests/support/HeadlessGL.h"

using engine::Image;
using engine::PixelFormat;
using image_samples::Bytes;
namespace samples = image_samples;

namespace {

// Format codes written into the legacy PVR header by makePvrV2. The code 20, used below, is
// outside this set and must be refused.
constexpr uint32_t kPvrRGBA8888 = 18;
constexpr uint32_t kPvrRGB565 = 19;
constexpr uint32_t kPvrPVRTC4A = 25;
constexpr uint32_t kPvrBGRA8888 = 26;

// Extension names passed to gpuWith so that Configuration reports support for PVRTC, S3TC, ATC or
// BGRA.
constexpr const char* kPvrtcExt = "GL_IMG_texture_compression_pvrtc";
constexpr const char* kS3tcExt = "GL_EXT_texture_compression_s3tc";
constexpr const char* kAtcExt = "GL_AMD_compressed_ATC_texture";
constexpr const char* kBgraExt = "GL_IMG_texture_format_BGRA888";

// Byte i is (i × 7 + 3) mod 256, giving 3, 10, 17 and so on. Neighbouring bytes always differ, so
// a copy taken from the wrong offset shows.
Bytes pattern(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 7 + 3);
    return b;
}

// Concatenates unit the given number of times; used to fill a level with identical blocks.
Bytes repeat(const Bytes& unit, size_t times)
{
    Bytes out;
    for (size_t i = 0; i < times; ++i)
        out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

// One length per decoded level, so whole level chains compare as a single vector.
std::vector<int> levelLengths(const Image& image)
{
    std::vector<int> lens;
    for (int i = 0; i < image.getNumberOfMipmaps(); ++i)
        lens.push_back(image.getMipmaps()[i].len);
    return lens;
}

// Each level must start inside the image's data and end by its end.
void expectLevelsInsideData(const Image& image)
{
    for (int i = 0; i < image.getNumberOfMipmaps(); ++i) {
        const engine::MipmapInfo& m = image.getMipmaps()[i];
        EXPECT_GE(m.address, image.getData());
        EXPECT_LE(m.address + m.len, image.getData() + image.getDataLen()) << "level " << i;
    }
}

// A DXT1 block of one solid RGB565 colour.
Bytes solidDxt1(uint16_t colour)
{
    // Both endpoint colours are the same and the index bits stay zero, so every texel picks that
    // one colour.
    Bytes b(8, 0);
    samples::putLE16(b, 0, colour);
    samples::putLE16(b, 2, colour);
    return b;
}

class ContainerTest : public ::testing::Test
{
protected:
    // Destroys the Configuration singleton so the next test starts with no GPU facts gathered.
    void TearDown() override { engine::Configuration::destroyInstance(); }

    // GPU facts from a real headless context, with `extensions` standing in for GL's own list.
    void gpuWith(const char* extensions)
    {
        // Replacing the context lets a test call gpuWith twice with different extension lists.
        _gl = std::make_unique<engine_test::HeadlessGL>();
        ASSERT_TRUE(_gl->ok()) << _gl->error();
        _gl->makeCurrent();
        auto* config = engine::Configuration::getInstance();
        // The override goes in before gatherGPUInfo, so the gathered support reflects the given
        // list.
        config->overrideGLExtensions(extensions);
        config->gatherGPUInfo();
    }

    static bool decode(Image& image, const Bytes& bytes)
    {
        // The sample bytes pass through an ExactBuffer of their own size before decoding.
        samples::ExactBuffer buf(bytes, bytes.size());
        return image.initWithImageData(buf.data, ssize_t(buf.size));
    }

    std::unique_ptr<engine_test::HeadlessGL> _gl;
};

} // namespace

// ---- Legacy PVR ----

TEST_F(ContainerTest, PvrV2LevelSizesUseAtLeastTwoBlocksEachWay)
{
    Image image;
    // 4×4 at 32 bits is 64 bytes. The 2×2 and 1×1 levels are each given 16, so the 96-byte body
    // holds three levels.
    ASSERT_TRUE(decode(image, samples::makePvrV2(4, 4, kPvrRGBA8888, 32, pattern(96))));
    EXPECT_EQ(image.getFileType(), Image::Format::PVR);
    EXPECT_EQ(image.getRenderFormat(), PixelFormat::RGBA8888);
    EXPECT_EQ(image.getWidth(), 4);
    EXPECT_EQ(image.getDataLen(), 96);
    EXPECT_EQ(levelLengths(image), (std::vector<int>{64, 16, 16}));
    // Level 1 starts right after level 0's 64 bytes.
    EXPECT_EQ(image.getMipmaps()[1].address, image.getData() + 64);
    EXPECT_EQ(Bytes(image.getData(), image.getData() + 96), pattern(96));
    // The legacy header is expected to leave premultiplied alpha unknown and false.
    EXPECT_FALSE(image.isPremultipliedAlphaKnown());
    EXPECT_FALSE(image.hasPremultipliedAlpha());
}

TEST_F(ContainerTest, PvrV2LastLevelIsCutToWhatItsUploadReads)
{
    // 4x4, 2x2, then a 1x1 level stored as its 4 real bytes rather than the 16 of two blocks.
    Image image;
    // 84 = 64 + 16 + 4.
    ASSERT_TRUE(decode(image, samples::makePvrV2(4, 4, kPvrRGBA8888, 32, pattern(84))));
    EXPECT_EQ(levelLengths(image), (std::vector<int>{64, 16, 4}));
    expectLevelsInsideData(image);
}

TEST_F(ContainerTest, PvrV2ShortLevelIsDroppedWithTheSmallerOnes)
{
    struct Case
    {
        size_t body;
        int64_t declared;
        std::vector<int> levels;
    };
    const Case cases[] = {
        {70, 96, {64}},        // level 1 needs 16 bytes, 6 remain
        {96, 70, {64}},        // the header's length is shorter than the data
        {200, 80, {64, 16}},   // the header's length ends the chain
        {79, 96, {64}},        // 15 of 16 bytes
    };
    // Each case still decodes, keeping only the levels that end within both the body and the
    // declared length.
    for (const Case& c : cases) {
        Image image;
        ASSERT_TRUE(decode(image, samples::makePvrV2(4, 4, kPvrRGBA8888, 32, pattern(c.body), c.declared)))
            << c.body << "/" << c.declared;
        EXPECT_EQ(levelLengths(image), c.levels) << c.body << "/" << c.declared;
        expectLevelsInsideData(image);
    }
}

TEST_F(ContainerTest, PvrV2WithTooShortFirstLevelFails)
{
    Image image;
    // A body one byte short of level 0, a declared length of 10, and an empty body all fail, and
    // the failed decodes leave no data behind.
    EXPECT_FALSE(decode(image, samples::makePvrV2(4, 4, kPvrRGBA8888, 32, pattern(63))));
    EXPECT_FALSE(decode(image, samples::makePvrV2(4, 4, kPvrRGBA8888, 32, pattern(96), 10)));
    EXPECT_FALSE(decode(image, samples::makePvrV2(4, 4, kPvrRGBA8888, 32, {})));
    EXPECT_EQ(image.getData(), nullptr);
}

TEST_F(ContainerTest, PvrV2RefusesUnknownCodesAndBadSides)
{
    Image image;
    EXPECT_FALSE(decode(image, samples::makePvrV2(4, 4, 20, 32, pattern(96))));
    EXPECT_FALSE(decode(image, samples::makePvrV2(0, 4, kPvrRGBA8888, 32, pattern(96))));
    EXPECT_FALSE(decode(image, samples::makePvrV2(32768, 1, kPvrRGBA8888, 32, pattern(96))));
    // At 2^31 per side and 4 bytes a pixel, the byte count is 2^64, beyond even 64-bit arithmetic.
    EXPECT_FALSE(decode(image, samples::makePvrV2(0x80000000u, 0x80000000u, kPvrRGBA8888, 32, pattern(96))));
}

TEST_F(ContainerTest, PvrV2NonPowerOfTwoNeedsTheGpu)
{
    // 3 × 2 pixels at 16 bits is exactly 12 bytes, one level.
    const Bytes file = samples::makePvrV2(3, 2, kPvrRGB565, 16, pattern(12));
    Image image;
    EXPECT_FALSE(decode(image, file)); // before the GPU is known nothing is supported
    gpuWith("");
    ASSERT_TRUE(decode(image, file));
    EXPECT_EQ(image.getRenderFormat(), PixelFormat::RGB565);
    EXPECT_EQ(image.getNumberOfMipmaps(), 1);
}

TEST_F(ContainerTest, PvrtcIsKeptCompressedOnlyWhenTheGpuSamplesIt)
{
    const Bytes file = samples::makePvrV2(8, 8, kPvrPVRTC4A, 4, pattern(4 * 32));
    Image image;
    // With only an unrelated extension, PVRTC cannot be sampled, and the decode fails rather than
    // converting.
    gpuWith("GL_OES_rgb8_rgba8");
    EXPECT_FALSE(decode(image, file));

    gpuWith(kPvrtcExt);
    ASSERT_TRUE(decode(image, file));
    EXPECT_EQ(image.getRenderFormat(), PixelFormat::PVRTC4A);
    EXPECT_TRUE(image.isCompressed());
    EXPECT_TRUE(image.hasAlpha());
    // 8x8, 4x4, 2x2, 1x1: two 4x4 blocks each way at least, 8 bytes a block.
    EXPECT_EQ(levelLengths(image), (std::vector<int>{32, 32, 32, 32}));
}

TEST_F(ContainerTest, PvrBgraNeedsTheExtension)
{
    // 2×2 at 32 bits needs 16 bytes.
    const Bytes file = samples::makePvrV2(2, 2, kPvrBGRA8888, 32, pattern(16));
    Image image;
    gpuWith("");
    EXPECT_FALSE(decode(image, file));
    gpuWith(kBgraExt);
    ASSERT_TRUE(decode(image, file));
    EXPECT_EQ(image.getRenderFormat(), PixelFormat::BGRA8888);
}

// ---- PVR version 3 ----

TEST_F(ContainerTest, PvrV3PremultipliedBitAndMetadataSkip)
{
    const char rgba[4] = {'r', 'g', 'b', 'a'};
    const uint8_t bits[4] = {8, 8, 8, 8};
    Image image;
    ASSERT_TRUE(decode(image, samples::makePvrV3(2, 2, rgba, bits, pattern(16), 1, 2, 8)));
    EXPECT_EQ(image.getRenderFormat(), PixelFormat::RGBA8888);
    EXPECT_TRUE(image.hasPremultipliedAlpha());
    EXPECT_TRUE(image.isPremultipliedAlphaKnown());
    // The decoded data equals the body, so the metadata was skipped rather than copied.
    EXPECT_EQ(Bytes(image.getData(), image.getData() + image.getDataLen()), pattern(16));

    // This call is expected to leave premultiplied alpha false.
    ASSERT_TRUE(decode(image, samples::makePvrV3(2, 2, rgba, bits, pattern(16), 1, 0)));
    EXPECT_FALSE(image.hasPremultipliedAlpha());
}

TEST_F(ContainerTest, PvrV3FormatTable)
{
    struct Case
    {
        char letters[4];
        uint8_t bits[4];
        PixelFormat expected;
    };
    const Case cases[] = {
        {{'r', 'g', 'b', 'a'}, {8, 8, 8, 8}, PixelFormat::RGBA8888},
        {{'r', 'g', 'b', 'a'}, {4, 4, 4, 4}, PixelFormat::RGBA4444},
        {{'r', 'g', 'b', 'a'}, {5, 5, 5, 1}, PixelFormat::RGB5A1},
        {{'r', 'g', 'b', 0}, {5, 6, 5, 0}, PixelFormat::RGB565},
        {{'r', 'g', 'b', 0}, {8, 8, 8, 0}, PixelFormat::RGB888},
        {{'a', 0, 0, 0}, {8, 0, 0, 0}, PixelFormat::A8},
        {{'l', 0, 0, 0}, {8, 0, 0, 0}, PixelFormat::I8},
        {{'l', 'a', 0, 0}, {8, 8, 0, 0}, PixelFormat::AI88},
        {{'r', 'g', 'b', 'a'}, {16, 16, 16, 16}, PixelFormat::NONE},
        {{7, 0, 0, 0}, {0, 0, 0, 0}, PixelFormat::NONE},
    };
    // Each letter and bit layout maps to one format. 16-bit channels and an unknown channel letter
    // map to none and fail.
    for (const Case& c : cases) {
        Image image;
        // 64 bytes covers any of these 2×2 layouts.
        const bool ok = decode(image, samples::makePvrV3(2, 2, c.letters, c.bits, pattern(64)));
        EXPECT_EQ(ok, c.expected != PixelFormat::NONE) << int(c.expected);
        if (ok) {
            EXPECT_EQ(image.getRenderFormat(), c.expected);
        }
    }
}

TEST_F(ContainerTest, PvrV3MetadataLongerThanTheFileFails)
{
    const char rgba[4] = {'r', 'g', 'b', 'a'};
    const uint8_t bits[4] = {8, 8, 8, 8};
    Image image;
    // The declared metadata swallows the whole body, or runs far past it.
    EXPECT_FALSE(decode(image, samples::makePvrV3(2, 2, rgba, bits, pattern(16), 1, 0, 0, 16)));
    EXPECT_FALSE(decode(image, samples::makePvrV3(2, 2, rgba, bits, pattern(16), 1, 0, 0, 17)));
    // A declared metadata length near the 32-bit limit must fail rather than wrap.
    EXPECT_FALSE(decode(image, samples::makePvrV3(2, 2, rgba, bits, pattern(16), 1, 0, 0, 0xFFFFFFF0u)));
    EXPECT_EQ(image.getData(), nullptr);
}

TEST_F(ContainerTest, PvrV3LevelsAreCountedCutAndCappedAtSixteen)
{
    const char rgb[4] = {'r', 'g', 'b', 0};
    const uint8_t bits565[4] = {5, 6, 5, 0};
    Image image;
    // RGB565 at 4×4 is 32 bytes, at 2×2 is 8 and at 1×1 is 2. These levels keep their exact sizes
    // with no block minimum.
    ASSERT_TRUE(decode(image, samples::makePvrV3(4, 4, rgb, bits565, pattern(32 + 8 + 2), 3)));
    EXPECT_EQ(levelLengths(image), (std::vector<int>{32, 8, 2}));

    const char a[4] = {'a', 0, 0, 0};
    const uint8_t bits8[4] = {8, 0, 0, 0};
    // 100 levels are declared for a 1×1 image; the count is capped at kMaxMipmaps.
    ASSERT_TRUE(decode(image, samples::makePvrV3(1, 1, a, bits8, pattern(4 * 40), 100)));
    EXPECT_EQ(image.getNumberOfMipmaps(), Image::kMaxMipmaps);
    expectLevelsInsideData(image);
}

// ---- PKM / ETC1 ----

TEST_F(ContainerTest, PkmDecodesInSoftwareToRgb888)
{
    // 5 x 3 inside 8 x 4 encoded: two blocks, the second one black.
    Bytes red(8, 0);
    // Only the first block gets non-zero bits; the second stays all zero.
    samples::putBE32(red, 0, (0xFu << 28) | (0xFu << 24));
    const Bytes blocks = [&] {
        Bytes b = red;
        b.insert(b.end(), 8, 0);
        return b;
    }();
    Image image;
    ASSERT_TRUE(decode(image, samples::makePkm(8, 4, 5, 3, blocks)));
    EXPECT_EQ(image.getFileType(), Image::Format::ETC);
    EXPECT_EQ(image.getRenderFormat(), PixelFormat::RGB888);
    EXPECT_EQ(image.getWidth(), 5);
    EXPECT_EQ(image.getHeight(), 3);
    // Output is cropped to the visible 5 × 3 pixels at 3 bytes each, 45 bytes, rather than the
    // encoded 8 × 4.
    ASSERT_EQ(image.getDataLen(), 5 * 3 * 3);
    Bytes expected(5 * 3 * 3);
    // The expected pixels come from the same ETC1 decoder with a row pitch of 5 × 3 = 15 bytes.
    ASSERT_EQ(engine::etc1_decode_image(blocks.data(), expected.data(), 5, 3, 3, 15), 0);
    EXPECT_EQ(Bytes(image.getData(), image.getData() + image.getDataLen()), expected);
    EXPECT_EQ(image.getData()[0], 255);
}

TEST_F(ContainerTest, PkmMissingBlocksOrZeroSideFails)
{
    Image image;
    // Two blocks need 16 bytes, so 15 is one short; zero and 65535 sides fail as well.
    EXPECT_FALSE(decode(image, samples::makePkm(8, 4, 5, 3, Bytes(15, 0))));
    EXPECT_FALSE(decode(image, samples::makePkm(0, 4, 0, 3, Bytes(16, 0))));
    EXPECT_FALSE(decode(image, samples::makePkm(65535, 65535, 65535, 65535, Bytes(16, 0))));
}

// ---- DDS / S3TC ----

TEST_F(ContainerTest, DdsDecodesEveryLevelToRgba8888)
{
    // 8x8 red, then 4x4 green, 2x2 and 1x1 blue.
    Bytes blocks = repeat(solidDxt1(0xF800), 4);
    // Levels 1 to 3 get one block each, since each is 4×4 or smaller.
    for (const Bytes& b : {solidDxt1(0x07E0), solidDxt1(0x001F), solidDxt1(0x001F)})
        blocks.insert(blocks.end(), b.begin(), b.end());
    Image image;
    ASSERT_TRUE(decode(image, samples::makeDds(8, 8, 4, "DXT1", blocks)));
    EXPECT_EQ(image.getFileType(), Image::Format::S3TC);
    EXPECT_EQ(image.getRenderFormat(), PixelFormat::RGBA8888);
    // Every level is decoded at 4 bytes a pixel: 8×8 is 256, 4×4 is 64, 2×2 is 16 and 1×1 is 4,
    // 340 in all.
    EXPECT_EQ(levelLengths(image), (std::vector<int>{256, 64, 16, 4}));
    EXPECT_EQ(image.getDataLen(), 340);
    expectLevelsInsideData(image);
    const uint8_t* level1 = image.getMipmaps()[1].address;
    // Level 1 begins with the green texel and level 3 with the blue one, so each level was decoded
    // from its own block.
    EXPECT_EQ(Bytes(level1, level1 + 4), Bytes({0, 255, 0, 255}));
    const uint8_t* level3 = image.getMipmaps()[3].address;
    EXPECT_EQ(Bytes(level3, level3 + 4), Bytes({0, 0, 248, 255}));
}

TEST_F(ContainerTest, DdsLevelsStopAtOneByOneWhateverTheCount)
{
    Image image;
    // Forty levels are declared, but a 4×4 chain ends at 1×1 after three, matching the three
    // 16-byte blocks.
    ASSERT_TRUE(decode(image, samples::makeDds(4, 4, 40, "DXT5", Bytes(16 * 3, 0))));
    EXPECT_EQ(image.getNumberOfMipmaps(), 3);
    // A level count of 0 still yields the base level.
    ASSERT_TRUE(decode(image, samples::makeDds(4, 4, 0, "DXT3", Bytes(16, 0))));
    EXPECT_EQ(image.getNumberOfMipmaps(), 1);
}

TEST_F(ContainerTest, DdsWithS3tcOnTheGpuStillDecodesBecauseTexturesCannotUploadIt)
{
    gpuWith(kS3tcExt);
    ASSERT_TRUE(engine::Configuration::getInstance()->supportsS3TC());
    Image image;
    ASSERT_TRUE(decode(image, samples::makeDds(4, 4, 1, "DXT1", solidDxt1(0xF800))));
    EXPECT_EQ(image.getRenderFormat(), PixelFormat::RGBA8888);
    EXPECT_FALSE(image.isCompressed());
    // 4 × 4 pixels at 4 bytes each.
    EXPECT_EQ(image.getDataLen(), 64);
}

TEST_F(ContainerTest, DdsFailuresAreReported)
{
    Image image;
    EXPECT_FALSE(decode(image, samples::makeDds(8, 8, 1, "DXT1", Bytes(31, 0))));  // one block short
    EXPECT_FALSE(decode(image, samples::makeDds(8, 8, 2, "DXT1", Bytes(32 + 7, 0)))); // level 1 short
    EXPECT_FALSE(decode(image, samples::makeDds(8, 8, 1, "DXT2", Bytes(64, 0))));
    EXPECT_FALSE(decode(image, samples::makeDds(0, 8, 1, "DXT1", Bytes(64, 0))));
    EXPECT_FALSE(decode(image, samples::makeDds(100000, 100000, 1, "DXT1", Bytes(64, 0))));
    Bytes shortHeader = samples::makeDds(4, 4, 1, "DXT1", {});
    // 127 bytes is one short of the 128-byte DDS header, which is a 4-byte magic plus a 124-byte
    // header.
    shortHeader.resize(127);
    EXPECT_FALSE(decode(image, shortHeader));
    EXPECT_EQ(image.getData(), nullptr);
}

// ---- KTX / ATC ----

TEST_F(ContainerTest, KtxDecodesLevelsAfterTheKeyValueData)
{
    // ATC RGB blocks whose every index picks colour 0 (5:5:5).
    Bytes green(8, 0);
    samples::putLE16(green, 0, 0x03E0);
    Bytes red(8, 0);
    samples::putLE16(red, 0, 0x7C00);
    // Twelve bytes of key-value data precede the levels. 8×8 takes four 8-byte blocks and 4×4
    // takes one.
    const Bytes file = samples::makeKtx(8, 8, 0x8C92, {repeat(green, 4), red}, 12);
    Image image;
    ASSERT_TRUE(decode(image, file));
    EXPECT_EQ(image.getFileType(), Image::Format::ATITC);
    EXPECT_EQ(image.getRenderFormat(), PixelFormat::RGBA8888);
    EXPECT_EQ(levelLengths(image), (std::vector<int>{256, 64}));
    // The first texel of level 0 is the green colour.
    EXPECT_EQ(Bytes(image.getData(), image.getData() + 4), Bytes({0, 251, 0, 255}));
    const uint8_t* level1 = image.getMipmaps()[1].address;
    EXPECT_EQ(Bytes(level1, level1 + 4), Bytes({0, 0, 248, 255})); // bits 10-14 land in byte 2
}

TEST_F(ContainerTest, KtxFormatsAndFailures)
{
    struct Case
    {
        uint32_t internalFormat;
        size_t blockSize;
        bool ok;
    };
    // Each format is given one 4×4 block of the listed size; the last two formats are refused.
    const Case cases[] = {{0x8C92, 8, true}, {0x8C93, 16, true}, {0x87EE, 16, true}, {0x8C94, 16, false}, {0, 8, false}};
    for (const Case& c : cases) {
        Image image;
        EXPECT_EQ(decode(image, samples::makeKtx(4, 4, c.internalFormat, {Bytes(c.blockSize, 0)})), c.ok)
            << std::hex << c.internalFormat;
    }
    Image image;
    // 7 bytes is one short of the single 8-byte block.
    EXPECT_FALSE(decode(image, samples::makeKtx(4, 4, 0x8C92, {Bytes(7, 0)})));
    // Level 0 is complete, but level 1 is one byte short.
    EXPECT_FALSE(decode(image, samples::makeKtx(8, 8, 0x8C92, {Bytes(32, 0), Bytes(7, 0)})));
    Bytes hugeKeyValue = samples::makeKtx(4, 4, 0x8C92, {Bytes(8, 0)});
    // Offset 60 holds the KTX header's key-value length; a value near the 32-bit limit must fail
    // rather than wrap.
    samples::putLE32(hugeKeyValue, 60, 0xFFFFFFF0u);
    EXPECT_FALSE(decode(image, hugeKeyValue));
    Bytes header = samples::makeKtx(4, 4, 0x8C92, {});
    // The level-less file, cut to 4, 32, 63, 64 or 67 bytes and never beyond its own length, fails
    // every time.
    for (size_t n : {size_t(4), size_t(32), size_t(63), size_t(64), size_t(67)})
        EXPECT_FALSE(decode(image, Bytes(header.begin(), header.begin() + long(std::min(n, header.size()))))) << n;
}

TEST_F(ContainerTest, KtxWithAtcOnTheGpuStillDecodes)
{
    gpuWith(kAtcExt);
    Image image;
    // Five levels declared; the chain ends at 1x1 after three.
    ASSERT_TRUE(decode(image, samples::makeKtx(4, 4, 0x87EE, {Bytes(16, 0), Bytes(16, 0), Bytes(16, 0)}, 0, 5)));
    EXPECT_EQ(image.getRenderFormat(), PixelFormat::RGBA8888);
    // Three levels are decoded at 4 bytes a pixel.
    EXPECT_EQ(levelLengths(image), (std::vector<int>{64, 16, 4}));
}
