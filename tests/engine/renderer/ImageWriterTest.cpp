/*
 * Checks Image::saveToFile end to end. Each test builds an image through the texture-test helpers
 * or the sample encoders and saves it into a scratch directory that SetUp makes for that test. It
 * then reads the file back both raw and through the decoder, and compares format, size and pixels.
 * isPng and isJpeg read the file's leading signature to tell which encoder the file name chose.
 * Two tests change process-wide state (directory permissions, the JPEG output limit) and put it
 * back before asserting, so a failing expectation never leaves it changed.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ImageSamples.h"
#include "engine/renderer/Image.h"
#include "tests/engine/renderer/TextureTestSupport.h"
#include "tests/support/JpegQuantum.h"
#include "tests/support/TestEnvironment.h"

using engine::Image;
using engine::PixelFormat;
using Bytes = std::vector<uint8_t>;
namespace samples = image_samples;

namespace {

Bytes readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool isPng(const Bytes& b)
{
    // Only the first four bytes of the PNG signature are compared; the size test keeps those reads
    // inside the buffer.
    return b.size() > 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G';
}

bool isJpeg(const Bytes& b)
{
    // Start-of-image marker followed by the 0xFF that opens the next marker.
    return b.size() > 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

class ImageWriterTest : public ::testing::Test
{
protected:
    void SetUp() override { dir = engine_test::TestEnvironment::instance().makeTempDir("saved"); }

    std::string dir;
};

TEST_F(ImageWriterTest, SavedFilesDecodeBackToTheSameSizeAndChannels)
{
    const Bytes gradient = samples::gradientRGBA(5, 3);
    struct Case
    {
        const char* name;
        bool toRGB;
        bool png;
        PixelFormat decoded;
    };
    // toRGB drops alpha before saving. The test expects PNG only when ".png" appears in the path,
    // and JPEG output, having no alpha, always to decode as RGB888.
    const Case cases[] = {
        {"keep.png", false, true, PixelFormat::RGBA8888},
        {"flat.png", true, true, PixelFormat::RGB888},
        {"photo.jpg", false, false, PixelFormat::RGB888},
        {"photo.jpeg", true, false, PixelFormat::RGB888},
        {"odd.png.jpg", false, true, PixelFormat::RGBA8888}, // ".png" anywhere means PNG
        {"SHOUT.PNG", false, false, PixelFormat::RGB888},      // the test is case-sensitive
    };
    for (const Case& c : cases) {
        Image* image = texture_test::rawImage(5, 3, gradient);
        const std::string path = dir + "/" + c.name;
        ASSERT_TRUE(image->saveToFile(path, c.toRGB)) << c.name;
        image->release();

        const Bytes file = readAll(path);
        EXPECT_EQ(isPng(file), c.png) << c.name;
        EXPECT_EQ(isJpeg(file), !c.png) << c.name;
        Image* back = texture_test::decodedImage(file);
        EXPECT_EQ(back->getWidth(), 5) << c.name;
        EXPECT_EQ(back->getHeight(), 3) << c.name;
        EXPECT_EQ(back->getRenderFormat(), c.decoded) << c.name;
        // Only a PNG that kept its alpha is lossless all the way, so it is compared byte for byte;
        // JPEG results are checked on size and format alone.
        if (c.png && c.decoded == PixelFormat::RGBA8888) {
            EXPECT_EQ(Bytes(back->getData(), back->getData() + back->getDataLen()), gradient) << c.name;
        } else if (c.png) {
            // 15 is the 5 x 3 pixels; the first three channels of each RGBA gradient pixel must
            // survive in the RGB file.
            for (size_t i = 0; i < 15; ++i)
                for (size_t k = 0; k < 3; ++k)
                    ASSERT_EQ(back->getData()[i * 3 + k], gradient[i * 4 + k]) << c.name << " pixel " << i;
        }
        back->release();
    }
}

TEST_F(ImageWriterTest, ThreeBytePixelsSaveAsJpegWithoutSkippingBytes)
{
    // A flat colour survives JPEG almost exactly; reading RGB as if it were RGBA would mix the
    // channels into stripes.
    Bytes rgb;
    for (int i = 0; i < 16 * 16; ++i)
        rgb.insert(rgb.end(), {200, 40, 90});
    Image* image = texture_test::decodedImage(samples::encodeJpeg(16, 16, 3, rgb, 100));
    ASSERT_EQ(image->getRenderFormat(), PixelFormat::RGB888);
    // The decoder's buffer holds exactly 3 bytes a pixel, so any read past it is caught.
    ASSERT_EQ(image->getDataLen(), 16 * 16 * 3);
    const std::string path = dir + "/again.jpg";
    ASSERT_TRUE(image->saveToFile(path));
    image->release();

    Image* back = texture_test::decodedImage(readAll(path));
    ASSERT_EQ(back->getRenderFormat(), PixelFormat::RGB888);
    // A tolerance of 4 per channel absorbs JPEG rounding while still catching channels shifted by
    // a misread stride.
    for (int i = 0; i < 16 * 16; ++i) {
        const uint8_t* p = back->getData() + i * 3;
        ASSERT_NEAR(p[0], 200, 4) << i;
        ASSERT_NEAR(p[1], 40, 4) << i;
        ASSERT_NEAR(p[2], 90, 4) << i;
    }
    back->release();
}

TEST_F(ImageWriterTest, GreyPicturesSaveAsWell)
{
    // 24 grey samples of 0, 10, ..., 230, so each pixel's value is distinct and its position can
    // be checked.
    Bytes grey(6 * 4);
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = uint8_t(i * 10);
    samples::PngOptions greyOptions;
    greyOptions.colorType = 0;
    Image* image = texture_test::decodedImage(samples::encodePng(6, 4, grey, greyOptions));
    ASSERT_EQ(image->getRenderFormat(), PixelFormat::I8);
    ASSERT_TRUE(image->saveToFile(dir + "/grey.png"));
    image->release();
    Image* back = texture_test::decodedImage(readAll(dir + "/grey.png"));
    // The test expects a grey image to be written as RGB, so pixel 5 comes back with grey[5] (50)
    // in every channel; the green one is checked.
    ASSERT_EQ(back->getRenderFormat(), PixelFormat::RGB888);
    EXPECT_EQ(back->getData()[3 * 5 + 1], grey[5]);
    back->release();
}

TEST_F(ImageWriterTest, PremultipliedPixelsAreStoredStraight)
{
    // Premultiplied RGBA at alpha 128 (about half): straight colour is 64 * 255 / 128 = 127.5,
    // stored as 128, and 128 * 255 / 128 = 255, as expected below.
    Image* image = texture_test::rawImage(1, 1, {64, 0, 128, 128}, true);
    ASSERT_TRUE(image->saveToFile(dir + "/premultiplied.png", false));
    image->release();
    Image* back = texture_test::decodedImage(readAll(dir + "/premultiplied.png"));
    ASSERT_EQ(back->getRenderFormat(), PixelFormat::RGBA8888);
    EXPECT_EQ(Bytes(back->getData(), back->getData() + 4), (Bytes{128, 0, 255, 128}));
    back->release();
}

TEST_F(ImageWriterTest, FailuresAreReportedAndLeaveTheOldFile)
{
    Image* image = texture_test::rawImage(2, 2, Bytes(16, 77));
    // A path through directories that do not exist must fail rather than create them.
    EXPECT_FALSE(image->saveToFile(dir + "/no/such/dir/shot.png"));

    const std::string path = dir + "/kept.png";
    ASSERT_TRUE(image->saveToFile(path));
    const Bytes before = readAll(path);
    ::chmod(dir.c_str(), 0500); // no new file can be made beside it
    const bool written = image->saveToFile(path, false);
    ::chmod(dir.c_str(), 0700);
    // Root ignores directory permission bits, so the refusal can only be checked for other users.
    if (::geteuid() != 0) {
        EXPECT_FALSE(written);
        EXPECT_EQ(readAll(path), before);
    }
    image->release();

    // An Image that was never given pixels has nothing to save.
    Image empty;
    EXPECT_FALSE(empty.saveToFile(dir + "/empty.png"));
}

TEST_F(ImageWriterTest, JpegQualityScalesTheQuantizationAndIsClampedToItsRange)
{
    const Bytes gradient = samples::gradientRGBA(16, 16);
    Image* image = texture_test::rawImage(16, 16, gradient);
    struct Case
    {
        float quality;
        int quantum; // the luminance DC step the library uses for it
    };
    // Quality 2.0 is expected to act as 1.0 and give step 1, while -1.0 and 0.0 both give the
    // coarsest step, 255.
    const Case cases[] = {
        {1.0f, 1}, {0.7f, 10}, {0.5f, 16}, {2.0f, 1}, {-1.0f, 255}, {0.0f, 255},
    };
    for (const Case& c : cases) {
        // Each case overwrites the same file, so the quantum read back is always that case's.
        const std::string path = dir + "/quality.jpg";
        ASSERT_TRUE(image->saveToFile(path, true, c.quality)) << c.quality;
        EXPECT_EQ(test_support::firstJpegQuantum(readAll(path)), c.quantum) << c.quality;
    }
    // Left out, the quality is the best.
    ASSERT_TRUE(image->saveToFile(dir + "/default.jpg"));
    EXPECT_EQ(test_support::firstJpegQuantum(readAll(dir + "/default.jpg")), 1);
    image->release();
}

TEST_F(ImageWriterTest, JpegFailingInsideTheLibraryIsReportedAndWritesNothing)
{
    // Noise does not compress: the library's output buffer has to grow a few times, and then
    // fails from inside the library while the picture is being written.
    const int side = 256;
    Bytes rgba(size_t(side) * side * 4);
    // A fixed linear congruential sequence, top byte kept, so the noise and thus the output size
    // are the same on every run.
    uint32_t seed = 12345;
    for (uint8_t& b : rgba) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    Image* image = texture_test::rawImage(side, side, rgba);
    const std::string path = dir + "/noise.jpg";
    constexpr size_t kLimit = 64 * 1024;
    // The limit is process-wide; it is cleared before any expectation so a failure cannot leave
    // later saves limited.
    Image::setJpegOutputLimit(kLimit);
    const bool written = image->saveToFile(path);
    Image::setJpegOutputLimit(0);
    EXPECT_FALSE(written);
    // Nothing was left behind, not even a temporary (the leak check at exit sees the buffers).
    struct stat st;
    EXPECT_NE(::stat(path.c_str(), &st), 0);
    std::vector<std::string> left;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                left.push_back(e->d_name);
        }
        ::closedir(d);
    }
    // The message is streamed only on failure, when left is non-empty, so front() is never called
    // on an empty vector.
    EXPECT_TRUE(left.empty()) << left.front();

    // Without the limit the same picture is written, and is bigger than the limit allowed.
    ASSERT_TRUE(image->saveToFile(path));
    const Bytes saved = readAll(path);
    EXPECT_TRUE(isJpeg(saved));
    // Larger than the limit shows that the limit, and not the picture, caused the earlier failure.
    EXPECT_GT(saved.size(), kLimit);
    image->release();
}

} // namespace
