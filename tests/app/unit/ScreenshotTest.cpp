/*
 * Checks AppController::saveScreenshot the same way: a 4 by 2 RGBA buffer must read back unchanged
 * through libpng, and a bad path, a short buffer or an empty size must return false with no crash.
 * A name not ending in .png must be refused with an error, and a file already at that path must
 * keep its contents.
 */
#include <gtest/gtest.h>

#include <png.h>

#include <fstream>
#include <iterator>

#include "app/AppController.h"
#include "tests/support/TestEnvironment.h"

namespace {

std::vector<uint8_t> readPng(const std::string& path, int* w, int* h)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint8_t> out;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return out;
    // Forcing RGBA output lets the bytes read compare directly with the ones written; if the open
    // fails, the width and height stay as the caller set them.
    image.format = PNG_FORMAT_RGBA;
    out.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr))
        out.clear();
    *w = static_cast<int>(image.width);
    *h = static_cast<int>(image.height);
    return out;
}

// Reads the whole file as raw bytes; a missing file gives an empty string.
std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Screenshot, WritesWhatItIsGivenTopRowFirst)
{
    std::string dir = engine_test::TestEnvironment::instance().makeTempDir("png");
    // 8 pixels of 4 bytes, the first row of four pixels first.
    std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 40,
                                 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::string error;
    ASSERT_TRUE(AppController::saveScreenshot(dir + "/a.png", 4, 2, rgba, &error)) << error;
    int w = 0, h = 0;
    EXPECT_EQ(readPng(dir + "/a.png", &w, &h), rgba);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
}

TEST(Screenshot, FailuresAreReportedNotCrashed)
{
    std::string dir = engine_test::TestEnvironment::instance().makeTempDir("png");
    std::string error;
    EXPECT_FALSE(AppController::saveScreenshot(dir + "/no/such/dir/a.png", 1, 1, {0, 0, 0, 0}, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
    // A 4 by 4 image needs 64 bytes, and only 4 are given.
    EXPECT_FALSE(AppController::saveScreenshot(dir + "/short.png", 4, 4, {0, 0, 0, 0}, &error))
        << "fewer pixels than the size";
    EXPECT_FALSE(AppController::saveScreenshot(dir + "/empty.png", 0, 0, {}, &error));
}

// The writer picks its format by the name, so a name without ".png" is refused rather than
// written as something else; the file already there stays as it was.
TEST(Screenshot, ANameThatIsNotPngIsRefusedAndLeavesTheOldFile)
{
    std::string dir = engine_test::TestEnvironment::instance().makeTempDir("png");
    const std::string path = dir + "/shot.jpg";
    // The file is made first with known contents, so the last check can tell whether it was
    // overwritten or removed.
    std::ofstream(path) << "old";
    std::string error;
    EXPECT_FALSE(AppController::saveScreenshot(path, 1, 1, {1, 2, 3, 4}, &error));
    EXPECT_NE(error.find("does not name a .png file"), std::string::npos) << error;
    EXPECT_EQ(contents(path), "old");
}

} // namespace
