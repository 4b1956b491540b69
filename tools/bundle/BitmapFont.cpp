/*
 * Renders each character of the number font into its own tight image, packs them onto one sprite
 * page, and writes the page with a text font description. That description's char lines give each
 * glyph's place on the page, its offset from the pen and its advance. writeSheet packs a list of
 * named frames the same way and writes the page with its property list. Both functions return
 * false with a message when the frames do not fit one page or a file cannot be written.
 */
#include <cmath>
#include <cstdio>

#include "tools/bundle/Bundle.h"
#include "tools/bundle/SpriteSheet.h"

namespace bundle {

// "number.fnt": the digits, "." and "'" in dark glyphs, in the text form of the format.
bool writeBitmapFont(const std::string& out)
{
    const double size = 56;
    const int lineHeight = 64;
    // base is the baseline's distance from the line's top, used to turn cairo's baseline-relative
    // bearings into top-relative offsets.
    const int base = 52;
    const std::string chars = "0123456789.'";

    struct Glyph
    {
        int id, xoffset, yoffset, xadvance;
    };
    std::vector<Glyph> glyphs;
    SpriteSheet page("number.png");
    for (char ch : chars) {
        const std::string text(1, ch);
        // The probe only measures: textWidth selects the face and size on it, and its own size
        // does not matter.
        Canvas probe(8, 8);
        probe.textWidth(text, Face::ROUNDED, size);
        cairo_text_extents_t e;
        cairo_text_extents(probe.cr(), text.c_str(), &e);
        // The ink box is rounded outward and widened by one pixel on each side: an x_bearing of
        // 2.3 and a width of 30.1 give left 1 and right 34, a 33-pixel-wide image.
        const int left = static_cast<int>(std::floor(e.x_bearing)) - 1;
        const int top = static_cast<int>(std::floor(e.y_bearing)) - 1;
        const int right = static_cast<int>(std::ceil(e.x_bearing + e.width)) + 1;
        const int bottom = static_cast<int>(std::ceil(e.y_bearing + e.height)) + 1;
        Canvas glyph(right - left, bottom - top);
        glyph.setColor(Rgba{0.08, 0.08, 0.08, 1});
        glyph.textWidth(text, Face::ROUNDED, size);
        // Moving the pen to (-left, -top) puts the ink box's corner at (1, 1), inside the margin.
        cairo_move_to(glyph.cr(), -left, -top);
        cairo_show_text(glyph.cr(), text.c_str());
        // Frames are named by the decimal character code, so '0' is "48" and '.' is "46", the same
        // id the char line uses.
        page.add(std::to_string(static_cast<int>(ch)), glyph.pixels());
        // top is negative for ink above the baseline, so base + top is the distance from the
        // line's top: a top of -41 gives a yoffset of 11.
        glyphs.push_back({static_cast<int>(ch), left, base + top, static_cast<int>(std::lround(e.x_advance))});
    }
    if (!page.pack()) {
        std::fprintf(stderr, "number.fnt: glyphs do not fit a page\n");
        return false;
    }
    const Pixels pixels = page.page();
    std::string fnt = "info face=\"Comfortaa\" size=56 bold=1 italic=0 charset=\"\" unicode=1 stretchH=100 smooth=1 "
                      "aa=1 padding=0,0,0,0 spacing=2,2\n";
    fnt += "common lineHeight=" + std::to_string(lineHeight) + " base=" + std::to_string(base) +
           " scaleW=" + std::to_string(pixels.width) + " scaleH=" + std::to_string(pixels.height) + " pages=1 packed=0\n";
    fnt += "page id=0 file=\"number.png\"\n";
    fnt += "chars count=" + std::to_string(glyphs.size()) + "\n";
    for (const Glyph& g : glyphs) {
        // Looks up the packed frame by name to read where pack placed it.
        for (const Frame& f : page.frames()) {
            if (f.name != std::to_string(g.id))
                continue;
            char line[256];
            std::snprintf(line, sizeof line,
                          "char id=%d x=%d y=%d width=%d height=%d xoffset=%d yoffset=%d xadvance=%d page=0 chnl=15\n",
                          g.id, f.x, f.y, f.pixels.width, f.pixels.height, g.xoffset, g.yoffset, g.xadvance);
            fnt += line;
        }
    }
    // Both files must be written; the font text is written only after the page succeeds.
    if (!writePng(pixels, out + "/number.png") || !writeText(fnt, out + "/number.fnt")) {
        std::fprintf(stderr, "cannot write number.fnt\n");
        return false;
    }
    return true;
}

bool writeSheet(const std::string& out, const std::string& plistName, const std::string& pngName,
                const NamedPixels& frames)
{
    SpriteSheet sheet(pngName);
    for (const auto& f : frames)
        sheet.add(f.first, f.second);
    if (!sheet.pack()) {
        std::fprintf(stderr, "%s: frames do not fit a page\n", plistName.c_str());
        return false;
    }
    if (!writePng(sheet.page(), out + "/" + pngName) || !writeText(sheet.describe().toXml(), out + "/" + plistName)) {
        std::fprintf(stderr, "cannot write %s\n", plistName.c_str());
        return false;
    }
    return true;
}

} // namespace bundle
