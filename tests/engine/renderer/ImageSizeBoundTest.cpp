// A file's declared size is checked on its header, before anything is decoded: against the
// longest side a texture can have and against a pixel budget, in every format.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ImageSamples.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/ZipUtils.h"
#include "tests/support/TestEnvironment.h"

using engine::Image;
using image_samples::Bytes;
namespace samples = image_samples;

namespace size_bound {

bool decode(Image& image, const Bytes& bytes)
{
    return image.initWithImageData(bytes.data(), ssize_t(bytes.size()));
}

Bytes rgbOf(const Bytes& rgba)
{
    Bytes rgb;
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return rgb;
}

// Blocks of 4 x 4 pixels, `bytes` each: zeros decode in every block format.
Bytes blocks(int width, int height, size_t bytes)
{
    return Bytes(size_t(width / 4) * size_t(height / 4) * bytes, 0);
}

struct SizedFormat
{
    const char* name;
    std::function<Bytes(int width, int height)> make;
};

std::vector<SizedFormat> everyFormat(const std::string& dir)
{
    const char letters[4] = {'r', 'g', 'b', 'a'};
    const uint8_t bits[4] = {8, 8, 8, 8};
    auto png = [](int w, int h) { return samples::encodePng(w, h, samples::gradientRGBA(w, h)); };
    return {
        {"PNG", png},
        {"JPEG", [](int w, int h) { return samples::encodeJpeg(w, h, 3, rgbOf(samples::gradientRGBA(w, h))); }},
        {"progressive JPEG",
         [](int w, int h) { return samples::encodeJpeg(w, h, 3, rgbOf(samples::gradientRGBA(w, h)), 90, true); }},
        {"TIFF", [dir](int w, int h) { return samples::encodeTiffRGBA(dir, w, h, samples::gradientRGBA(w, h)); }},
        {"WebP", [](int w, int h) { return samples::encodeWebpLossless(w, h, samples::gradientRGBA(w, h)); }},
        {"gzip PNG", [png](int w, int h) { return samples::gzip(png(w, h)); }},
        {"compressed container PNG", [png](int w, int h) { return samples::makeTXZ(png(w, h), 1); }},
        {"PVR", [](int w, int h) { return samples::makePvrV2(w, h, 18, 32, samples::gradientRGBA(w, h)); }},
        {"PVR 3",
         [letters, bits](int w, int h) { return samples::makePvrV3(w, h, letters, bits, samples::gradientRGBA(w, h)); }},
        {"PKM", [](int w, int h) { return samples::makePkm(w, h, w, h, blocks(w, h, 8)); }},
        {"DDS", [](int w, int h) { return samples::makeDds(w, h, 1, "DXT1", blocks(w, h, 8)); }},
        {"KTX", [](int w, int h) { return samples::makeKtx(w, h, 0x8C92, {blocks(w, h, 8)}); }},
        {"TGA", [](int w, int h) { return samples::makeTga(2, w, h, 32, 0x28, samples::gradientRGBA(w, h)); }},
    };
}

// Restores the unknown texture side whatever a test does.
struct TextureSide
{
    explicit TextureSide(int side) { Image::setMaxTextureSide(side); }
    ~TextureSide() { Image::setMaxTextureSide(0); }
};

} // namespace size_bound



TEST(ImageSizeBound, ASideLongerThanATextureCanHaveIsRefusedInEveryFormat)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("bound");
    for (const size_bound::SizedFormat& format : size_bound::everyFormat(dir)) {
        SCOPED_TRACE(format.name);
        const Bytes fits = format.make(16, 8);
        const Bytes wide = format.make(32, 8);
        const Bytes tall = format.make(8, 32);
        {
            size_bound::TextureSide side(16);
            Image image;
            EXPECT_TRUE(size_bound::decode(image, fits));
            EXPECT_EQ(image.getWidth(), 16);
            EXPECT_FALSE(size_bound::decode(image, wide));
            EXPECT_EQ(image.getData(), nullptr);
            EXPECT_FALSE(size_bound::decode(image, tall));
            EXPECT_EQ(image.getData(), nullptr);
        }
        // Before the GPU has been asked, the engine's own bound stands.
        Image image;
        EXPECT_TRUE(size_bound::decode(image, wide));
        EXPECT_EQ(image.getWidth(), 32);
    }
}

// A few kilobytes can declare any number of pixels; more than the budget are not decoded, even
// where every side is short enough for a texture.
TEST(ImageSizeBound, MorePixelsThanTheBudgetAreRefusedBeforeDecoding)
{
    static_assert(Image::kMaxPixels == 4096 * 4096, "the sizes below sit around the budget");
    EXPECT_TRUE(Image::isDecodableSize(4096, 4096));
    EXPECT_TRUE(Image::isDecodableSize(16384, 1024));
    EXPECT_FALSE(Image::isDecodableSize(4097, 4096));
    EXPECT_FALSE(Image::isDecodableSize(16384, 1025));
    EXPECT_FALSE(Image::isDecodableSize(0, 4));
    EXPECT_FALSE(Image::isDecodableSize(16385, 1));

    const int width = 8192, height = 2049; // one row past the budget
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    samples::PngOptions oneBitGrey;
    oneBitGrey.colorType = 0;
    oneBitGrey.bitDepth = 1;
    Bytes run; // run-length TGA: packets of 128 equal pixels
    for (size_t pixels = 0; pixels < size_t(width) * height; pixels += 128)
        run.insert(run.end(), {0xFF, 1, 2, 3});
    const Case cases[] = {
        {"PNG", samples::encodePng(width, height, Bytes(size_t(width / 8) * height, 0), oneBitGrey)},
        {"progressive JPEG", samples::encodeJpeg(width, height, 1, Bytes(size_t(width) * height, 0), 50, true)},
        {"run-length TGA", samples::makeTga(10, width, height, 24, 0x20, run)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.bytes.size(), size_t(1) << 20);
        Image image;
        EXPECT_FALSE(size_bound::decode(image, c.bytes));
        EXPECT_EQ(image.getData(), nullptr);
    }
}
