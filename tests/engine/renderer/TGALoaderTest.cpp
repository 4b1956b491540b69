/*
 * Checks the in-memory TGA loader and Image's use of it, using files assembled by makeTga from a
 * type, width, height, depth, descriptor, pixel bytes and an optional identification text. Each
 * file is passed to tgaLoadBuffer at its exact length, and the returned record's status and pixels
 * are checked: rows put top first, BGR turned into RGB, 16-bit words repacked, run-length packets
 * expanded and each kind of refusal reported. The last test feeds the same files to Image and
 * checks the format, size and data length it reports.
 */
#include <gtest/gtest.h>

#include "ImageSamples.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/TGALoader.h"

using namespace engine;
using image_samples::Bytes;
namespace samples = image_samples;

namespace {

// TGA descriptor bit 5 marks a top-left origin; the low four bits, OR-ed in by some tests, give
// the alpha bits per pixel.
constexpr uint8_t kTopLeft = 0x20;
constexpr uint8_t kBottomLeft = 0x00;

std::unique_ptr<ImageTGA> load(const Bytes& file)
{
    samples::ExactBuffer buf(file, file.size());
    return tgaLoadBuffer(buf.data, long(buf.size));
}

Bytes pixelsOf(const ImageTGA& tga, size_t bytesPerPixel)
{
    // Sizes are widened to size_t before multiplying so the product cannot overflow int.
    return Bytes(tga.imageData, tga.imageData + size_t(tga.width) * size_t(tga.height) * bytesPerPixel);
}

} // namespace

