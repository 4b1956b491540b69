/*
 * Compares rendered RGBA frames with committed PNG references through libpng's simplified API.
 * matchesReference first checks the buffer's size. If the update variable is exactly "1" it writes
 * the reference; otherwise it reads the reference and counts pixels that differ by more than the
 * tolerance. Each later failure writes the frame as <stem>.actual.png in the working directory.
 */
#include "tests/support/ReferenceImage.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace engine_test {

bool readPng(const std::string& path, std::vector<uint8_t>& rgba, int& width, int& height)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // begin_read fills in the width, height and the file's own format. The format is then
    // replaced, so libpng converts whatever the file holds to 8-bit RGBA.
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGBA;
    // PNG_IMAGE_SIZE uses the format just set, so the buffer gets width*height*4 bytes. A row
    // stride of 0 below lets libpng compute the packed stride itself.
    rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return true;
}

bool writePng(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

::testing::AssertionResult matchesReference(const std::string& relativePath, const std::vector<uint8_t>& rgba,
                                            int width, int height, int tolerance, double allowedFraction)
{
    const std::string reference = std::string(ENGINE_SOURCE_DIR) + "/" + relativePath;
    // The buffer must hold exactly width*height*4 bytes; for example, 32x16 needs 2048. A mismatch
    // or a non-positive side fails before any file is touched.
    if (rgba.size() != static_cast<size_t>(width) * height * 4 || width <= 0 || height <= 0)
        return ::testing::AssertionFailure() << "no image to compare with " << relativePath;

    const char* update = std::getenv("LINEHEROES_UPDATE_REFERENCES");
    if (update && std::strcmp(update, "1") == 0) {
        std::filesystem::create_directories(std::filesystem::path(reference).parent_path());
        if (!writePng(reference, rgba, width, height))
            return ::testing::AssertionFailure() << "cannot write " << reference;
        return ::testing::AssertionSuccess() << "wrote " << reference;
    }

    // Only the stem is kept, so "tests/ref/menu.png" becomes "menu.actual.png" in the current
    // working directory, not beside the reference.
    const std::string actual = std::filesystem::path(relativePath).stem().string() + ".actual.png";
    std::vector<uint8_t> expected;
    int w = 0, h = 0;
    if (!readPng(reference, expected, w, h)) {
        writePng(actual, rgba, width, height);
        return ::testing::AssertionFailure() << "no reference " << reference << " (the frame is in " << actual
                                             << "; make references with scripts/update-references)";
    }
    if (w != width || h != height) {
        writePng(actual, rgba, width, height);
        return ::testing::AssertionFailure() << "size " << width << "x" << height << " differs from the reference's "
                                             << w << "x" << h;
    }
    size_t off = 0;
    int worst = 0;
    // A pixel's difference is the largest of its four channel differences. With tolerance 10, one
    // channel off by 11 marks the whole pixel as off.
    for (size_t i = 0; i < rgba.size(); i += 4) {
        int d = 0;
        for (int c = 0; c < 4; ++c)
            d = std::max(d, std::abs(int(rgba[i + c]) - int(expected[i + c])));
        worst = std::max(worst, d);
        if (d > tolerance)
            ++off;
    }
    // The allowance truncates toward zero. At the default 0.003, a 100x100 frame allows 30
    // differing pixels and a 10x10 frame allows none.
    const size_t allowed = static_cast<size_t>(allowedFraction * width * height);
    if (off > allowed) {
        writePng(actual, rgba, width, height);
        return ::testing::AssertionFailure() << off << " pixels differ from " << relativePath << " by more than "
                                             << tolerance << " (worst " << worst << ", allowed " << allowed
                                             << " pixels); the frame is in " << actual;
    }
    return ::testing::AssertionSuccess();
}

} // namespace engine_test
