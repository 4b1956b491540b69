/*
 * Checks writeRgbaPng by writing a small RGBA buffer and reading it back through libpng's
 * simplified API, expecting the same bytes and size back, and expects false with no crash for an
 * unopenable path, too few pixels and a zero size.
 */
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>

#include "app/PngWriter.h"
#include "tests/support/TestEnvironment.h"

namespace {

std::vector<uint8_t> readPng(const std::string& path, int* w, int* h)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint8_t> out;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return out;
    // Asking for RGBA makes libpng convert whatever the file stores, so the result compares byte
    // for byte with the buffer that was written.
    image.format = PNG_FORMAT_RGBA;
    out.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows; a failed read empties the buffer so the
    // comparison below fails.
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr))
        out.clear();
    *w = static_cast<int>(image.width);
    *h = static_cast<int>(image.height);
    return out;
}

TEST(PngWriter, WritesWhatItIsGivenTopRowFirst)
{
    std::string dir = engine_test::TestEnvironment::instance().makeTempDir("png");
    // A 4 by 2 image: 8 pixels of 4 bytes each make these 32 values, with the first row first.
    std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 40,
                                 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::string error;
    ASSERT_TRUE(writeRgbaPng(dir + "/a.png", 4, 2, rgba, &error)) << error;
    int w = 0, h = 0;
    EXPECT_EQ(readPng(dir + "/a.png", &w, &h), rgba);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
}

TEST(PngWriter, FailuresAreReportedNotCrashed)
{
    std::string dir = engine_test::TestEnvironment::instance().makeTempDir("png");
    std::string error;
    EXPECT_FALSE(writeRgbaPng(dir + "/no/such/dir/a.png", 1, 1, {0, 0, 0, 0}, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
    // A 4 by 4 image needs 64 bytes, and only 4 are given.
    EXPECT_FALSE(writeRgbaPng(dir + "/short.png", 4, 4, {0, 0, 0, 0}, &error)) << "fewer pixels than the size";
    EXPECT_FALSE(writeRgbaPng(dir + "/empty.png", 0, 0, {}, &error));
}

} // namespace