TEST(TGALoader, BottomLeftOriginRowsAreFlippedAndBgrBecomesRgb)
{
    // Stored bottom row first: bottom (1,2,3)(4,5,6), top (7,8,9)(10,11,12), as B, G, R.
    const Bytes stored = {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10};
    auto tga = load(samples::makeTga(2, 2, 2, 24, kBottomLeft, stored));
    ASSERT_TRUE(tga);
    ASSERT_EQ(tga->status, TGA_OK);
    EXPECT_FALSE(tga->flipped);
    // Rows come out top first, so the stored top row (7,8,9)(10,11,12) leads, and each pixel's B
    // and R are swapped.
    EXPECT_EQ(pixelsOf(*tga, 3), Bytes({7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));
}

TEST(TGALoader, TopLeftOriginKeepsRowOrder)
{
    const Bytes stored = {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10};
    auto tga = load(samples::makeTga(2, 2, 2, 24, kTopLeft, stored));
    ASSERT_EQ(tga->status, TGA_OK);
    EXPECT_EQ(pixelsOf(*tga, 3), Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(TGALoader, IdentificationFieldIsSkipped)
{
    const Bytes stored = {30, 20, 10, 255};
    auto tga = load(samples::makeTga(2, 1, 1, 32, kTopLeft | 8, stored, "made by hand"));
    ASSERT_EQ(tga->status, TGA_OK);
    EXPECT_EQ(pixelsOf(*tga, 4), Bytes({10, 20, 30, 255}));
}

TEST(TGALoader, SixteenBitPixelsBecomeRgb5A1)
{
    // A1 R5 G5 B5 words: opaque pure red, transparent pure blue.
    Bytes stored(4);
    // 0x8000 | (31 << 10) = 0xFC00: alpha bit plus full red. The expected 0xF801 is red moved to
    // bits 11–15 with the alpha in bit 0, and blue 0x001F becomes 0x003E.
    samples::putLE16(stored, 0, 0x8000 | (31 << 10));
    samples::putLE16(stored, 2, 0x001F);
    auto tga = load(samples::makeTga(2, 2, 1, 16, kTopLeft | 1, stored));
    ASSERT_EQ(tga->status, TGA_OK);
    const Bytes px = pixelsOf(*tga, 2);
    EXPECT_EQ(uint16_t(px[0] | (px[1] << 8)), 0xF801); // R5 G5 B5 A1: red, alpha set
    EXPECT_EQ(uint16_t(px[2] | (px[3] << 8)), 0x003E); // blue, alpha clear

    // With no attribute bits declared the top bit means nothing: opaque.
    auto noAlpha = load(samples::makeTga(2, 1, 1, 16, kTopLeft, Bytes{0x1F, 0x00}));
    const Bytes px2 = pixelsOf(*noAlpha, 2);
    // Blue is shifted to 0x003E and, with no alpha bits declared, bit 0 is set regardless: 0x003F.
    EXPECT_EQ(uint16_t(px2[0] | (px2[1] << 8)), 0x003F);
}

TEST(TGALoader, RunLengthPacketsRepeatAndCopy)
{
    // 5 x 1 grey... as 24-bit: a run of 3 of (B,G,R)=(1,2,3), then 2 raw pixels.
    const Bytes stored = {0x82, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9};
    // 0x82 has the run bit 0x80 and a count of 2 + 1 = 3 copies of one pixel; 0x01 is a raw packet
    // of 1 + 1 = 2 pixels. Type 10 is run-length true colour.
    auto tga = load(samples::makeTga(10, 5, 1, 24, kTopLeft, stored));
    ASSERT_EQ(tga->status, TGA_OK);
    EXPECT_EQ(pixelsOf(*tga, 3), Bytes({3, 2, 1, 3, 2, 1, 3, 2, 1, 6, 5, 4, 9, 8, 7}));
}

TEST(TGALoader, RunLengthThatEndsEarlyStopsWithSuccess)
{
    const Bytes stored = {0x81, 1, 2, 3, 0x05, 4, 5};
    // 8 x 1 image: 0x81 gives 2 pixels, then 0x05 asks for 6 raw pixels but only 2 bytes remain;
    // loading stops there and still reports TGA_OK.
    auto tga = load(samples::makeTga(10, 8, 1, 24, kTopLeft, stored));
    ASSERT_EQ(tga->status, TGA_OK);
    const Bytes px = pixelsOf(*tga, 3);
    EXPECT_EQ(Bytes(px.begin(), px.begin() + 6), Bytes({3, 2, 1, 3, 2, 1}));
    EXPECT_EQ(Bytes(px.begin() + 6, px.end()), Bytes(18, 0)); // never reached: zero
}

TEST(TGALoader, StatusForEachKindOfRefusal)
{
    struct Case
    {
        const char* name;
        Bytes file;
        int status;
    };
    const Case cases[] = {
        {"ShortHeader", Bytes(17, 0), TGA_ERROR_MEMORY},
        {"ColourMapped", samples::makeTga(1, 1, 1, 8, 0, Bytes(1, 0)), TGA_ERROR_INDEXED_COLOR},
        {"RunLengthGrey", samples::makeTga(11, 1, 1, 8, 0, Bytes(2, 0)), TGA_ERROR_COMPRESSED_FILE},
        {"UnknownType", samples::makeTga(7, 1, 1, 8, 0, Bytes(1, 0)), TGA_ERROR_COMPRESSED_FILE},
        {"OddDepth", samples::makeTga(2, 1, 1, 15, 0, Bytes(2, 0)), TGA_ERROR_COMPRESSED_FILE},
        {"RawPixelsMissing", samples::makeTga(2, 2, 2, 32, 0, Bytes(15, 0)), TGA_ERROR_READING_FILE},
        {"ZeroWidth", samples::makeTga(2, 0, 2, 32, 0, Bytes(16, 0)), TGA_ERROR_READING_FILE},
        {"SideAboveLimit", samples::makeTga(2, 40000, 1, 8, 0, Bytes(40000, 0)), TGA_ERROR_READING_FILE},
    };
    for (const Case& c : cases) {
        auto tga = load(c.file);
        ASSERT_TRUE(tga) << c.name;
        EXPECT_EQ(tga->status, c.status) << c.name;
    }
    // A null buffer yields no record at all, unlike the refusals above, which return a record
    // carrying a status.
    EXPECT_EQ(tgaLoadBuffer(nullptr, 10), nullptr);
}

TEST(TGALoader, ImageTakesOverTheRecord)
{
    struct Case
    {
        uint8_t type, depth;
        PixelFormat format;
    };
    const Case cases[] = {
        {2, 32, PixelFormat::RGBA8888}, {2, 24, PixelFormat::RGB888}, {2, 16, PixelFormat::RGB5A1},
        {10, 32, PixelFormat::RGBA8888}, {3, 8, PixelFormat::I8},
        {2, 8, PixelFormat::NONE}, {3, 16, PixelFormat::NONE},
    };
    for (const Case& c : cases) {
        // 3 x 2 pixels at depth/8 bytes each; for type 10 the single packet 0x85 repeats one
        // 4-byte pixel 6 times, matching the 24 bytes for depth 32.
        const size_t bytes = 3 * 2 * (c.depth / 8);
        Bytes pixels(bytes, 0x40);
        if (c.type == 10)
            pixels = Bytes{0x85, 1, 2, 3, 4};
        Image image;
        // 18 bytes of header plus the pixels, with no identification field.
        samples::ExactBuffer buf(samples::makeTga(c.type, 3, 2, c.depth, kTopLeft, pixels),
                                 18 + pixels.size());
        const bool ok = image.initWithImageData(buf.data, ssize_t(buf.size));
        // Type 2 at 8 bits and type 3 at 16 bits have no matching render format, so Image refuses
        // them.
        ASSERT_EQ(ok, c.format != PixelFormat::NONE) << int(c.type) << "/" << int(c.depth);
        if (!ok)
            continue;
        EXPECT_EQ(image.getFileType(), Image::Format::TGA);
        EXPECT_EQ(image.getRenderFormat(), c.format);
        EXPECT_EQ(image.getWidth(), 3);
        EXPECT_EQ(image.getHeight(), 2);
        EXPECT_EQ(image.getDataLen(), ssize_t(bytes));
        EXPECT_FALSE(image.hasPremultipliedAlpha());
    }
}
