#include "engine/platform/MessageBoxPicture.h"

#include <algorithm>
#include <string>

#include "engine/platform/SystemFontRenderer.h"

namespace engine {

namespace {

constexpr int kPadding = 20;
constexpr int kTitleSize = 20;
constexpr int kMessageSize = 16;
constexpr int kButtonTextSize = 16;
constexpr int kGap = 12;
// The tallest box drawn: words beyond it are not drawn (no message of the game comes near it).
constexpr int kTallest = 2048;

const Color3B kBackground(244, 244, 244);
const Color3B kInk(24, 24, 24);
const Color3B kButtonFill(226, 226, 226);
const Color3B kButtonEdge(110, 110, 110);

// Text drawn by the game's own text renderer: premultiplied RGBA of the size given back.
struct Text
{
    int width = 0;
    int height = 0;
    Data pixels;
};

Text drawText(const std::string& text, const char* font, int size, int wrapWidth)
{
    Text out;
    if (text.empty())
        return out;
    FontDefinition definition;
    definition._fontName = font;
    definition._fontSize = size;
    definition._alignment = TextHAlignment::LEFT;
    definition._vertAlignment = TextVAlignment::TOP;
    definition._dimensions = Size(static_cast<float>(wrapWidth), 0);
    definition._fontFillColor = kInk;
    // Top and left (see Device::getTextureDataForText).
    out.pixels = SystemFontRenderer::getInstance()->render(text.c_str(), definition, 0x11, kTallest * 2, out.width,
                                                            out.height);
    if (out.pixels.isNull())
        out.width = out.height = 0;
    return out;
}

void fill(MessageBoxPicture& p, int x, int y, int w, int h, const Color3B& c)
{
    for (int row = std::max(0, y); row < std::min(p.height, y + h); ++row)
        for (int col = std::max(0, x); col < std::min(p.width, x + w); ++col) {
            uint8_t* px = &p.rgba[(static_cast<size_t>(row) * p.width + col) * 4];
            px[0] = c.r;
            px[1] = c.g;
            px[2] = c.b;
            px[3] = 255;
        }
}

// Premultiplied text over the opaque box.
void blend(MessageBoxPicture& p, const Text& t, int x, int y)
{
    const uint8_t* src = t.pixels.getBytes();
    if (!src)
        return;
    for (int row = 0; row < t.height; ++row) {
        const int py = y + row;
        if (py < 0 || py >= p.height)
            continue;
        for (int col = 0; col < t.width; ++col) {
            const int px = x + col;
            if (px < 0 || px >= p.width)
                continue;
            const uint8_t* s = &src[(static_cast<size_t>(row) * t.width + col) * 4];
            uint8_t* d = &p.rgba[(static_cast<size_t>(py) * p.width + px) * 4];
            const int keep = 255 - s[3];
            for (int k = 0; k < 3; ++k)
                d[k] = static_cast<uint8_t>(std::min(255, s[k] + (d[k] * keep + 127) / 255));
        }
    }
}

} // namespace

MessageBoxPicture MessageBoxPicture::draw(const AlertRecord& alert, int room)
{
    MessageBoxPicture p;
    p.width = room > 0 ? std::min(kWidest, std::max(kNarrowest, room)) : kWidest;
    const int textWidth = p.width - 2 * kPadding;
    const Text title = drawText(alert.title, SystemFontRenderer::ROUNDED_BOLD_ALIAS, kTitleSize, textWidth);
    const Text message = drawText(alert.message, SystemFontRenderer::SYSTEM_FAMILY, kMessageSize, textWidth);
    // The button's words on one line when they fit; wrapped when they do not.
    Text button = drawText(alert.button, SystemFontRenderer::ROUNDED_BOLD_ALIAS, kButtonTextSize, 0);
    if (button.width > textWidth - 24)
        button = drawText(alert.button, SystemFontRenderer::ROUNDED_BOLD_ALIAS, kButtonTextSize, textWidth - 24);

    p.buttonWidth = std::min(textWidth, std::max(96, button.width + 32));
    p.buttonHeight = std::max(36, button.height + 14);
    int y = kPadding;
    const int titleY = y;
    if (title.height)
        y += title.height + kGap;
    const int messageY = y;
    if (message.height)
        y += message.height + kGap;
    y += 4;
    p.buttonX = p.width - kPadding - p.buttonWidth;
    p.buttonY = y;
    p.height = std::min(kTallest, y + p.buttonHeight + kPadding);
    p.rgba.assign(static_cast<size_t>(p.width) * p.height * 4, 0);

    fill(p, 0, 0, p.width, p.height, kBackground);
    blend(p, title, kPadding, titleY);
    blend(p, message, kPadding, messageY);
    fill(p, p.buttonX, p.buttonY, p.buttonWidth, p.buttonHeight, kButtonEdge);
    fill(p, p.buttonX + 1, p.buttonY + 1, p.buttonWidth - 2, p.buttonHeight - 2, kButtonFill);
    blend(p, button, p.buttonX + (p.buttonWidth - button.width) / 2, p.buttonY + (p.buttonHeight - button.height) / 2);
    return p;
}

} // namespace engine
