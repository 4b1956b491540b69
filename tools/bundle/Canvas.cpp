/*
 * Wraps a cairo image surface for drawing the bundle's pictures and turns the result into files. A
 * rounded face and a CJK face are loaded once through FreeType into file-level statics by
 * loadFonts and shared by every Canvas. Text calls use those faces through selectFace, so
 * loadFonts must succeed before any text is drawn and releaseFonts must run only afterwards. Each
 * Canvas owns its surface and context; pixels() copies the surface into straight-alpha RGBA, which
 * writePng and writeJpeg encode, while writeBytes and writeText write raw bytes.
 */
#include "tools/bundle/Canvas.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <jpeglib.h>
#include <png.h>

#include <cstdio>

namespace bundle {

namespace {

const char* const kRoundedFontPath = "/usr/share/fonts/truetype/comfortaa/Comfortaa-Bold.ttf";
const char* const kCjkFontPath = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// Shared by all canvases; null until loadFonts sets them and again after releaseFonts.
FT_Library s_library = nullptr;
FT_Face s_roundedFace = nullptr;
FT_Face s_cjkFace = nullptr;
cairo_font_face_t* s_rounded = nullptr;
cairo_font_face_t* s_cjk = nullptr;

} // namespace

bool Canvas::loadFonts()
{
    // Once the faces exist, later calls return at once.
    if (s_rounded)
        return true;
    if (FT_Init_FreeType(&s_library) != 0)
        return false;
    if (FT_New_Face(s_library, kRoundedFontPath, 0, &s_roundedFace) != 0) {
        std::fprintf(stderr, "missing font %s (Debian package fonts-comfortaa)\n", kRoundedFontPath);
        return false;
    }
    if (FT_New_Face(s_library, kCjkFontPath, 0, &s_cjkFace) != 0) {
        std::fprintf(stderr, "missing font %s (Debian package fonts-wqy-microhei)\n", kCjkFontPath);
        return false;
    }
    // The cairo faces wrap the FreeType faces without owning them, which is why releaseFonts frees
    // the two kinds separately.
    s_rounded = cairo_ft_font_face_create_for_ft_face(s_roundedFace, 0);
    s_cjk = cairo_ft_font_face_create_for_ft_face(s_cjkFace, 0);
    return true;
}

void Canvas::releaseFonts()
{
    if (s_rounded)
        cairo_font_face_destroy(s_rounded);
    if (s_cjk)
        cairo_font_face_destroy(s_cjk);
    s_rounded = s_cjk = nullptr;
    // cairo may still hold the faces in its caches; let it drop them before FreeType goes.
    cairo_debug_reset_static_data();
    // The FreeType faces go before the library that made them.
    if (s_roundedFace)
        FT_Done_Face(s_roundedFace);
    if (s_cjkFace)
        FT_Done_Face(s_cjkFace);
    s_roundedFace = s_cjkFace = nullptr;
    if (s_library)
        FT_Done_FreeType(s_library);
    s_library = nullptr;
}

Canvas::Canvas(int width, int height) : _width(width), _height(height)
{
    // ARGB32 keeps an alpha channel, so pictures can have transparent areas.
    _surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    _cr = cairo_create(_surface);
    cairo_set_antialias(_cr, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_t* options = cairo_font_options_create();
    // Hinting is off for outlines and metrics, so text extents and advances are not snapped to
    // whole pixels and scale with the size.
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(_cr, options);
    cairo_font_options_destroy(options);
}

Canvas::~Canvas()
{
    cairo_destroy(_cr);
    cairo_surface_destroy(_surface);
}

void Canvas::setColor(const Rgba& color)
{
    cairo_set_source_rgba(_cr, color.r, color.g, color.b, color.a);
}

void Canvas::roundedRect(double x, double y, double w, double h, double radius)
{
    const double pi = 3.14159265358979323846;
    cairo_new_sub_path(_cr);
    // Four quarter arcs clockwise from the top-right corner; new_sub_path keeps the path from
    // joining the current point, and the caller fills or strokes it.
    cairo_arc(_cr, x + w - radius, y + radius, radius, -pi / 2, 0);
    cairo_arc(_cr, x + w - radius, y + h - radius, radius, 0, pi / 2);
    cairo_arc(_cr, x + radius, y + h - radius, radius, pi / 2, pi);
    cairo_arc(_cr, x + radius, y + radius, radius, pi, 3 * pi / 2);
    cairo_close_path(_cr);
}

void Canvas::selectFace(Face face, double size)
{
    cairo_set_font_face(_cr, face == Face::CJK ? s_cjk : s_rounded);
    cairo_set_font_size(_cr, size);
}

double Canvas::textWidth(const std::string& text, Face face, double size)
{
    selectFace(face, size);
    cairo_text_extents_t extents;
    cairo_text_extents(_cr, text.c_str(), &extents);
    return extents.width;
}

double Canvas::centeredText(const std::string& text, Face face, double size, double cx, double cy)
{
    selectFace(face, size);
    cairo_text_extents_t extents;
    cairo_text_extents(_cr, text.c_str(), &extents);
    // Subtracting the bearings centres the ink box, not the pen origin, at (cx, cy): a width of
    // 100 and an x_bearing of 2 at cx 240 put the pen at 188 and the ink from 190 to 290.
    cairo_move_to(_cr, cx - extents.width / 2 - extents.x_bearing, cy - extents.height / 2 - extents.y_bearing);
    cairo_show_text(_cr, text.c_str());
    return extents.width;
}

Pixels Canvas::pixels() const
{
    // Flushing makes pending drawing visible in the surface data before it is read.
    cairo_surface_flush(_surface);
    Pixels out;
    out.width = _width;
    out.height = _height;
    out.rgba.resize(static_cast<size_t>(_width) * _height * 4);
    const unsigned char* data = cairo_image_surface_get_data(_surface);
    const int stride = cairo_image_surface_get_stride(_surface);
    for (int y = 0; y < _height; ++y) {
        // Rows are stride bytes apart, which can exceed width times four; each pixel is one
        // native-endian 32-bit value with alpha in the top byte.
        const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < _width; ++x) {
            const uint32_t argb = row[x];
            const unsigned a = argb >> 24;
            unsigned r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
            if (a != 0 && a != 255) { // cairo premultiplies; files hold straight colour
                // Rounded division by alpha: r 64 at a 128 gives (16320 + 64) / 128 = 128. Fully
                // transparent pixels keep their stored values, and opaque ones need no division.
                r = (r * 255 + a / 2) / a;
                g = (g * 255 + a / 2) / a;
                b = (b * 255 + a / 2) / a;
            }
            uint8_t* p = &out.rgba[(static_cast<size_t>(y) * _width + x) * 4];
            p[0] = static_cast<uint8_t>(r > 255 ? 255 : r);
            p[1] = static_cast<uint8_t>(g > 255 ? 255 : g);
            p[2] = static_cast<uint8_t>(b > 255 ? 255 : b);
            p[3] = static_cast<uint8_t>(a);
        }
    }
    return out;
}

bool writePng(const Pixels& pixels, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp, which frees the structures and closes
    // the file.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 9);
    // 8 bits per channel, RGBA, with rows written top to bottom as Pixels stores them.
    png_set_IHDR(png, info, static_cast<png_uint_32>(pixels.width), static_cast<png_uint_32>(pixels.height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < pixels.height; ++y)
        png_write_row(png, const_cast<png_bytep>(&pixels.rgba[static_cast<size_t>(y) * pixels.width * 4]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // The result of fclose decides success, since buffered data is only flushed to the file on
    // close.
    return std::fclose(f) == 0;
}

bool writeJpeg(const Pixels& pixels, const std::string& path, int quality)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = static_cast<JDIMENSION>(pixels.width);
    cinfo.image_height = static_cast<JDIMENSION>(pixels.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // TRUE forces baseline-compatible quantisation tables.
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(pixels.width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint8_t* src = &pixels.rgba[static_cast<size_t>(cinfo.next_scanline) * pixels.width * 4];
        for (int x = 0; x < pixels.width; ++x) {
            // Flattened over white, the field the picture is shown on.
            const unsigned a = src[x * 4 + 3];
            // Each channel is blended with white by alpha and rounded: alpha 0 gives 255, and a
            // channel of 0 at alpha 128 gives (0 + 32385 + 127) / 255 = 127.
            for (int c = 0; c < 3; ++c)
                row[static_cast<size_t>(x) * 3 + c] =
                    static_cast<uint8_t>((src[x * 4 + c] * a + 255 * (255 - a) + 127) / 255);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(f) == 0;
}

bool writeBytes(const std::vector<uint8_t>& bytes, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // The file is closed even after a short write; the result is false if either the write or the
    // close fails.
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

bool writeText(const std::string& text, const std::string& path)
{
    return writeBytes(std::vector<uint8_t>(text.begin(), text.end()), path);
}

} // namespace bundle
