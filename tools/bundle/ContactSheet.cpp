/*
 * Collects every hero, interface and achievement frame into one list and lays them out sixteen to
 * a row in 120-point cells, each with a 16-point label strip under it, then writes the page as a
 * PNG. Each frame is copied from straight RGBA into a temporary cairo surface, scaled down if
 * needed, and painted centred in its cell.
 */
#include "tools/bundle/ContactSheet.h"

#include <algorithm>
#include <cstdio>

#include "tools/bundle/Art.h"
#include "tools/bundle/Bundle.h"

namespace bundle {

bool writeContactSheet(const std::string& path)
{
    NamedPixels frames = heroFrames();
    for (auto& f : interfaceFrames())
        frames.push_back(std::move(f));
    for (auto& f : achievementFrames(achievementList()))
        frames.push_back(std::move(f));

    const int cell = 120, label = 16, columns = 16;
    // Rounds up: 40 frames give (40 + 15) / 16 = 3 rows, so the page is 1920 x 408.
    const int rows = static_cast<int>((frames.size() + columns - 1) / columns);
    Canvas page(columns * cell, rows * (cell + label));
    page.setColor(Rgba{0.82, 0.85, 0.88, 1}); // grey, so white badges show
    cairo_paint(page.cr());
    for (size_t i = 0; i < frames.size(); ++i) {
        const int cx = static_cast<int>(i % columns) * cell;
        const int cy = static_cast<int>(i / columns) * (cell + label);
        const Pixels& p = frames[i].second;
        // Larger pictures are shown shrunk to fit their cell.
        const double scale = std::min(1.0, (cell - 8.0) / std::max(p.width, p.height));
        cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, p.width, p.height);
        unsigned char* data = cairo_image_surface_get_data(img);
        const int stride = cairo_image_surface_get_stride(img);
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                const uint8_t* s = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
                const unsigned a = s[3];
                // Cairo's ARGB32 holds premultiplied colour in one native 32-bit word, so each
                // channel is scaled by alpha: red 255 at alpha 128 is stored as 128.
                const uint32_t v = (a << 24) | ((s[0] * a / 255) << 16) | ((s[1] * a / 255) << 8) | (s[2] * a / 255);
                *reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride + x * 4) = v;
            }
        }
        // Needed after writing the pixels directly, before the surface is used as a source.
        cairo_surface_mark_dirty(img);
        cairo_save(page.cr());
        // A 360 x 100 picture gets scale 112 / 360 ≈ 0.31, so it is drawn about 112 x 31 and sits
        // 4 points in from the cell's left edge.
        cairo_translate(page.cr(), cx + (cell - p.width * scale) / 2, cy + (cell - p.height * scale) / 2);
        cairo_scale(page.cr(), scale, scale);
        cairo_set_source_surface(page.cr(), img, 0, 0);
        cairo_paint(page.cr());
        cairo_restore(page.cr());
        cairo_surface_destroy(img);
        page.setColor(Rgba{0, 0, 0, 1});
        std::string name = frames[i].first;
        // Strips only a trailing .png, so role1_00.png is labelled role1_00; a name that is just
        // .png stays as it is.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
            name.resize(name.size() - 4);
        page.centeredText(name, Face::ROUNDED, 10, cx + cell / 2.0, cy + cell + label / 2.0);
    }
    if (!writePng(page.pixels(), path)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s: %zu frames\n", path.c_str(), frames.size());
    return true;
}

} // namespace bundle
