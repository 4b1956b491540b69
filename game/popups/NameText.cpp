/*
 * Fits player names into the space a screen gives them. fitted trims a name to one line together
 * with the words around it. fittedIn and withName put a name into a "%s" slot, first keeping the
 * wrapped text within a height, else fitting the slot's own line. label scales a name's label down
 * no further than kSmallestSize, then trims it. Trimming always goes through FittedText::shortened
 * with a predicate that measures a candidate in the game's font.
 */
#include "game/popups/NameText.h"

#include <algorithm>

#include "engine/2d/text/Label.h"
#include "engine/base/FittedText.h"
#include "game/popups/PopupParts.h"
#include "game/state/PlayerNames.h"

namespace NameText {

namespace {

const char* const kFont = "ArialRoundedMTBold";

} // namespace

// An empty text is 0 wide without asking the font.
float widthOf(const std::string& text, float size)
{
    // Measured, not drawn: a long name is tried at several lengths.
    return text.empty() ? 0.0f : engine::Label::measureSystemFont(text, kFont, size).width;
}

std::string fitted(const std::string& alias, float size, float maxWidth, const std::string& before,
                   const std::string& after)
{
    // Each candidate is measured with the words around it, so the test is the width of the whole
    // line, not of the name alone.
    return engine::FittedText::shortened(PlayerNames::shown(alias), [&](const std::string& shown) {
        return widthOf(before + shown + after, size) <= maxWidth;
    });
}

std::string fittedIn(const std::string& text, const std::string& alias, float size, float maxWidth, float maxHeight)
{
    const std::string name = PlayerNames::shown(alias);
    const size_t at = text.find("%s");
    if (at == std::string::npos)
        return name;
    if (maxHeight > 0) {
        // The most whole characters that keep the whole text, wrapped, inside the height.
        const std::string kept = engine::FittedText::shortened(name, [&](const std::string& shown) {
            std::string whole = text;
            whole.replace(at, 2, shown);
            // A width with a height of 0 wraps the text at maxWidth and lets it grow, so the
            // measured height is that of the wrapped text.
            return engine::Label::measureSystemFont(whole, kFont, size, engine::Size(maxWidth, 0)).height <= maxHeight;
        });
        // kEllipsis alone means not even one character fits, so the line fit below is tried
        // instead.
        if (kept != kEllipsis)
            return kept;
    }
    // The line holding "%s" is cut out: in "Win!\nBy %s today" the slot is at 8, the line starts
    // after the newline at 4, and the words around the name are "By " and " today".
    const size_t before = text.rfind('\n', at);
    const size_t lineStart = before == std::string::npos ? 0 : before + 1;
    const size_t lineEnd = std::min(text.find('\n', at), text.size());
    return fitted(alias, size, maxWidth, text.substr(lineStart, at - lineStart), text.substr(at + 2, lineEnd - at - 2));
}

std::string withName(const std::string& text, const std::string& name, float size, float maxWidth, float maxHeight)
{
    const size_t at = text.find("%s");
    if (at == std::string::npos)
        return text;
    std::string result = text;
    result.replace(at, 2, fittedIn(text, name, size, maxWidth, maxHeight));
    return result;
}

engine::Label* label(const std::string& alias, float size, const engine::Color3B& colour, float maxWidth)
{
    const std::string name = PlayerNames::shown(alias);
    engine::Label* text = PopupParts::label(name, size, colour);
    if (!text)
        return nullptr;
    // The colour is the letters', drawn into the text: a tint over the whole label would turn
    // the emoji of a name into silhouettes.
    text->setColor(engine::Color3B::WHITE);
    text->setTextColor(engine::Color4B(colour.r, colour.g, colour.b, 255));
    const float wide = text->getContentSize().width;
    // A label of zero or negative width is returned as it is, so the division below never sees 0.
    if (wide <= maxWidth || wide <= 0)
        return text;
    // The scale never goes below kSmallestSize over size: at size 40 that is 0.5, so a 400-wide
    // name for a 150 space stays at 0.5, still 200 wide, and is trimmed to 300 unscaled, shown as
    // 150.
    const float smallest = std::min(kSmallestSize / size, 1.0f);
    const float scale = std::max(maxWidth / wide, smallest);
    text->setScale(scale);
    if (wide * scale > maxWidth)
        text->setString(fitted(alias, size, maxWidth / scale));
    return text;
}

float shownSize(const engine::Label* label)
{
    // A null label counts as size 0; only the x scale is used.
    return label ? label->getSystemFontSize() * label->getScaleX() : 0.0f;
}

} // namespace NameText
