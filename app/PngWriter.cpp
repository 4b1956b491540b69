/*
 * Checks that the buffer holds width × height × 4 bytes, opens the file, creates libpng's write
 * and info structs and writes every row in one call. `PngState` owns the file and both structs, so
 * each early return frees them through its destructor.
 */
#include "app/PngWriter.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

struct PngState
{
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngState()
    {
        if (png)
            png_destroy_write_struct(&png, info ? &info : nullptr);
        if (file)
            std::fclose(file);
    }
};

} // namespace

bool writeRgbaPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
                  std::string* error)
{
    // A 2 × 3 image needs exactly 24 bytes.
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * height * 4) {
        *error = "no frame to write";
        return false;
    }
    PngState s;
    s.file = std::fopen(path.c_str(), "wb");
    if (!s.file) {
        *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (s.png)
        s.info = png_create_info_struct(s.png);
    if (!s.png || !s.info) {
        *error = "libpng could not start";
        return false;
    }
    // Row y points at byte y × width × 4 of `rgba`; libpng takes non-const pointers, hence the
    // cast.
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[static_cast<size_t>(y)] = const_cast<png_bytep>(rgba.data() + static_cast<size_t>(y) * width * 4);
    // A libpng error jumps back here with a nonzero result; returning then lets `PngState` clean
    // up.
    if (setjmp(png_jmpbuf(s.png))) {
        *error = "libpng failed writing " + path;
        return false;
    }
    png_init_io(s.png, s.file);
    png_set_IHDR(s.png, s.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(s.png, s.info);
    png_write_image(s.png, rows.data());
    png_write_end(s.png, nullptr);
    // Flushing surfaces write errors held in the stdio buffer.
    if (std::fflush(s.file) != 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
