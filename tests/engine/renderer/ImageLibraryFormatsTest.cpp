/*
 * Decodes samples from the image_samples encoders for PNG, JPEG, TIFF and WebP, then checks
 * dimensions, render format, flags and pixels against the input. decode() hands initWithImageData
 * a buffer of exactly the encoded length, and pixelsOf copies the result out. Lossless formats are
 * compared exactly; JPEG is compared within a tolerance using maxDifference. Further tests cover
 * huge-page placement, the 16384 side limit, corrupt or truncated input, and reuse of one Image.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "ImageSamples.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/ZipUtils.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/MappingFlags.h"

using engine::Image;
using engine::PixelFormat;
using image_samples::Bytes;
namespace samples = image_samples;

namespace {

bool decode(Image& image, const Bytes& bytes)
{
    samples::ExactBuffer buf(bytes, bytes.size());
    return image.initWithImageData(buf.data, ssize_t(buf.size));
}

Bytes pixelsOf(const Image& image) { return Bytes(image.getData(), image.getData() + image.getDataLen()); }

// Keeps the first three bytes of every four; the input length must be a multiple of four.
Bytes dropAlpha(const Bytes& rgba)
{
    Bytes rgb;
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return rgb;
}

int maxDifference(const Bytes& a, const Bytes& b)
{
    // A size mismatch scores 256, which is above any byte difference, so it fails every tolerance
    // used here. Otherwise the result is the largest per-byte gap; for example, {10, 20} against
    // {12, 19} gives 2.
    int worst = a.size() == b.size() ? 0 : 256;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

} // namespace

// ---- memory ----

using engine_test::mappingFlags;

// A sheet-sized decoded image lies on whole huge pages advised as such, whatever the format:
// the decoder then faults a few large pages in rather than thousands of small ones.
TEST(ImageMemory, ALargeDecodedImageLiesOnPagesAdvisedForHugePages)
{
    // 2 MiB; the address of each decoded buffer must be a multiple of this.
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    // 1500 * 1400 * 4 = 8,400,000 bytes, which spans several 2 MiB pages.
    const int width = 1500, height = 1400; // over 8 MB of RGBA, as a sprite sheet
    const Bytes rgba = samples::gradientRGBA(width, height);
    struct Case
    {
        const char* name;
        std::function<Bytes()> encode;
    };
    const Case cases[] = {
        {"png", [&] { return samples::encodePng(width, height, rgba); }},
        {"webp", [&] { return samples::encodeWebpLossless(width, height, rgba); }},
        {"tiff",
         [&] {
             return samples::encodeTiffRGBA(engine_test::TestEnvironment::instance().makeTempDir("huge"), width,
                                            height, rgba);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image;
        ASSERT_TRUE(decode(image, c.encode()));
        ASSERT_EQ(image.getDataLen(), ssize_t(rgba.size()));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(image.getData()) % kHugePage, 0u);
        const std::string flags = mappingFlags(image.getData());
        // Padding with spaces makes the search match the whole flag hg, not those letters inside a
        // longer flag.
        EXPECT_NE((" " + flags + " ").find(" hg "), std::string::npos) << flags;
    }
}

// ---- PNG ----

TEST(ImagePng, RgbaDecodesExactlyTopRowFirst)
{
    const Bytes rgba = samples::gradientRGBA(7, 5);
    Image image;
    ASSERT_TRUE(decode(image, samples::encodePng(7, 5, rgba)));
    EXPECT_EQ(image.getFileType(), Image::Format::PNG);
    EXPECT_EQ(image.getRenderFormat(), PixelFormat::RGBA8888);
    EXPECT_EQ(image.getWidth(), 7);
    EXPECT_EQ(image.getHeight(), 5);
    // 7 * 5 * 4 = 140 bytes: four bytes per pixel, with no padding at the end of each row.
    EXPECT_EQ(image.getDataLen(), 7 * 5 * 4);
    EXPECT_EQ(pixelsOf(image), rgba);
    EXPECT_FALSE(image.hasPremultipliedAlpha());
    EXPECT_TRUE(image.hasAlpha());
    EXPECT_FALSE(image.isCompressed());
    EXPECT_EQ(image.getNumberOfMipmaps(), 0);
}

TEST(ImagePng, InterlacedDecodesLikeTheProgressiveOne)
{
    // The odd sides 13x11 leave the Adam7 interlace passes with partial rows and columns, and the
    // result must still match exactly.
    const Bytes rgba = samples::gradientRGBA(13, 11);
    samples::PngOptions options;
    options.interlaced = true;
    Image image;
    ASSERT_TRUE(decode(image, samples::encodePng(13, 11, rgba, options)));
    EXPECT_EQ(pixelsOf(image), rgba);
}

TEST(ImagePng, PaletteExpandsToRgb)
{
    samples::PngOptions options;
    options.colorType = 3;
    options.paletteRGB = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    // Indices 0, 1 and 2 pick red, green and blue from the palette, so the 3x2 image expands to
    // the 18 RGB bytes below.
    const Bytes indices = {0, 1, 2, 1, 0, 2}; // 3 x 2
    Image image;
    ASSERT_TRUE(decode(image, samples::encodePng(3, 2, indices, options)));
    EXPECT_EQ(image.getRenderFormat(), PixelFormat::RGB888);
    const Bytes expected = {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 255};
    EXPECT_EQ(pixelsOf(image), expected);
    EXPECT_FALSE(image.hasAlpha());
}

TEST(ImagePng, PaletteWithTransparencyExpandsToRgba)
{
    samples::PngOptions options;
    options.colorType = 3;
    options.paletteRGB = {255, 0, 0, 0, 255, 0};
    // Index 0 gets alpha 0 and index 1 gets alpha 128. Having transparency makes the output RGBA,
    // so pixel 1 becomes 0, 255, 0, 128.
    options.transparency = {0, 128};
    const Bytes indices = {0, 1};
    Image image;
    ASSERT_TRUE(decode(image, samples::encodePng(2, 1, indices, options)));
    EXPECT_EQ(image.getRenderFormat(), PixelFormat::RGBA8888);
    const Bytes expected = {255, 0, 0, 0, 0, 255, 0, 128};
    EXPECT_EQ(pixelsOf(image), expected);
}

TEST(ImagePng, SixteenBitGreyStripsToI8)
{
    samples::PngOptions options;
    options.colorType = 0;
    options.bitDepth = 16;
    const Bytes rows = {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0xFF, 0x00, 0x01}; // 4 x 1, big-endian samples
    Image image;
    ASSERT_TRUE(decode(image, samples::encodePng(4, 1, rows, options)));
    EXPECT_EQ(image.getRenderFormat(), PixelFormat::I8);
    EXPECT_EQ(image.getDataLen(), 4);
    const Bytes px = pixelsOf(image);
    // Stripping keeps the high byte (libpng may round, so allow one step).
    const Bytes high = {0x12, 0xAB, 0xFF, 0x00};
    EXPECT_LE(maxDifference(px, high), 1);
}

TEST(ImagePng, LowDepthGreyExpandsToOneBytePerPixel)
{
    samples::PngOptions options;
    options.colorType = 0;
    options.bitDepth = 1;
    // At bit depth 1, the top three bits 1, 0, 1 are the pixels and the other five bits pad the
    // row to a whole byte. Each bit scales to 0 or 255.
    const Bytes rows = {0b10100000}; // 3 x 1: white, black, white
    Image image;
    ASSERT_TRUE(decode(image, samples::encodePng(3, 1, rows, options)));
    EXPECT_EQ(image.getRenderFormat(), PixelFormat::I8);
    const Bytes expected = {255, 0, 255};
    EXPECT_EQ(pixelsOf(image), expected);
}

TEST(ImagePng, GreyWithTransparencyBecomesAI88)
{
    samples::PngOptions options;
    options.colorType = 0;
    // The transparency entry is the 16-bit grey sample 7, so pixels of value 7 get alpha 0 and all
    // others get 255, in two bytes per pixel.
    options.transparency = {0, 7};
    const Bytes rows = {7, 200};
    Image image;
    ASSERT_TRUE(decode(image, samples::encodePng(2, 1, rows, options)));
    EXPECT_EQ(image.getRenderFormat(), PixelFormat::AI88);
    const Bytes expected = {7, 0, 200, 255};
    EXPECT_EQ(pixelsOf(image), expected);
}

TEST(ImagePng, GzipWrappedPngDecodesLikeThePng)
{
    const Bytes rgba = samples::gradientRGBA(9, 4);
    const Bytes png = samples::encodePng(9, 4, rgba);
    Image plain, wrapped;
    ASSERT_TRUE(decode(plain, png));
    ASSERT_TRUE(decode(wrapped, samples::gzip(png)));
    // The gzip wrapper is not reported as a format of its own; the file type is that of the PNG
    // inside.
    EXPECT_EQ(wrapped.getFileType(), Image::Format::PNG);
    EXPECT_EQ(pixelsOf(wrapped), pixelsOf(plain));
    EXPECT_EQ(wrapped.getWidth(), 9);
}

TEST(ImagePng, ContainerWrappedPngDecodes)
{
    const Bytes rgba = samples::gradientRGBA(6, 6);
    Image image;
    ASSERT_TRUE(decode(image, samples::makeTXZ(samples::encodePng(6, 6, rgba))));
    EXPECT_EQ(pixelsOf(image), rgba);
}

TEST(ImagePng, BadCrcFails)
{
    Bytes png = samples::encodePng(4, 4, samples::gradientRGBA(4, 4));
    // A PNG ends with a 12-byte IEND chunk, so 20 bytes from the end lands in the 8 bytes just
    // before it. That is the tail of the last IDAT data or its CRC, and flipping one bit there
    // must make the decode fail.
    png[png.size() - 20] ^= 0x40; // inside the last IDAT or its CRC
    Image image;
    EXPECT_FALSE(decode(image, png));
    EXPECT_EQ(image.getData(), nullptr);
}

TEST(ImagePng, HugeDeclaredSideIsRefused)
{
    // 20000 x 1: the library would accept it, we do not.
    Bytes rows(20000 * 4, 0);
    Image image;
    // The image is well formed, but 20000 is over the limit. The same Image then decodes a
    // 16384-wide row of 65536 bytes, so the limit is inclusive and a refusal leaves the object
    // reusable.
    EXPECT_FALSE(decode(image, samples::encodePng(20000, 1, rows)));
    // 16384 is the largest accepted side.
    Bytes edge(16384 * 4, 9);
    EXPECT_TRUE(decode(image, samples::encodePng(16384, 1, edge)));
}

// ---- JPEG ----

TEST(ImageJpeg, RgbDecodesToRgb888)
{
    const Bytes rgb = dropAlpha(samples::gradientRGBA(16, 8));
    Image image;
    // JPEG stays lossy even at the encoder's 100 setting, so the pixels are compared within 24
    // rather than exactly.
    ASSERT_TRUE(decode(image, samples::encodeJpeg(16, 8, 3, rgb, 100)));
    EXPECT_EQ(image.getFileType(), Image::Format::JPG);
    EXPECT_EQ(image.getRenderFormat(), PixelFormat::RGB888);
    EXPECT_EQ(image.getDataLen(), 16 * 8 * 3);
    EXPECT_LE(maxDifference(pixelsOf(image), rgb), 24);
    EXPECT_FALSE(image.hasPremultipliedAlpha());
}

TEST(ImageJpeg, GreyscaleDecodesToI8)
{
    Bytes grey(10 * 6);
    // i * 4 reaches at most 59 * 4 = 236, so the ramp never wraps across the 60 pixels.
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = uint8_t(i * 4);
    Image image;
    ASSERT_TRUE(decode(image, samples::encodeJpeg(10, 6, 1, grey, 100)));
    EXPECT_EQ(image.getRenderFormat(), PixelFormat::I8);
    EXPECT_EQ(image.getDataLen(), 10 * 6);
    EXPECT_LE(maxDifference(pixelsOf(image), grey), 12);
}

TEST(ImageJpeg, AdobeInkJpegsDecodeToRgb)
{
    // Four 2x2 blocks of ink, stored inverted as Adobe's tools do: 255 is no ink.
    struct Ink
    {
        uint8_t c, m, y, k;
        std::array<uint8_t, 3> rgb;
    };
    const Ink inks[] = {
        {255, 255, 255, 255, {255, 255, 255}}, // paper
        {255, 0, 0, 255, {255, 0, 0}},         // magenta and yellow: red
        {0, 255, 255, 255, {0, 255, 255}},     // cyan
        {255, 255, 255, 0, {0, 0, 0}},         // black ink alone
    };
    // 8 x 8 blocks, compared away from their edges: YCCK subsamples its colour.
    const int w = 32, h = 8;
    Bytes cmyk;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // x / 8 picks one of the four inks, which gives four 8-pixel-wide vertical bands
            // across the 32-pixel width.
            const Ink& ink = inks[x / 8];
            cmyk.insert(cmyk.end(), {ink.c, ink.m, ink.y, ink.k});
        }
    }
    for (bool ycck : {false, true}) {
        SCOPED_TRACE(ycck ? "YCCK" : "CMYK");
        Image image;
        ASSERT_TRUE(decode(image, samples::encodeAdobeInkJpeg(w, h, cmyk, ycck)));
        EXPECT_EQ(image.getRenderFormat(), PixelFormat::RGB888);
        EXPECT_EQ(image.getWidth(), w);
        ASSERT_EQ(image.getDataLen(), w * h * 3);
        const Bytes rgb = pixelsOf(image);
        // Only rows 2 to 5 and columns 2 to 5 of each band are compared. This keeps two pixels
        // clear of every band edge, where subsampled colour blends neighbouring inks.
        for (int y = 2; y < h - 2; ++y) {
            for (int x = 0; x < w; ++x) {
                if (x % 8 < 2 || x % 8 > 5)
                    continue;
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(rgb[size_t(y * w + x) * 3 + size_t(c)], inks[x / 8].rgb[size_t(c)], 12)
                        << "pixel " << x << "," << y << " channel " << c;
            }
        }
    }
}

TEST(ImageJpeg, TruncatedFileFailsInsteadOfPadding)
{
    const Bytes jpeg = samples::encodeJpeg(32, 32, 3, dropAlpha(samples::gradientRGBA(32, 32)));
    Image image;
    // Keeps only the first two thirds of the stream; the decoder must fail instead of padding out
    // the missing part, and must leave no data.
    EXPECT_FALSE(decode(image, Bytes(jpeg.begin(), jpeg.begin() + long(jpeg.size() * 2 / 3))));
    EXPECT_EQ(image.getData(), nullptr);
}

// ---- TIFF ----

TEST(ImageTiff, RgbaWithAlphaIsPremultiplied)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("tiff");
    const Bytes rgba = {200, 100, 50, 128, 10, 20, 30, 255, 255, 255, 255, 0, 0, 0, 0, 255};
    Image image;
    ASSERT_TRUE(decode(image, samples::encodeTiffRGBA(dir, 2, 2, rgba)));
    EXPECT_EQ(image.getFileType(), Image::Format::TIFF);
    EXPECT_EQ(image.getRenderFormat(), PixelFormat::RGBA8888);
    EXPECT_TRUE(image.hasPremultipliedAlpha());
    ASSERT_EQ(image.getDataLen(), 16);
    const Bytes px = pixelsOf(image);
    // First pixel: colours times 128/255; the third is fully transparent.
    EXPECT_NEAR(px[0], 100, 1);
    EXPECT_NEAR(px[1], 50, 1);
    EXPECT_NEAR(px[2], 25, 1);
    EXPECT_EQ(px[3], 128);
    EXPECT_EQ(Bytes(px.begin() + 4, px.begin() + 8), Bytes({10, 20, 30, 255}));
    // An alpha of 0 zeroes every colour channel of the white third pixel.
    EXPECT_EQ(Bytes(px.begin() + 8, px.begin() + 12), Bytes({0, 0, 0, 0}));
}

TEST(ImageTiff, RowsComeTopFirst)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("tiff");
    Bytes rgba = samples::gradientRGBA(3, 4);
    for (size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 255; // opaque, so premultiplying changes nothing
    Image image;
    ASSERT_TRUE(decode(image, samples::encodeTiffRGBA(dir, 3, 4, rgba)));
    EXPECT_EQ(pixelsOf(image), rgba);
}

// ---- WebP ----

TEST(ImageWebp, LosslessDecodesExactly)
{
    const Bytes rgba = samples::gradientRGBA(5, 9);
    Image image;
    ASSERT_TRUE(decode(image, samples::encodeWebpLossless(5, 9, rgba)));
    EXPECT_EQ(image.getFileType(), Image::Format::WEBP);
    EXPECT_EQ(image.getRenderFormat(), PixelFormat::RGBA8888);
    // Unlike the TIFF path, WebP output is not premultiplied, so the pixels match the input
    // unchanged.
    EXPECT_FALSE(image.hasPremultipliedAlpha());
    EXPECT_EQ(pixelsOf(image), rgba);
}

// ---- Re-use ----

TEST(ImageReuse, SecondDecodeReplacesTheFirst)
{
    Image image;
    ASSERT_TRUE(decode(image, samples::encodePng(4, 4, samples::gradientRGBA(4, 4))));
    ASSERT_TRUE(decode(image, samples::encodeWebpLossless(2, 3, samples::gradientRGBA(2, 3))));
    EXPECT_EQ(image.getWidth(), 2);
    EXPECT_EQ(image.getFileType(), Image::Format::WEBP);
    const Bytes junk = {1, 2, 3};
    // Three bytes match no format; the failed decode clears the data and the width instead of
    // keeping the WebP result.
    EXPECT_FALSE(decode(image, junk));
    EXPECT_EQ(image.getData(), nullptr);
    EXPECT_EQ(image.getWidth(), 0);
}
