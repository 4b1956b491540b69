/*
 * Implements the default label maker on top of the engine's Label. Each query or setter first
 * casts the node to Label and, when the cast fails, does nothing or answers empty or zero, so
 * other title nodes pass through untouched. A file-level pointer holds the installed maker. It
 * starts at a default instance that lives for the whole program, and set restores that default
 * when given null.
 */
#include "engine/widgets/LabelMaker.h"

#include <algorithm>
#include <limits>

#include "engine/2d/text/Label.h"

namespace engine::extension {

namespace {

LabelMaker s_defaultMaker;
LabelMaker* s_maker = &s_defaultMaker;

Label* asLabel(Node* node)
{
    return dynamic_cast<Label*>(node);
}

// Whole points within the label's range: a box narrower than its insets asks for less than
// nothing, and a float outside the range has no defined conversion.
unsigned int points(float value)
{
    // Written as a negated comparison so that NaN, zero and negatives all give 0; e.g. a width of
    // -4 (a box narrower than its insets) asks for a 0-point side.
    if (!(value > 0.0f))
        return 0;
    // Half the unsigned maximum is the cap because the full maximum rounds upward as a float, past
    // the largest value the conversion can hold.
    constexpr float kMost = static_cast<float>(std::numeric_limits<unsigned int>::max() / 2);
    return static_cast<unsigned int>(std::min(value, kMost));
}

} // namespace

Node* LabelMaker::createWithSystemFont(const std::string& text, const std::string& fontName, float fontSize)
{
    return Label::createWithSystemFont(text, fontName, fontSize);
}

Node* LabelMaker::createWithBMFont(const std::string& fntFile, const std::string& text)
{
    return Label::createWithBMFont(fntFile, text, TextHAlignment::LEFT, 0, Point::ZERO);
}

std::string LabelMaker::getSystemFontName(Node* label)
{
    Label* l = asLabel(label);
    return l ? l->getSystemFontName() : std::string();
}

float LabelMaker::getSystemFontSize(Node* label)
{
    Label* l = asLabel(label);
    return l ? l->getSystemFontSize() : 0.0f;
}

void LabelMaker::setSystemFontName(Node* label, const std::string& fontName)
{
    if (Label* l = asLabel(label))
        l->setSystemFontName(fontName);
}

void LabelMaker::setSystemFontSize(Node* label, float fontSize)
{
    if (Label* l = asLabel(label))
        l->setSystemFontSize(fontSize);
}

std::string LabelMaker::getBMFontFilePath(Node* label)
{
    Label* l = asLabel(label);
    return l ? l->getBMFontFilePath() : std::string();
}

void LabelMaker::setTextColor(Node* label, const Color3B& colour)
{
    if (!label)
        return;
    if (Label* l = asLabel(label)) {
        // A tint would darken the pictures with the letters: the label stays untinted.
        l->setColor(Color3B::WHITE);
        // Color3B has no alpha, so the letters are drawn fully opaque in the given colour.
        l->setTextColor(Color4B(colour.r, colour.g, colour.b, 255));
        return;
    }
    label->setColor(colour);
}

void LabelMaker::setDimensions(Node* label, float width, float height)
{
    if (Label* l = asLabel(label))
        l->setDimensions(points(width), points(height));
}

LabelMaker* LabelMaker::get()
{
    return s_maker;
}

void LabelMaker::set(LabelMaker* maker)
{
    // Null reinstalls the default, which is why get never returns null.
    s_maker = maker ? maker : &s_defaultMaker;
}

} // namespace engine::extension
