/*
 * Lays out an alert and rasterises it into an opaque RGBA buffer. draw caps the width by the room
 * and kWidest. It measures the button's words first, because the button's height takes part of the
 * box's height. The title is then fitted into a third of what remains and the message into
 * whatever the title leaves, each shortened by FittedText against the system font renderer's
 * measure. Rows are stacked top-down, the buffer is sized from the final height, and the
 * background, blended text and button are drawn in that order. roomIn turns a window side into the
 * room that draw receives.
 */
#include "engine/platform/MessageBoxPicture.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/FittedText.h"
#include "engine/base/Graphemes.h"

#include "engine/platform/SystemFontRenderer.h"
#include "unicode/BlankText.h"

namespace engine {

namespace {

constexpr int kPadding = 20;
constexpr int kTitleSize = 20;
constexpr int kMessageSize = 16;
constexpr int kButtonTextSize = 16;
constexpr int kGap = 12;
constexpr int kTallest = MessageBoxPicture::kTallest;
// A box's words are never drawn taller than this (see fitted).
constexpr int kTallestText = kTallest * 2;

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

FontDefinition textDefinition(const char* font, int size, int wrapWidth)
{
    FontDefinition definition;
    definition._fontName = font;
    definition._fontSize = size;
    definition._alignment = TextHAlignment::LEFT;
    definition._vertAlignment = TextVAlignment::TOP;
    definition._dimensions = Size(static_cast<float>(wrapWidth), 0);
    definition._fontFillColor = kInk;
    return definition;
}

Text drawText(const std::string& text, const char* font, int size, int wrapWidth)
{
    Text out;
    if (text.empty())
        return out;
    // Top and left (see Device::getTextureDataForText).
    out.pixels = SystemFontRenderer::getInstance()->render(text.c_str(), textDefinition(font, size, wrapWidth), 0x11,
                                                            kTallestText, out.width, out.height);
    // A failed render becomes a 0x0 text, which the layout treats as absent and blend skips.
    if (out.pixels.isNull())
        out.width = out.height = 0;
    return out;
}

bool fitsIn(const std::string& text, const FontDefinition& definition, int maxHeight)
{
    int width = 0, height = 0;
    // A failed measure or a zero height counts as not fitting.
    return SystemFontRenderer::getInstance()->measure(text.c_str(), definition, width, height) && height > 0 &&
           height <= maxHeight && width <= kTallestText;
}

// `text` as drawn in at most `maxHeight` pixels, by the rule every fitted text follows
// (FittedText), except that at least its first character is kept: a box never loses its whole
// message.
std::string fitted(const std::string& text, const char* font, int size, int wrapWidth, int maxHeight)
{
    if (text.empty())
        return text;
    const FontDefinition definition = textDefinition(font, size, wrapWidth);
    const std::string shown =
        FittedText::shortened(text, [&](const std::string& candidate) { return fitsIn(candidate, definition, maxHeight); });
    // If only the ellipsis fit, the text is rebuilt from its first grapheme even though that may
    // be taller than maxHeight.
    if (shown != FittedText::kEllipsis)
        return shown;
    std::string first = text.substr(0, Graphemes::ends(text).front());
    // A blank first character is dropped, leaving the ellipsis alone.
    if (unicodetext::isBlank(first))
        first.clear();
    return first + FittedText::kEllipsis;
}

void fill(MessageBoxPicture& p, int x, int y, int w, int h, const Color3B& c)
{
    // Only the part of the rectangle inside the picture is written, and a width or height of 0 or
    // less writes nothing.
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
            // Each colour channel becomes src + dest*(255-alpha)/255, rounded. For alpha 128, src
            // 100 and dest 244: (244*127+127)/255 = 122, so the result is 222. The destination
            // alpha stays 255.
            const int keep = 255 - s[3];
            for (int k = 0; k < 3; ++k)
                d[k] = static_cast<uint8_t>(std::min(255, s[k] + (d[k] * keep + 127) / 255));
        }
    }
}

} // namespace

