#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bundle {

struct Rgba
{
    double r = 0, g = 0, b = 0, a = 1;
};

// Straight (not premultiplied) RGBA pixels, rows from the top.
struct Pixels
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

enum class Face
{
    ROUNDED, // the Latin display face
    CJK,     // Chinese text
};

// A cairo image surface to draw one picture on. Text uses fixed font files with hinting off,
// so a picture comes out the same on every run.
class Canvas
{
public:
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* cr() const { return _cr; }
    int width() const { return _width; }
    int height() const { return _height; }

    void setColor(const Rgba& color);
    // Rounded rectangle path.
    void roundedRect(double x, double y, double w, double h, double radius);
    // Text centred on (cx, cy) by its ink extents; returns the ink width.
    double centeredText(const std::string& text, Face face, double size, double cx, double cy);
    // The ink width of text at a size.
    double textWidth(const std::string& text, Face face, double size);

    Pixels pixels() const;

    // Font files; fails (returns false) when one is missing.
    static bool loadFonts();
    static void releaseFonts();

private:
    void selectFace(Face face, double size);

    int _width;
    int _height;
    cairo_surface_t* _surface;
    cairo_t* _cr;
};

// Writers through libpng and libjpeg: no time stamps, fixed settings.
bool writePng(const Pixels& pixels, const std::string& path);
bool writeJpeg(const Pixels& pixels, const std::string& path, int quality);
bool writeText(const std::string& text, const std::string& path);
bool writeBytes(const std::vector<uint8_t>& bytes, const std::string& path);

} // namespace bundle
