/*
 * Exercises the Image entry points that take a file path or raw pixels, along with nextPOT and the
 * pixel-format table behind the alpha and compression flags. The file tests write encoded samples
 * into a temporary directory and point the FileUtils singleton's search paths at it. The singleton
 * is then destroyed after each test. The raw-data tests check the size and side limits that
 * initWithRawData enforces.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "ImageSamples.h"
#include "engine/base/FileUtils.h"
#include "engine/renderer/Image.h"
#include "tests/support/TestEnvironment.h"

using engine::Image;
using engine::PixelFormat;
using image_samples::Bytes;
namespace samples = image_samples;

namespace {

std::string writeFile(const std::string& dir, const std::string& name, const Bytes& bytes)
{
    // Returns the joined path so that tests can compare it with Image::getFilePath after a lookup
    // by bare name.
    const std::string path = dir + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

class ImageFileTest : public ::testing::Test
{
protected:
    // Destroys the singleton so that the next test's getInstance call does not inherit the search
    // paths set here.
    void TearDown() override { engine::FileUtils::destroyInstance(); }
};

} // namespace

TEST_F(ImageFileTest, LoadsThroughTheFileLookupAndRemembersThePath)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("images");
    const Bytes rgba = samples::gradientRGBA(4, 3);
    const std::string path = writeFile(dir, "hero.png", samples::encodePng(4, 3, rgba));
    ASSERT_NE(engine::FileUtils::getInstance(), nullptr);
    engine::FileUtils::getInstance()->setSearchPaths({dir});

    Image image;
    // Only the bare name is given here; it resolves through the search path set above, and
    // getFilePath must report the full path. PNG is lossless, so the 48 bytes of 4x3 RGBA come
    // back byte for byte.
    ASSERT_TRUE(image.initWithImageFile("hero.png"));
    EXPECT_EQ(image.getFilePath(), path);
    EXPECT_EQ(Bytes(image.getData(), image.getData() + image.getDataLen()), rgba);

    Image byPath;
    ASSERT_TRUE(byPath.initWithImageFile(path));
    EXPECT_EQ(byPath.getWidth(), 4);
}

TEST_F(ImageFileTest, MissingOrUndecodableFilesFail)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("images");
    const std::string junk = writeFile(dir, "junk.png", Bytes{1, 2, 3, 4, 5});
    const std::string empty = writeFile(dir, "empty.png", Bytes{});
    Image image;
    // Four failure cases: an absent absolute path, five undecodable bytes, an empty file, and a
    // bare name that is on no search path.
    EXPECT_FALSE(image.initWithImageFile(dir + "/absent.png"));
    EXPECT_FALSE(image.initWithImageFile(junk));
    EXPECT_FALSE(image.initWithImageFile(empty));
    EXPECT_FALSE(image.initWithImageFile("absent-anywhere.png"));
    EXPECT_EQ(image.getData(), nullptr);
}

TEST_F(ImageFileTest, ThreadSafeLoadOnAnotherThread)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("images");
    const Bytes rgba = samples::gradientRGBA(8, 2);
    const std::string path = writeFile(dir, "loader.webp", samples::encodeWebpLossless(8, 2, rgba));
    ASSERT_NE(engine::FileUtils::getInstance(), nullptr); // made on the main thread, as the director does

    Image image;
    bool ok = false;
    // The thread writes ok and image by reference; join finishes before either is read, so the
    // assertions see the thread's results.
    std::thread loader([&] { ok = image.initWithImageFileThreadSafe(path); });
    loader.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(image.getFilePath(), path);
    EXPECT_EQ(image.getFileType(), Image::Format::WEBP);
    EXPECT_EQ(Bytes(image.getData(), image.getData() + image.getDataLen()), rgba);
}

TEST(ImageRawData, CopiesExactlyWidthTimesHeightPixels)
{
    const Bytes rgba = samples::gradientRGBA(3, 2);
    Image image;
    // 3x2 RGBA8888 pixels take 3 * 2 * 4 = 24 bytes, matching the buffer; the final true is
    // reported back through hasPremultipliedAlpha.
    ASSERT_TRUE(image.initWithRawData(rgba.data(), ssize_t(rgba.size()), 3, 2, 8, true));
    EXPECT_EQ(image.getRenderFormat(), PixelFormat::RGBA8888);
    EXPECT_EQ(image.getFileType(), Image::Format::UNKNOWN);
    EXPECT_TRUE(image.hasPremultipliedAlpha());
    EXPECT_EQ(image.getDataLen(), 24);
    EXPECT_EQ(Bytes(image.getData(), image.getData() + 24), rgba);
    EXPECT_TRUE(image.getFilePath().empty());
}

TEST(ImageRawData, RefusesShortBuffersAndBadSides)
{
    const Bytes rgba(24, 7);
    struct Case
    {
        ssize_t length;
        int width, height;
    };
    // Each row breaks one rule: 23 bytes where 3x2 needs 24, a zero or negative side, width 16385
    // over the 16384 limit, and an empty buffer.
    const Case cases[] = {{23, 3, 2}, {24, 0, 2}, {24, 3, 0}, {24, -3, -2}, {24, 16385, 1}, {0, 1, 1}};
    for (const Case& c : cases) {
        // std::max stops a negative length from turning into a huge size_t buffer size.
        samples::ExactBuffer buf(rgba, size_t(std::max<ssize_t>(c.length, 0)));
        Image image;
        EXPECT_FALSE(image.initWithRawData(buf.data, c.length, c.width, c.height, 8, false))
            << c.length << " " << c.width << "x" << c.height;
        EXPECT_EQ(image.getData(), nullptr);
    }
    Image image;
    EXPECT_FALSE(image.initWithRawData(nullptr, 24, 3, 2, 8, false));
}

TEST(NextPOT, SmallestPowerOfTwoAtOrAbove)
{
    const std::pair<unsigned, unsigned> cases[] = {{0, 0},   {1, 1},     {2, 2},       {3, 4},
                                                    {5, 8},  {64, 64},   {65, 128},    {1000, 1024},
                                                    {16384, 16384}, {0x40000001u, 0x80000000u}};
    // Zero maps to zero and exact powers map to themselves. 0x40000001, which is 2^30 + 1, rounds
    // up to 2^31, the top bit of a 32-bit unsigned.
    for (const auto& [in, out] : cases)
        EXPECT_EQ(engine::nextPOT(in), out) << in;
}

TEST(ImageFlags, AlphaAndCompressionComeFromThePixelFormatTable)
{
    Image image;
    const Bytes rgb = {1, 2, 3, 4, 5, 6};
    // Each encodePng temporary lives until the end of the full expression, so the data() pointer
    // stays valid for the whole call.
    ASSERT_TRUE(image.initWithImageData(samples::encodePng(2, 1, rgb, {2, 8, false, {}, {}}).data(),
                                        ssize_t(samples::encodePng(2, 1, rgb, {2, 8, false, {}, {}}).size())));
    EXPECT_EQ(image.getRenderFormat(), PixelFormat::RGB888);
    EXPECT_FALSE(image.hasAlpha());
    EXPECT_FALSE(image.isCompressed());

    const auto& table = engine::getPixelFormatInfoMap();
    // The table has 13 rows, and none of them is for the compressed, AUTO or NONE formats listed
    // below, so findPixelFormatInfo returns null for each of these.
    EXPECT_EQ(table.size(), 13u);
    for (PixelFormat noRow : {PixelFormat::ETC, PixelFormat::S3TC_DXT1, PixelFormat::S3TC_DXT3, PixelFormat::S3TC_DXT5,
                              PixelFormat::ATC_RGB, PixelFormat::ATC_EXPLICIT_ALPHA,
                              PixelFormat::ATC_INTERPOLATED_ALPHA, PixelFormat::AUTO, PixelFormat::NONE})
        EXPECT_EQ(engine::findPixelFormatInfo(noRow), nullptr) << int(noRow);
    EXPECT_FALSE(table.at(PixelFormat::A8).alpha);
    EXPECT_TRUE(table.at(PixelFormat::PVRTC2A).compressed);
    EXPECT_EQ(table.at(PixelFormat::RGB888).bpp, 24);
}
