/*
 * Packs named RGBA frames into one texture page and describes where each frame landed. Callers add
 * every frame, call pack, and only then read page and describe, since both use the positions and
 * page size that pack stores. pack places frames in left-to-right rows, tallest first, trying
 * widths from 256 to 4096. describe emits the frame rectangles as a property-list dictionary keyed
 * by frame name.
 */
#include "tools/bundle/SpriteSheet.h"

#include <algorithm>
#include <cstring>

namespace bundle {

namespace {

// Space between frames, so linear filtering never samples a neighbour.
constexpr int kPadding = 2;
// Widest page tried; pack gives up beyond it.
constexpr int kMaxPage = 4096;

std::string rectText(int x, int y, int w, int h)
{
    return "{{" + std::to_string(x) + "," + std::to_string(y) + "},{" + std::to_string(w) + "," + std::to_string(h) + "}}";
}

} // namespace

void SpriteSheet::add(std::string name, Pixels pixels)
{
    Frame frame;
    frame.name = std::move(name);
    frame.pixels = std::move(pixels);
    _frames.push_back(std::move(frame));
}

// Sorting by height, then name, makes placement independent of add order. Example at width 256
// with three 100×100 frames: x = 2 and 104 on the first row, the third moves to y = 104, giving a
// 256×206 page. With no frames the page is 256×4.
bool SpriteSheet::pack()
{
    std::vector<Frame*> order;
    for (Frame& f : _frames)
        order.push_back(&f);
    std::stable_sort(order.begin(), order.end(), [](const Frame* a, const Frame* b) {
        if (a->pixels.height != b->pixels.height)
            return a->pixels.height > b->pixels.height;
        return a->name < b->name;
    });

    for (int width = 256; width <= kMaxPage; width *= 2) {
        int x = kPadding, y = kPadding, shelf = 0;
        bool fits = true;
        for (Frame* f : order) {
            const int w = f->pixels.width, h = f->pixels.height;
            // A frame wider than the page minus both paddings can never fit at this width, so the
            // next, wider try starts.
            if (w + 2 * kPadding > width) {
                fits = false;
                break;
            }
            if (x + w + kPadding > width) {
                x = kPadding;
                y += shelf + kPadding;
                shelf = 0;
            }
            f->x = x;
            f->y = y;
            x += w + kPadding;
            shelf = std::max(shelf, h);
        }
        // Only as high as the frames reach: textures need not be a power of two high here (no
        // mipmaps, clamped), and every empty row would cost memory and upload time.
        const int height = y + shelf + kPadding;
        // Prefer a squarish page: widen until the height is no more than the width.
        if (fits && height <= width) {
            _pageWidth = width;
            _pageHeight = height;
            return true;
        }
    }
    // Reached only when even 4096 wide leaves the page taller than it is wide, or some frame is
    // too wide; the page size is then left unchanged.
    return false;
}

// The page starts fully transparent, and each frame is copied row by row into its rectangle. Each
// frame's rgba must hold width × height × 4 bytes.
Pixels SpriteSheet::page() const
{
    Pixels page;
    page.width = _pageWidth;
    page.height = _pageHeight;
    page.rgba.assign(static_cast<size_t>(_pageWidth) * _pageHeight * 4, 0);
    for (const Frame& f : _frames) {
        for (int row = 0; row < f.pixels.height; ++row) {
            std::memcpy(&page.rgba[(static_cast<size_t>(f.y + row) * _pageWidth + f.x) * 4],
                        &f.pixels.rgba[static_cast<size_t>(row) * f.pixels.width * 4],
                        static_cast<size_t>(f.pixels.width) * 4);
        }
    }
    return page;
}

// Frames are listed by name. Because set replaces a key, frames sharing a name collapse into one
// entry. Frames are never trimmed or rotated, so offset is zero and the source rectangle covers
// the whole frame, e.g. "{{0,0},{100,100}}".
Plist SpriteSheet::describe() const
{
    std::vector<const Frame*> byName;
    for (const Frame& f : _frames)
        byName.push_back(&f);
    std::sort(byName.begin(), byName.end(), [](const Frame* a, const Frame* b) { return a->name < b->name; });

    Plist frames = Plist::dict();
    for (const Frame* f : byName) {
        const int w = f->pixels.width, h = f->pixels.height;
        frames.set(f->name, Plist::dict()
                                .set("frame", rectText(f->x, f->y, w, h))
                                .set("offset", "{0,0}")
                                .set("rotated", Plist::boolean(false))
                                .set("sourceColorRect", rectText(0, 0, w, h))
                                .set("sourceSize", "{" + std::to_string(w) + "," + std::to_string(h) + "}"));
    }
    Plist metadata = Plist::dict()
                         .set("format", Plist::integer(2))
                         .set("realTextureFileName", _textureFileName)
                         .set("size", "{" + std::to_string(_pageWidth) + "," + std::to_string(_pageHeight) + "}")
                         .set("textureFileName", _textureFileName);
    return Plist::dict().set("frames", std::move(frames)).set("metadata", std::move(metadata));
}

} // namespace bundle
