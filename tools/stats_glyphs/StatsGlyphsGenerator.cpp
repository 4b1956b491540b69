// Draws the statistics glyph image: white characters from '.' upward, one per 12 x 32 pixel
// cell in code order, on a transparent 999 x 54 RGBA image, and writes it as a PNG file.
//
// usage: stats_glyphs_generator FONT.ttf OUTPUT.png
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Characters '.' to '~' are 81 cells of 12 pixels, 972 columns in all, so columns 972 to 998 stay
// transparent; rows 32 to 53 below the cells also stay transparent.
constexpr int kWidth = 999;
constexpr int kHeight = 54;
constexpr int kCellWidth = 12;
constexpr int kCellHeight = 32;
constexpr int kFirstChar = '.';
constexpr int kLastChar = '~';
constexpr int kPixelSize = 20; // glyph height in pixels; digits fill most of a cell
constexpr int kBaseline = 24;  // from the top of a cell

// Draws into rgba, which must be kWidth * kHeight * 4 zeroed bytes. A character that FreeType
// cannot load is skipped, leaving its cell transparent. It returns false only when the library or
// the face cannot be set up.
bool drawGlyphs(const char* fontPath, std::vector<uint8_t>& rgba)
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return false;
    if (FT_New_Face(library, fontPath, 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, kPixelSize) != 0) {
        FT_Done_FreeType(library);
        return false;
    }
    for (int c = kFirstChar; c <= kLastChar; ++c) {
        if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER) != 0)
            continue;
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        // For '0' (48), cellX = (48 - 46) * 12 = 24. The advance is 26.6 fixed point, so >> 6
        // gives whole pixels: an advance of 10 pixels shifts the glyph (12 - 10) / 2 = 1 pixel
        // right, plus bitmap_left.
        const int cellX = (c - kFirstChar) * kCellWidth;
        // Centred in its cell, on a common baseline.
        const int left = cellX + (kCellWidth - static_cast<int>(face->glyph->advance.x >> 6)) / 2 +
                         face->glyph->bitmap_left;
        // bitmap_top is the glyph's height above the baseline, so a glyph 15 pixels tall starts at
        // row 24 - 15 = 9.
        const int top = kBaseline - face->glyph->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            for (unsigned col = 0; col < bitmap.width; ++col) {
                const int x = left + static_cast<int>(col);
                const int y = top + static_cast<int>(row);
                // Pixels outside the glyph's own cell, or below row 32, are dropped, so a wide
                // glyph is cut off instead of spilling into its neighbour.
                if (x < cellX || x >= cellX + kCellWidth || y < 0 || y >= kCellHeight)
                    continue;
                // Rows are pitch bytes apart, not width bytes. The coverage becomes the alpha of a
                // white pixel, as straight alpha.
                const uint8_t a = bitmap.buffer[row * bitmap.pitch + col];
                uint8_t* p = &rgba[(static_cast<size_t>(y) * kWidth + x) * 4];
                p[0] = p[1] = p[2] = 255;
                p[3] = a;
            }
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return true;
}

// libpng's write callback: the io pointer is the vector given in encodePng, so the encoded bytes
// pile up in memory.
void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

bool encodePng(const std::vector<uint8_t>& rgba, std::vector<uint8_t>& out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // libpng errors longjmp back here, so this must be set after the structs are made and before
    // any write call.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, appendBytes, nullptr);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < kHeight; ++y)
        png_write_row(png, const_cast<png_bytep>(&rgba[static_cast<size_t>(y) * kWidth * 4]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool writePng(const char* path, const std::vector<uint8_t>& png)
{
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose is checked as well, since buffered bytes can still fail to reach the file when it is
    // closed.
    return std::fclose(f) == 0 && written;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FONT.ttf OUTPUT.png\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4, 0);
    std::vector<uint8_t> png;
    if (!drawGlyphs(argv[1], rgba)) {
        std::fprintf(stderr, "cannot draw glyphs with %s\n", argv[1]);
        return 1;
    }
    // The whole PNG is encoded in memory before the file is opened, so a failed encoding never
    // creates the file.
    if (!encodePng(rgba, png) || !writePng(argv[2], png)) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%s: %zu bytes of PNG\n", argv[2], png.size());
    return 0;
}
