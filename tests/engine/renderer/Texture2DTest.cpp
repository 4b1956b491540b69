/*
 * Tests Texture2D at three levels: its table of uploadable pixel formats, its CPU conversions
 * between formats, and GL uploads checked by drawing the texture full-screen with nearest
 * filtering and reading texels back. Further tests inspect the GL state an upload leaves, such as
 * unpack alignment, filter parameters and counted GL calls, along with refusals, updates, mipmaps,
 * the premultiplied flag and the opaque and one-colour marks. TextureRef releases each texture
 * when its scope ends, and le16 writes 16-bit pixels low byte first. The fixture restores the two
 * static settings that tests change.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ImageSamples.h"
#include "engine/base/Configuration.h"
#include "engine/director/Director.h"
#include "engine/renderer/GLCalls.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/ShaderCache.h"
#include "engine/renderer/Texture2D.h"
#include "tests/engine/renderer/TextureTestSupport.h"
#include "tests/support/TestEnvironment.h"

using engine::Image;
using engine::Texture2D;
using engine::gles::Call;
using engine::gles::callCount;
using PF = engine::PixelFormat;
using Bytes = std::vector<uint8_t>;
using render_test::RGBA;
namespace samples = image_samples;

namespace {

// Gives each format a label for failure messages; formats without a case print "other".
const char* name(PF format)
{
    switch (format) {
    case PF::AUTO: return "AUTO";
    case PF::BGRA8888: return "BGRA8888";
    case PF::RGBA8888: return "RGBA8888";
    case PF::RGB888: return "RGB888";
    case PF::RGB565: return "RGB565";
    case PF::A8: return "A8";
    case PF::I8: return "I8";
    case PF::AI88: return "AI88";
    case PF::RGBA4444: return "RGBA4444";
    case PF::RGB5A1: return "RGB5A1";
    case PF::PVRTC4: return "PVRTC4";
    default: return "other";
    }
}

// Each value becomes two bytes, low byte first: le16({0xFC00}) is {0x00, 0xFC}.
Bytes le16(std::initializer_list<unsigned> values)
{
    Bytes out;
    for (unsigned v : values) {
        out.push_back(uint8_t(v & 0xFF));
        out.push_back(uint8_t(v >> 8));
    }
    return out;
}

// A texture that is released at the end of the test.
struct TextureRef
{
    // Each TextureRef makes its own texture and releases it in the destructor, which also runs
    // when an ASSERT leaves the test early; operator-> forwards calls, and t is passed where a raw
    // pointer is needed.
    Texture2D* t = new Texture2D();
    ~TextureRef() { t->release(); }
    Texture2D* operator->() const { return t; }
};

using texture_test::decodedImage;
using texture_test::rawImage;

class Texture2DTest : public render_test::GLTest
{
protected:
    void TearDown() override
    {
        // The default alpha pixel format and the PVR premultiplied flag are static, so they go
        // back to AUTO and false after every test.
        Texture2D::setDefaultAlphaPixelFormat(PF::AUTO);
        Texture2D::PVRImagesHavePremultipliedAlpha(false);
        render_test::GLTest::TearDown();
    }

    // Samples texel centres with nearest filtering, so neighbours never blend in.
    void expectTexels(Texture2D* texture, int width, int height, const std::vector<RGBA>& expected, int tolerance,
                      const char* what)
    {
        // Nearest filtering makes each screen sample return one texel unchanged, and the clear
        // colour shows anywhere the draw did not reach.
        texture->setAliasTexParameters();
        clear({9, 9, 9, 9});
        texture_test::drawFullScreen(texture);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << what;
        // Expected texels are listed row by row: with width 3, index 4 is column 1 of row 1.
        for (int i = 0; i < int(expected.size()); ++i) {
            const RGBA got = texture_test::texelOnScreen(*gl, width, height, i % width, i / width);
            EXPECT_PIXEL_NEAR(got, expected[size_t(i)], tolerance) << what << " texel " << i;
        }
    }
};

// ---- the table ----

TEST(PixelFormatTable, HoldsTheThirteenUploadableFormats)
{
    const auto& table = Texture2D::getPixelFormatInfoMap();
    // Only the thirteen formats below have rows; compressed families such as ETC, S3TC and ATC are
    // absent.
    EXPECT_EQ(table.size(), 13u);
    EXPECT_EQ(table.count(PF::ETC), 0u);
    EXPECT_EQ(table.count(PF::S3TC_DXT1), 0u);
    EXPECT_EQ(table.count(PF::ATC_RGB), 0u);
    struct Row
    {
        PF format;
        int bits;
        bool compressed, alpha;
    };
    const Row rows[] = {{PF::BGRA8888, 32, false, true}, {PF::RGBA8888, 32, false, true},
                        {PF::RGBA4444, 16, false, true}, {PF::RGB5A1, 16, false, true},
                        {PF::RGB565, 16, false, false},  {PF::RGB888, 24, false, false},
                        {PF::A8, 8, false, false},       {PF::I8, 8, false, false},
                        {PF::AI88, 16, false, true},     {PF::PVRTC2, 2, true, false},
                        {PF::PVRTC2A, 2, true, true},    {PF::PVRTC4, 4, true, false},
                        {PF::PVRTC4A, 4, true, true}};
    for (const Row& r : rows) {
        ASSERT_EQ(table.count(r.format), 1u) << name(r.format);
        EXPECT_EQ(table.at(r.format).bpp, r.bits) << name(r.format);
        EXPECT_EQ(table.at(r.format).compressed, r.compressed) << name(r.format);
        EXPECT_EQ(table.at(r.format).alpha, r.alpha) << name(r.format);
        EXPECT_EQ(Texture2D::getBitsPerPixelForFormat(r.format), unsigned(r.bits));
    }
    // A format with no row reports 0 bits.
    EXPECT_EQ(Texture2D::getBitsPerPixelForFormat(PF::NONE), 0u);
    EXPECT_EQ(Texture2D().getBitsPerPixelForFormat(), 0u); // AUTO has no row
}

// ---- CPU conversions ----

TEST(TextureConversion, ConvertsEachSourceToEachKnownTarget)
{
    struct Case
    {
        PF from;
        Bytes in;
        PF to;
        Bytes out;
    };
    // The expected values agree with dropping low bits. Orange to RGB565 is 255>>3 = 31, 128>>2 =
    // 32 and 0, packed as 11111 100000 00000 = 0xFC00. To RGBA4444 it is F, 8, 0 and alpha F,
    // giving 0xF80F. Its intensity 151 matches 0.299*255 + 0.587*128 ≈ 151.4.
    const Bytes orange = {255, 128, 0};
    const Bytes orangeA = {255, 128, 0, 200};
    // For RGB5A1 the alpha bit is 1 for alpha 200 and 255 and 0 for alpha 100, as the paired cases
    // show; I8 200 to RGB565 is 11001 110010 11001 = 0xCE59.
    const Case cases[] = {
        {PF::RGB888, orange, PF::RGBA8888, {255, 128, 0, 255}},
        {PF::RGB888, orange, PF::RGB565, le16({0xFC00})},
        {PF::RGB888, orange, PF::I8, {151}},
        {PF::RGB888, orange, PF::AI88, {151, 255}},
        {PF::RGB888, orange, PF::RGBA4444, le16({0xF80F})},
        {PF::RGB888, orange, PF::RGB5A1, le16({0xFC01})},
        {PF::RGBA8888, orangeA, PF::RGB888, {255, 128, 0}},
        {PF::RGBA8888, orangeA, PF::RGB565, le16({0xFC00})},
        {PF::RGBA8888, orangeA, PF::A8, {200}},
        {PF::RGBA8888, orangeA, PF::I8, {151}},
        {PF::RGBA8888, orangeA, PF::AI88, {151, 200}},
        {PF::RGBA8888, orangeA, PF::RGBA4444, le16({0xF80C})},
        {PF::RGBA8888, orangeA, PF::RGB5A1, le16({0xFC01})},
        {PF::RGBA8888, {255, 128, 0, 100}, PF::RGB5A1, le16({0xFC00})},
        {PF::I8, {200}, PF::RGBA8888, {200, 200, 200, 255}},
        {PF::I8, {200}, PF::RGB888, {200, 200, 200}},
        {PF::I8, {200}, PF::RGB565, le16({0xCE59})},
        {PF::I8, {200}, PF::AI88, {200, 255}},
        {PF::I8, {200}, PF::RGBA4444, le16({0xCCCF})},
        {PF::I8, {200}, PF::RGB5A1, le16({0xCE73})},
        {PF::AI88, {200, 100}, PF::RGBA8888, {200, 200, 200, 100}},
        {PF::AI88, {200, 100}, PF::RGB888, {200, 200, 200}},
        {PF::AI88, {200, 100}, PF::RGB565, le16({0xCE59})},
        {PF::AI88, {200, 100}, PF::A8, {100}},
        {PF::AI88, {200, 100}, PF::I8, {200}},
        {PF::AI88, {200, 100}, PF::RGBA4444, le16({0xCCC6})},
        {PF::AI88, {200, 100}, PF::RGB5A1, le16({0xCE72})},
        {PF::AI88, {200, 200}, PF::RGB5A1, le16({0xCE73})},
    };
    for (const Case& c : cases) {
        // Two pixels, so the output length and the second pixel's placement are checked too.
        Bytes in = c.in;
        in.insert(in.end(), c.in.begin(), c.in.end());
        Bytes expected = c.out;
        expected.insert(expected.end(), c.out.begin(), c.out.end());

        samples::ExactBuffer buf(in, in.size());
        unsigned char* out = nullptr;
        ssize_t outLen = -1;
        const PF result = Texture2D::convertDataToFormat(buf.data, ssize_t(buf.size), c.from, c.to, &out, &outLen);
        EXPECT_EQ(result, c.to) << name(c.from) << " -> " << name(c.to);
        // A real conversion returns a new buffer, freed below with std::free, never the input
        // itself.
        ASSERT_NE(out, buf.data) << name(c.from) << " -> " << name(c.to);
        ASSERT_EQ(outLen, ssize_t(expected.size())) << name(c.from) << " -> " << name(c.to);
        EXPECT_EQ(Bytes(out, out + outLen), expected) << name(c.from) << " -> " << name(c.to);
        std::free(out);
    }
}

TEST(TextureConversion, UnknownTargetsAndSourcesPassTheDataThrough)
{
    struct Case
    {
        PF from, to;
    };
    const Case cases[] = {
        {PF::RGBA8888, PF::AUTO},   {PF::RGBA8888, PF::RGBA8888}, {PF::RGBA8888, PF::BGRA8888},
        {PF::RGB888, PF::RGB888},   {PF::RGB888, PF::A8},         {PF::RGB888, PF::BGRA8888},
        {PF::I8, PF::I8},           {PF::I8, PF::A8},             {PF::AI88, PF::AI88},
        {PF::RGB565, PF::RGBA8888}, {PF::A8, PF::RGBA8888},       {PF::PVRTC4, PF::RGBA8888},
        {PF::BGRA8888, PF::RGB888},
    };
    Bytes data(16, 7);
    for (const Case& c : cases) {
        unsigned char* out = nullptr;
        ssize_t outLen = -1;
        // When no conversion applies, the call returns the source format rather than the target
        // and hands back the input pointer and length, so there is nothing to free. The cases
        // cover same-format pairs, AUTO and BGRA8888 targets, RGB888 and I8 to A8, and sources
        // with no converter.
        const PF result = Texture2D::convertDataToFormat(data.data(), ssize_t(data.size()), c.from, c.to, &out, &outLen);
        EXPECT_EQ(result, c.from) << name(c.from) << " -> " << name(c.to);
        EXPECT_EQ(out, data.data()) << name(c.from) << " -> " << name(c.to);
        EXPECT_EQ(outLen, ssize_t(data.size()));
    }
}

TEST(TextureConversion, PartialTrailingPixelIsNeverRead)
{
    // Seven bytes of RGBA: one whole pixel; the sanitizer sees any read of the rest.
    const Bytes in = {1, 2, 3, 4, 5, 6, 7};
    samples::ExactBuffer buf(in, in.size());
    unsigned char* out = nullptr;
    ssize_t outLen = 0;
    // Seven bytes hold one whole RGBA pixel, so the RGB888 output is 3 bytes; the three trailing
    // bytes yield nothing.
    EXPECT_EQ(Texture2D::convertRGBA8888ToFormat(buf.data, ssize_t(buf.size), PF::RGB888, &out, &outLen), PF::RGB888);
    EXPECT_EQ(outLen, 3);
    std::free(out);
}

// ---- uploads read back through GL ----

TEST_F(Texture2DTest, EveryFormatUploadsWithItsBitPacking)
{
    struct Case
    {
        PF format;
        Bytes data; // two pixels
        std::vector<RGBA> expected;
    };
    // Narrow channels are widened on readback: RGB565 green 32 of 63 reads 130, and RGBA4444
    // nibble 8 reads 136. A8 reads as black carrying alpha, while I8 reads as opaque grey.
    std::vector<Case> cases = {
        {PF::RGBA8888, {10, 20, 30, 40, 200, 150, 100, 255}, {{10, 20, 30, 40}, {200, 150, 100, 255}}},
        {PF::RGB888, {255, 128, 0, 1, 2, 3}, {{255, 128, 0, 255}, {1, 2, 3, 255}}},
        // 11111 100000 00000: green 32 of 63.
        {PF::RGB565, le16({0xFC00, 0x001F}), {{255, 130, 0, 255}, {0, 0, 255, 255}}},
        {PF::RGBA4444, le16({0xF00F, 0x0F80}), {{255, 0, 0, 255}, {0, 255, 136, 0}}},
        {PF::RGB5A1, le16({0xF801, 0x07C0}), {{255, 0, 0, 255}, {0, 255, 0, 0}}},
        {PF::A8, {128, 255}, {{0, 0, 0, 128}, {0, 0, 0, 255}}},
        {PF::I8, {100, 200}, {{100, 100, 100, 255}, {200, 200, 200, 255}}},
        {PF::AI88, {100, 50, 200, 255}, {{100, 100, 100, 50}, {200, 200, 200, 255}}},
    };
    // BGRA8888 is only tested where this extension is present; its bytes are stored blue first, so
    // it expects the same colours as the RGBA8888 case.
    if (engine::Configuration::getInstance()->checkForGLExtension("GL_EXT_texture_format_BGRA8888"))
        cases.push_back({PF::BGRA8888, {30, 20, 10, 40, 100, 150, 200, 255}, {{10, 20, 30, 40}, {200, 150, 100, 255}}});

    for (const Case& c : cases) {
        TextureRef texture;
        samples::ExactBuffer buf(c.data, c.data.size());
        ASSERT_TRUE(texture->initWithData(buf.data, ssize_t(buf.size), c.format, 2, 1, engine::Size(2, 1)))
            << name(c.format);
        EXPECT_EQ(texture->getPixelFormat(), c.format);
        // A tolerance of 2 allows for rounding when narrow channels are widened.
        expectTexels(texture.t, 2, 1, c.expected, 2, name(c.format));
    }
}

TEST_F(Texture2DTest, ImageConvertedToEachRequestedFormatReadsBack)
{
    // (255, 128, 0, 200) has intensity 151; (16, 32, 240, 100) has 51.
    const Bytes rgba = {255, 128, 0, 200, 16, 32, 240, 100};
    struct Case
    {
        PF requested;
        PF uploaded;
        std::vector<RGBA> expected;
    };
    // Requests for BGRA8888 and AUTO are both uploaded as RGBA8888. Narrow formats read back
    // rounded: RGB565 keeps 240 as 30 of 31, which reads 247, and RGBA4444 keeps alpha 200 as 12
    // of 15, which reads 204. RGB5A1 turns alpha 100 into 0.
    const Case cases[] = {
        {PF::RGBA8888, PF::RGBA8888, {{255, 128, 0, 200}, {16, 32, 240, 100}}},
        {PF::AUTO, PF::RGBA8888, {{255, 128, 0, 200}, {16, 32, 240, 100}}},
        {PF::BGRA8888, PF::RGBA8888, {{255, 128, 0, 200}, {16, 32, 240, 100}}},
        {PF::RGB888, PF::RGB888, {{255, 128, 0, 255}, {16, 32, 240, 255}}},
        {PF::RGB565, PF::RGB565, {{255, 130, 0, 255}, {16, 32, 247, 255}}},
        {PF::A8, PF::A8, {{0, 0, 0, 200}, {0, 0, 0, 100}}},
        {PF::I8, PF::I8, {{151, 151, 151, 255}, {51, 51, 51, 255}}},
        {PF::AI88, PF::AI88, {{151, 151, 151, 200}, {51, 51, 51, 100}}},
        {PF::RGBA4444, PF::RGBA4444, {{255, 136, 0, 204}, {17, 34, 255, 102}}},
        {PF::RGB5A1, PF::RGB5A1, {{255, 132, 0, 255}, {16, 33, 247, 0}}},
    };
    for (const Case& c : cases) {
        Image* image = rawImage(2, 1, rgba);
        TextureRef texture;
        ASSERT_TRUE(texture->initWithImage(image, c.requested)) << name(c.requested);
        image->release();
        EXPECT_EQ(texture->getPixelFormat(), c.uploaded) << name(c.requested);
        expectTexels(texture.t, 2, 1, c.expected, 2, name(c.requested));
    }
}

TEST_F(Texture2DTest, NoFormatAskedUsesTheDefaultAlphaPixelFormat)
{
    // With no format passed, initWithImage falls back to this static default.
    Texture2D::setDefaultAlphaPixelFormat(PF::RGBA4444);
    EXPECT_EQ(Texture2D::getDefaultAlphaPixelFormat(), PF::RGBA4444);
    Image* image = rawImage(2, 2, Bytes(16, 255));
    TextureRef texture;
    ASSERT_TRUE(texture->initWithImage(image));
    image->release();
    EXPECT_EQ(texture->getPixelFormat(), PF::RGBA4444);
    EXPECT_EQ(texture->getBitsPerPixelForFormat(), 16u);
}

TEST_F(Texture2DTest, UnpackAlignmentIsTheLargestTheRowAllows)
{
    struct Case
    {
        PF format;
        int width;
        int alignment;
    };
    // The alignment is the largest of 8, 4, 2 and 1 that divides one row's bytes. RGB888 at width
    // 3 has 9 bytes, giving 1, and RGBA8888 at width 2 has 8, giving 8. AI88 at width 3 has 6,
    // giving 2.
    const Case cases[] = {
        {PF::RGB888, 3, 1},   {PF::RGB888, 4, 4}, {PF::RGBA8888, 2, 8}, {PF::RGBA8888, 1, 4},
        {PF::RGB565, 1, 2},   {PF::A8, 8, 8},     {PF::A8, 3, 1},       {PF::AI88, 3, 2},
    };
    for (const Case& c : cases) {
        const int height = 2;
        // Row bytes times two rows, from the format's bits per pixel, so the data exactly fills
        // the texture.
        Bytes data(size_t(c.width * height * int(Texture2D::getBitsPerPixelForFormat(c.format)) / 8), 200);
        TextureRef texture;
        ASSERT_TRUE(texture->initWithData(data.data(), ssize_t(data.size()), c.format, c.width, height,
                                          engine::Size(float(c.width), float(height))));
        GLint alignment = 0;
        // Read straight after the upload, so this is the value initWithData left in GL state.
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, c.alignment) << name(c.format) << " width " << c.width;
    }
}

TEST_F(Texture2DTest, OddRowsOfThreeBytePixelsUploadUnshifted)
{
    // 9-byte rows: any alignment above 1 would skew the second row.
    const Bytes data = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    TextureRef texture;
    ASSERT_TRUE(texture->initWithData(data.data(), ssize_t(data.size()), PF::RGB888, 3, 2, engine::Size(3, 2)));
    expectTexels(texture.t, 3, 2,
                 {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {10, 20, 30, 255}, {40, 50, 60, 255},
                  {70, 80, 90, 255}},
                 1, "RGB888 3x2");
}

TEST_F(Texture2DTest, UploadRecordsSizeFormatAndDefaultProgram)
{
    Bytes data(4 * 3 * 4, 0);
    TextureRef texture;
    ASSERT_TRUE(texture->initWithData(data.data(), ssize_t(data.size()), PF::RGBA8888, 4, 3, engine::Size(99, 99)));
    EXPECT_NE(texture->getName(), 0u);
    EXPECT_EQ(texture->getPixelsWide(), 4);
    EXPECT_EQ(texture->getPixelsHigh(), 3);
    // The content size follows the pixels, whatever the caller passed.
    EXPECT_EQ(texture->getContentSizeInPixels().width, 4.0f);
    EXPECT_EQ(texture->getContentSizeInPixels().height, 3.0f);
    // maxS and maxT of 1 show the texture coordinates span the whole 4 x 3 upload.
    EXPECT_EQ(texture->getMaxS(), 1.0f);
    EXPECT_EQ(texture->getMaxT(), 1.0f);
    EXPECT_FALSE(texture->hasMipmaps());
    EXPECT_FALSE(texture->hasPremultipliedAlpha());
    EXPECT_EQ(texture->getGLProgram(),
              engine::ShaderCache::getInstance()->getProgram(engine::GLProgram::SHADER_NAME_POSITION_TEXTURE));
    // A fresh upload uses linear filtering and clamps at the edges on both axes.
    EXPECT_EQ(texture_test::texParameter(texture.t, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(texture_test::texParameter(texture.t, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(texture_test::texParameter(texture.t, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(texture_test::texParameter(texture.t, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    // The description prints the GL name, the pixel size and maxS and maxT with two decimals.
    char expected[128];
    std::snprintf(expected, sizeof expected,
                  "<Texture2D | Name = %u | Dimensions = 4 x 3 | Coordinates = (1.00, 1.00)>", texture->getName());
    EXPECT_EQ(texture->getDescription(), expected);
}

TEST_F(Texture2DTest, ProgramIsLinkedOnlyWhenFirstAskedFor)
{
    // Destroying the cache first makes programCount start from zero, so a program linked during
    // the upload would show.
    engine::ShaderCache::destroyInstance();
    Bytes data(4 * 2 * 2, 0);
    TextureRef texture;
    ASSERT_TRUE(texture->initWithData(data.data(), ssize_t(data.size()), PF::RGBA8888, 2, 2, engine::Size(2, 2)));
    EXPECT_EQ(engine::ShaderCache::getInstance()->programCount(), 0u) << "an upload links no program";
    engine::GLProgram* program = texture->getGLProgram();
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program, engine::ShaderCache::getInstance()->getProgram(engine::GLProgram::SHADER_NAME_POSITION_TEXTURE));
    EXPECT_EQ(engine::ShaderCache::getInstance()->programCount(), 1u);
    // One set by hand wins.
    engine::GLProgram* colour =
        engine::ShaderCache::getInstance()->getProgram(engine::GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR);
    texture->setGLProgram(colour);
    EXPECT_EQ(texture->getGLProgram(), colour);
}

TEST_F(Texture2DTest, ContentSizeIsInPoints)
{
    // At scale 2, an 8 x 4 pixel texture measures 4 x 2 in points.
    engine::Director::getInstance()->setContentScaleFactor(2.0f);
    Bytes data(8 * 4 * 4, 0);
    TextureRef texture;
    ASSERT_TRUE(texture->initWithData(data.data(), ssize_t(data.size()), PF::RGBA8888, 8, 4, engine::Size(8, 4)));
    EXPECT_EQ(texture->getContentSize().width, 4.0f);
    EXPECT_EQ(texture->getContentSize().height, 2.0f);
}

TEST_F(Texture2DTest, StaleGLErrorFromElsewhereDoesNotFailAGoodUpload)
{
    glEnable(0xFFFF); // GL_INVALID_ENUM, left unread
    // A second invalid enum adds to the pending error state before the upload runs.
    glBindTexture(0xFFFF, 0);
    Bytes data(16, 255);
    TextureRef texture;
    EXPECT_TRUE(texture->initWithData(data.data(), ssize_t(data.size()), PF::RGBA8888, 2, 2, engine::Size(2, 2)));
    // Only texel 0 is listed, and with all bytes 255 one white texel shows the data arrived.
    expectTexels(texture.t, 2, 2, {{255, 255, 255, 255}}, 0, "after a stale error");
}

TEST_F(Texture2DTest, RefusedUploadsReportFalse)
{
    Bytes data(64, 1);
    // One past the maximum size; it is paired with length 0 and a null pointer, so only the size
    // limit can refuse it.
    const int tooWide = engine::Configuration::getInstance()->getMaxTextureSize() + 1;
    struct Case
    {
        const char* what;
        PF format;
        ssize_t length;
        int width, height;
    };
    // Each case breaks one rule: a size beyond the limit, a format with no table row, AUTO, 63
    // bytes where 4 x 4 x 4 = 64 are needed, a negative width, and PVRTC4 without support.
    const Case cases[] = {
        {"GL refuses the size", PF::RGBA8888, 0, tooWide, 1},
        {"format without a row", PF::ETC, 64, 4, 4},
        {"AUTO", PF::AUTO, 64, 4, 4},
        {"too few bytes for the pixels", PF::RGBA8888, 63, 4, 4},
        {"negative size", PF::RGBA8888, 64, -4, 4},
        {"compressed with no support", PF::PVRTC4, 64, 4, 4},
    };
    for (const Case& c : cases) {
        TextureRef texture;
        const void* bytes = c.length ? data.data() : nullptr;
        EXPECT_FALSE(texture->initWithData(bytes, c.length, c.format, c.width, c.height, engine::Size()))
            << c.what;
    }
    TextureRef texture;
    // Zero mipmap levels and a null image fail as well.
    EXPECT_FALSE(texture->initWithMipmaps(nullptr, 0, PF::RGBA8888, 4, 4));
    EXPECT_FALSE(texture->initWithImage(nullptr));
}

TEST_F(Texture2DTest, ImageLargerThanTheGPUAllowsIsRefused)
{
    // No image can exceed llvmpipe's limit, so the limit is made small: a configuration that
    // has not asked the GPU yet allows no size at all.
    engine::Configuration::destroyInstance();
    ASSERT_EQ(engine::Configuration::getInstance()->getMaxTextureSize(), 0);
    Image* image = rawImage(1, 1, Bytes(4, 0));
    TextureRef refused;
    EXPECT_FALSE(refused->initWithImage(image));
    // No GL texture was created for the refused image.
    EXPECT_EQ(refused->getName(), 0u);

    // Once the GPU has been queried the limit is real, and the same 1 x 1 image is accepted.
    engine::Configuration::getInstance()->gatherGPUInfo();
    TextureRef accepted;
    EXPECT_TRUE(accepted->initWithImage(image));
    image->release();
}

TEST_F(Texture2DTest, SecondInitReplacesTheGLTexture)
{
    Bytes data(16, 255);
    TextureRef texture;
    ASSERT_TRUE(texture->initWithData(data.data(), 16, PF::RGBA8888, 2, 2, engine::Size(2, 2)));
    const GLuint first = texture->getName();
    ASSERT_TRUE(texture->initWithData(data.data(), 4, PF::RGBA8888, 1, 1, engine::Size(1, 1)));
    // The first name must be gone, unless GL handed the same name out again for the replacement.
    EXPECT_FALSE(glIsTexture(first) && first != texture->getName());
    EXPECT_EQ(texture->getPixelsWide(), 1);
}

TEST_F(Texture2DTest, DestructionDeletesTheGLTexture)
{
    Bytes data(4, 255);
    auto* texture = new Texture2D();
    ASSERT_TRUE(texture->initWithData(data.data(), 4, PF::RGBA8888, 1, 1, engine::Size(1, 1)));
    const GLuint name = texture->getName();
    ASSERT_TRUE(glIsTexture(name));
    // Counting DeleteTextures before and after shows that release issues exactly one delete.
    const unsigned long deletes = callCount(Call::DeleteTextures);
    texture->release();
    EXPECT_EQ(callCount(Call::DeleteTextures), deletes + 1);
    EXPECT_FALSE(glIsTexture(name));
}

TEST_F(Texture2DTest, UpdateReplacesARectangleInTheTexturesFormat)
{
    TextureRef texture;
    EXPECT_FALSE(texture->updateWithData(nullptr, 0, 0, 1, 1)); // no GL name yet
    const Bytes black(2 * 2 * 3, 0);
    ASSERT_TRUE(texture->initWithData(black.data(), ssize_t(black.size()), PF::RGB888, 2, 2, engine::Size(2, 2)));
    const Bytes green = {0, 255, 0};
    // The arguments are data, x, y, width and height, so this writes one pixel at column 1, row 0,
    // which the expected list holds at index 1.
    EXPECT_TRUE(texture->updateWithData(green.data(), 1, 0, 1, 1));
    // GL's row 0 is the image's top row.
    expectTexels(texture.t, 2, 2, {{0, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}}, 0,
                 "after update");
}

TEST_F(Texture2DTest, UpdatedRowsAreReadAtTheirOwnLength)
{
    // The texture's own rows allow a wide alignment; the update's rows are shorter and
    // odd, and must not be read as if padded to it.
    struct Case
    {
        const char* what;
        PF format;
        int width; // of the texture, 2 rows high
        Bytes update; // a column of 1 x 2 pixels at (0, 0)
        std::vector<RGBA> expected; // the column after the update
    };
    const Case cases[] = {
        {"RGB888", PF::RGB888, 8, {255, 0, 0, 0, 0, 255}, {{255, 0, 0, 255}, {0, 0, 255, 255}}},
        {"A8", PF::A8, 8, {200, 60}, {{0, 0, 0, 200}, {0, 0, 0, 60}}},
        {"RGBA4444", PF::RGBA4444, 4, le16({0xF00F, 0x0F0F}), {{255, 0, 0, 255}, {0, 255, 0, 255}}},
    };
    for (const Case& c : cases) {
        const int bytesPerPixel = int(Texture2D::getBitsPerPixelForFormat(c.format) / 8);
        const Bytes zeros(size_t(c.width * 2 * bytesPerPixel), 0);
        TextureRef texture;
        ASSERT_TRUE(texture->initWithData(zeros.data(), ssize_t(zeros.size()), c.format, c.width, 2,
                                          engine::Size(float(c.width), 2)))
            << c.what;
        // Whatever ran last left its own alignment behind.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
        // An exact-size copy, so that a padded read would run past it.
        const std::unique_ptr<uint8_t[]> exact(new uint8_t[c.update.size()]);
        std::copy(c.update.begin(), c.update.end(), exact.get());
        // The update rows are 3, 1 and 2 bytes for the three formats, while the textures' rows of
        // 24, 8 and 8 bytes allow alignment 8. Read with alignment 8, the second update row would
        // start at byte 8, past the end of the copy.
        ASSERT_TRUE(texture->updateWithData(exact.get(), 0, 0, 1, 2)) << c.what;
        std::vector<RGBA> column;
        // This is the same nearest-filtered draw expectTexels uses, but only column 0 is read,
        // because the other columns keep their zeros.
        texture->setAliasTexParameters();
        clear({9, 9, 9, 9});
        texture_test::drawFullScreen(texture.t);
        for (int row = 0; row < 2; ++row)
            column.push_back(texture_test::texelOnScreen(*gl, c.width, 2, 0, row));
        for (int row = 0; row < 2; ++row)
            EXPECT_PIXEL_NEAR(column[size_t(row)], c.expected[size_t(row)], 1) << c.what << " row " << row;
    }
}

TEST_F(Texture2DTest, FilteringSwitchesOnlyWhenItChanges)
{
    Bytes data(16, 255);
    TextureRef texture;
    texture->setAliasTexParameters(); // before upload: only the flag
    ASSERT_TRUE(texture->initWithData(data.data(), 16, PF::RGBA8888, 2, 2, engine::Size(2, 2)));
    // The flag set before the upload is applied to the new texture's filters.
    EXPECT_EQ(texture_test::texParameter(texture.t, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(texture_test::texParameter(texture.t, GL_TEXTURE_MAG_FILTER), GL_NEAREST);

    const unsigned long before = callCount(Call::TexParameteri);
    texture->setAliasTexParameters();
    // Asking again for the filter already set issues no glTexParameteri; switching issues two, one
    // for min and one for mag.
    EXPECT_EQ(callCount(Call::TexParameteri), before);

    texture->setAntiAliasTexParameters();
    EXPECT_EQ(callCount(Call::TexParameteri), before + 2);
    EXPECT_EQ(texture_test::texParameter(texture.t, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(texture_test::texParameter(texture.t, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    texture->setAntiAliasTexParameters();
    EXPECT_EQ(callCount(Call::TexParameteri), before + 2);
}

TEST_F(Texture2DTest, MipmapLevelsUploadWithMipmapFilters)
{
    // 4x4 red, 2x2 green, 1x1 blue: drawn at 1/16 of its size the texture shows blue.
    Bytes levels;
    for (int i = 0; i < 16; ++i)
        levels.insert(levels.end(), {255, 0, 0, 255});
    for (int i = 0; i < 4; ++i)
        levels.insert(levels.end(), {0, 255, 0, 255});
    levels.insert(levels.end(), {0, 0, 255, 255});
    engine::MipmapInfo mipmaps[3];
    // Level sizes are width x height x 4 bytes, which gives 64, 16 and 4 at offsets 0, 64 and 80
    // in one buffer.
    mipmaps[0] = {levels.data(), 64};
    mipmaps[1] = {levels.data() + 64, 16};
    mipmaps[2] = {levels.data() + 80, 4};

    TextureRef texture;
    ASSERT_TRUE(texture->initWithMipmaps(mipmaps, 3, PF::RGBA8888, 4, 4));
    EXPECT_TRUE(texture->hasMipmaps());
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // Mipmap uploads leave the unpack alignment at 1.
    EXPECT_EQ(alignment, 1);
    // With mipmaps the min filter takes its mipmap form: linear gives LINEAR_MIPMAP_NEAREST, and
    // alias gives NEAREST_MIPMAP_NEAREST.
    EXPECT_EQ(texture_test::texParameter(texture.t, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
    texture->setAliasTexParameters();
    EXPECT_EQ(texture_test::texParameter(texture.t, GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_NEAREST);

    // Full size: level 0.
    expectTexels(texture.t, 1, 1, {{255, 0, 0, 255}}, 0, "level 0");

    // A level too short for its pixels is refused before GL reads it.
    mipmaps[1].len = 15;
    TextureRef shortLevel;
    // Level 1 needs 2 x 2 x 4 = 16 bytes, so 15 is rejected.
    EXPECT_FALSE(shortLevel->initWithMipmaps(mipmaps, 3, PF::RGBA8888, 4, 4));
}

// Every kind of upload keeps what the image says about premultiplied colours.
TEST_F(Texture2DTest, PremultipliedFlagFollowsTheImageForEveryKindOfUpload)
{
    constexpr uint32_t kPvrRGBA8888 = 18;
    const char rgba[4] = {'r', 'g', 'b', 'a'};
    const uint8_t bits[4] = {8, 8, 8, 8};
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("premultiplied");
    const Bytes gradient = samples::gradientRGBA(4, 4);
    struct Case
    {
        const char* what;
        Bytes file;
        bool pvrFlag;
        bool expected;
        bool mipmaps;
    };
    // PNG stays straight even with the PVR flag on, and TIFF comes out premultiplied. Legacy PVR
    // follows the static flag. Both PVR v3 files get the opposite of the flag, so their own data
    // decides.
    const Case cases[] = {
        {"PNG", samples::encodePng(4, 4, gradient), true, false, false},
        {"TIFF", samples::encodeTiffRGBA(dir, 4, 4, gradient), false, true, false},
        {"legacy PVR, flag off", samples::makePvrV2(4, 4, kPvrRGBA8888, 32, Bytes(64, 9)), false, false, false},
        {"legacy PVR, flag on", samples::makePvrV2(4, 4, kPvrRGBA8888, 32, Bytes(64, 9)), true, true, false},
        {"mipmapped legacy PVR, flag on", samples::makePvrV2(4, 4, kPvrRGBA8888, 32, Bytes(96, 9)), true, true, true},
        {"mipmapped PVR, premultiplied", samples::makePvrV3(4, 4, rgba, bits, Bytes(64 + 16 + 4, 9), 3, 2), false,
         true, true},
        {"mipmapped PVR, straight", samples::makePvrV3(4, 4, rgba, bits, Bytes(64 + 16 + 4, 9), 3, 0), true, false,
         true},
    };
    for (const Case& c : cases) {
        // Set before each decode and upload; TearDown turns it off again.
        Texture2D::PVRImagesHavePremultipliedAlpha(c.pvrFlag);
        Image* image = decodedImage(c.file);
        TextureRef texture;
        ASSERT_TRUE(texture->initWithImage(image)) << c.what;
        image->release();
        EXPECT_EQ(texture->hasPremultipliedAlpha(), c.expected) << c.what;
        EXPECT_EQ(texture->hasMipmaps(), c.mipmaps) << c.what;
    }
}

} // namespace

// What a load finds out about its pixels: fully opaque, and all of one colour.
TEST_F(Texture2DTest, LoadFindsOpaqueAndOneColourPixelsOnce)
{
    struct Case
    {
        const char* what;
        PF format;
        Bytes data; // 2 x 2 pixels
        bool opaque;
        bool solid;
        engine::Color4B colour;
    };
    const Bytes black = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    // Only the last pixel differs in these two inputs, so both marks depend on the scan reaching
    // the end of the data.
    Bytes lastTranslucent = black;
    lastTranslucent[15] = 254;
    Bytes lastRed = black;
    lastRed[12] = 1;
    // Opaque needs every alpha at 255, so one alpha of 254 clears it. The alpha-less RGB888 and
    // RGB565 count as opaque, and RGB888's single colour is reported with alpha 255. RGB565 holds
    // three colours, so it is not solid. RGBA4444 is all 0xFFFF, yet neither mark is set.
    const Case cases[] = {
        {"one opaque colour", PF::RGBA8888, black, true, true, {0, 0, 0, 255}},
        {"one translucent colour", PF::RGBA8888, Bytes{9, 8, 7, 128, 9, 8, 7, 128, 9, 8, 7, 128, 9, 8, 7, 128}, false,
         true, {9, 8, 7, 128}},
        {"last pixel translucent", PF::RGBA8888, lastTranslucent, false, false, {}},
        {"last pixel another colour", PF::RGBA8888, lastRed, true, false, {}},
        {"RGB888 one colour", PF::RGB888, Bytes{10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30}, true, true,
         {10, 20, 30, 255}},
        {"RGB888 two colours", PF::RGB888, Bytes{10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 31}, true, false, {}},
        {"RGB565", PF::RGB565, le16({0xF800, 0xF800, 0x07E0, 0x001F}), true, false, {}},
        {"RGBA4444 is not looked at", PF::RGBA4444, le16({0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}), false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextureRef texture;
        ASSERT_TRUE(texture->initWithData(c.data.data(), ssize_t(c.data.size()), c.format, 2, 2, engine::Size(2, 2)));
        EXPECT_EQ(texture->isOpaque(), c.opaque);
        EXPECT_EQ(texture->hasSolidColor(), c.solid);
        // getSolidColor is compared only when the mark is set.
        if (c.solid) {
            EXPECT_EQ(texture->getSolidColor(), c.colour);
        }
    }

    // Pixels written later were never looked at: neither mark survives them.
    TextureRef texture;
    ASSERT_TRUE(texture->initWithData(black.data(), ssize_t(black.size()), PF::RGBA8888, 2, 2, engine::Size(2, 2)));
    ASSERT_TRUE(texture->isOpaque() && texture->hasSolidColor());
    // Rewriting one pixel with the same black still clears both marks, because an update's pixels
    // are not examined.
    ASSERT_TRUE(texture->updateWithData(black.data(), 0, 0, 1, 1));
    EXPECT_FALSE(texture->isOpaque());
    EXPECT_FALSE(texture->hasSolidColor());
    // Nor does a texture made without pixels have either.
    TextureRef empty;
    // A null pointer with zero length makes a 2 x 2 texture with no pixels; this succeeds but
    // leaves both marks off.
    ASSERT_TRUE(empty->initWithData(nullptr, 0, PF::RGBA8888, 2, 2, engine::Size(2, 2)));
    EXPECT_FALSE(empty->isOpaque());
    EXPECT_FALSE(empty->hasSolidColor());
}