int MessageBoxPicture::roomIn(int windowSide)
{
    if (windowSide <= 0)
        return 0;
    // For a side of 600 the room is 568. For 220 it is 200, because 188 is below kNarrowest. For
    // 150 it is 150, the whole window.
    if (windowSide - 2 * kWindowMargin >= kNarrowest)
        return windowSide - 2 * kWindowMargin;
    return std::min(windowSide, kNarrowest);
}

MessageBoxPicture MessageBoxPicture::draw(const AlertRecord& alert, int roomWidth, int roomHeight)
{
    MessageBoxPicture p;
    p.width = roomWidth > 0 ? std::min(kWidest, roomWidth) : kWidest;
    const int tallest = roomHeight > 0 ? std::min(kTallest, roomHeight) : kTallest;
    // A narrow box keeps less padding, so its words keep most of it.
    const int padding = std::max(1, std::min(kPadding, p.width / 10));
    const int textWidth = std::max(1, p.width - 2 * padding);
    // The button's words on one line when they fit; wrapped when they do not.
    Text button = drawText(alert.button, SystemFontRenderer::ROUNDED_BOLD_ALIAS, kButtonTextSize, 0);
    // Words wider than the text width less 24 are drawn again, wrapped at that width. With a text
    // width of 480, that wrap width is 456.
    if (button.width > textWidth - 24)
        button = drawText(alert.button, SystemFontRenderer::ROUNDED_BOLD_ALIAS, kButtonTextSize,
                          std::max(1, textWidth - 24));
    // The button is at least 96 wide (its words plus 32) but no wider than the text, and at least
    // 36 tall.
    p.buttonWidth = std::min(textWidth, std::max(96, button.width + 32));
    p.buttonHeight = std::max(36, button.height + 14);

    // The words share what the box's height leaves: the title a third at most, the message the rest.
    const int wordsRoom = tallest - 2 * padding - p.buttonHeight - 4 - 2 * kGap;
    const std::string titleWords =
        fitted(alert.title, SystemFontRenderer::ROUNDED_BOLD_ALIAS, kTitleSize, textWidth, std::max(1, wordsRoom / 3));
    const Text title = drawText(titleWords, SystemFontRenderer::ROUNDED_BOLD_ALIAS, kTitleSize, textWidth);
    p.message = fitted(alert.message, SystemFontRenderer::SYSTEM_FAMILY, kMessageSize, textWidth,
                       std::max(1, wordsRoom - title.height));
    const Text message = drawText(p.message, SystemFontRenderer::SYSTEM_FAMILY, kMessageSize, textWidth);

    int y = padding;
    const int titleY = y;
    // An empty title or message takes no height and no gap.
    if (title.height)
        y += title.height + kGap;
    const int messageY = y;
    if (message.height)
        y += message.height + kGap;
    // These 4 pixels before the button are the same 4 subtracted in wordsRoom.
    y += 4;
    p.buttonX = p.width - padding - p.buttonWidth;
    p.buttonY = y;
    // The box's height follows its content, so it can be shorter than tallest.
    p.height = y + p.buttonHeight + padding;
    // The zeroed buffer is wholly overwritten by the background fill next.
    p.rgba.assign(static_cast<size_t>(p.width) * p.height * 4, 0);

    fill(p, 0, 0, p.width, p.height, kBackground);
    blend(p, title, padding, titleY);
    blend(p, message, padding, messageY);
    fill(p, p.buttonX, p.buttonY, p.buttonWidth, p.buttonHeight, kButtonEdge);
    // The fill is inset by one pixel, which leaves a one-pixel edge of kButtonEdge around it.
    fill(p, p.buttonX + 1, p.buttonY + 1, p.buttonWidth - 2, p.buttonHeight - 2, kButtonFill);
    // The words are centred on the button. Words wider than the button get a negative offset, and
    // blend clips them.
    blend(p, button, p.buttonX + (p.buttonWidth - button.width) / 2, p.buttonY + (p.buttonHeight - button.height) / 2);
    return p;
}

} // namespace engine
