// Image::saveToFile: PNG through libpng, JPEG through libjpeg-turbo, written atomically.

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "engine/base/AtomicFile.h"
#include "engine/base/Log.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/Texture2D.h"

namespace engine {

namespace {

using Bytes = std::vector<unsigned char>;

void pngAppend(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void pngFlush(png_structp) {}

// Rows top first, `channels` 3 or 4 bytes per pixel.
bool encodePng(const unsigned char* pixels, int width, int height, int channels, Bytes& out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[static_cast<size_t>(y)] =
            const_cast<png_bytep>(pixels + static_cast<size_t>(y) * static_cast<size_t>(width) * channels);

    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, pngAppend, pngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

struct JpegError
{
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void jpegFail(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

size_t s_jpegOutputLimit = 0;

// Compressed bytes go straight into the caller's vector. The library's own memory
// destination frees its first buffer when it grows but leaves the caller's pointer on it, so
// after a failure past that point the caller could neither free what is left nor tell what
// was freed already.
struct VectorDestination
{
    jpeg_destination_mgr manager;
    Bytes* out;
};

constexpr size_t kJpegFirstChunk = 4096;

void startVector(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
    dest->out->assign(kJpegFirstChunk, 0);
    dest->manager.next_output_byte = dest->out->data();
    dest->manager.free_in_buffer = dest->out->size();
}

boolean growVector(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
    const size_t used = dest->out->size();
    bool grown = s_jpegOutputLimit == 0 || used * 2 <= s_jpegOutputLimit;
    if (grown) {
        // No exception may cross the library's frames.
        try {
            dest->out->resize(used * 2);
        } catch (const std::bad_alloc&) {
            grown = false;
        }
    }
    if (!grown) {
        cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
        cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
    }
    dest->manager.next_output_byte = dest->out->data() + used;
    dest->manager.free_in_buffer = dest->out->size() - used;
    return TRUE;
}

void finishVector(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
    dest->out->resize(dest->out->size() - dest->manager.free_in_buffer);
}

// Everything the library changes lives in the caller's frame, so nothing local to the
// function that calls setjmp is modified between it and the longjmp (such a local would be
// indeterminate after the jump).
bool compressJpeg(jpeg_compress_struct* cinfo, JpegError* error, VectorDestination* dest, const unsigned char* rgb,
                  int width, int height, int quality)
{
    cinfo->err = jpeg_std_error(&error->manager);
    error->manager.error_exit = jpegFail;
    if (setjmp(error->jump)) {
        jpeg_destroy_compress(cinfo);
        return false;
    }
    jpeg_create_compress(cinfo);
    dest->manager.init_destination = startVector;
    dest->manager.empty_output_buffer = growVector;
    dest->manager.term_destination = finishVector;
    cinfo->dest = &dest->manager;
    cinfo->image_width = static_cast<JDIMENSION>(width);
    cinfo->image_height = static_cast<JDIMENSION>(height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    const size_t stride = static_cast<size_t>(width) * 3;
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + cinfo->next_scanline * stride);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    jpeg_destroy_compress(cinfo);
    return true;
}

// RGB rows top first; quality 1..100 as the library counts it.
bool encodeJpeg(const unsigned char* rgb, int width, int height, int quality, Bytes& out)
{
    jpeg_compress_struct cinfo;
    JpegError error;
    VectorDestination dest{};
    dest.out = &out;
    const bool ok = compressJpeg(&cinfo, &error, &dest, rgb, width, height, quality);
    if (!ok)
        Bytes().swap(out);
    return ok;
}

} // namespace

void Image::setJpegOutputLimit(size_t bytes)
{
    s_jpegOutputLimit = bytes;
}

bool Image::saveToFile(const std::string& filename, bool isToRGB, float jpegQuality)
{
    // Out-of-range values are clamped (NaN as 0); the library wants at least 1.
    const float clamped = jpegQuality >= 0.0f ? std::min(jpegQuality, 1.0f) : 0.0f;
    const int quality = std::max(1, static_cast<int>(std::lround(clamped * 100.0f)));
    const bool png = filename.find(".png") != std::string::npos;
    const bool rgb = !png || isToRGB || !hasAlpha();
    const PixelFormat target = rgb ? PixelFormat::RGB888 : PixelFormat::RGBA8888;
    const int channels = rgb ? 3 : 4;

    // The first picture only, read with the size its own format gives its pixels: RGB
    // pictures are never walked as if they had four bytes each.
    const PixelFormatInfo* info = findPixelFormatInfo(_renderFormat);
    if (!_data || _width <= 0 || _height <= 0 || !info || info->compressed)
        return false;
    const int64_t pixelCount = int64_t(_width) * _height;
    const int64_t sourceLength = pixelCount * (info->bpp / 8);
    if (sourceLength > _dataLen)
        return false;

    unsigned char* converted = nullptr;
    ssize_t convertedLength = 0;
    const PixelFormat got = Texture2D::convertDataToFormat(_data, ssize_t(sourceLength), _renderFormat, target,
                                                           &converted, &convertedLength);
    if (got != target || !converted) {
        if (converted && converted != _data)
            std::free(converted);
        log("Image::saveToFile: cannot write pixels of format %d", int(_renderFormat));
        return false;
    }
    Bytes pixels(converted, converted + convertedLength);
    if (converted != _data)
        std::free(converted);

    // PNG stores straight alpha.
    if (!rgb && _hasPremultipliedAlpha) {
        for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
            const unsigned a = pixels[i + 3];
            for (size_t c = 0; c < 3; ++c)
                pixels[i + c] = static_cast<unsigned char>(a ? std::min(255u, (pixels[i + c] * 255u + a / 2) / a) : 0);
        }
    }

    Bytes encoded;
    const bool ok = png ? encodePng(pixels.data(), _width, _height, channels, encoded)
                        : encodeJpeg(pixels.data(), _width, _height, quality, encoded);
    if (!ok)
        return false;
    return writeFileAtomically(filename, encoded.data(), encoded.size());
}

} // namespace engine
