#pragma once

#include <vector>

#include "engine/2d/text/FontAtlas.h"
#include "engine/base/Geometry.h"
#include "engine/renderer/FontDefinition.h"

namespace engine {

// The layout state of an atlas label: its current string, the letters placed from it and
// what placing needs. The label owns one and hands it to the formatter.
class LabelLayout
{
public:
    struct LetterInfo
    {
        FontLetterDefinition def;
        Point position; // top-left corner in the label, points
        Size contentSize;
        int atlasIndex = 0;
    };

    LabelLayout() = default;
    ~LabelLayout();

    LabelLayout(const LabelLayout&) = delete;
    LabelLayout& operator=(const LabelLayout&) = delete;

    // Takes the zero-terminated string (new[]); recounts the lines and, with an atlas, asks
    // its font for the kerning of the new string.
    void setCurrentString(unsigned short* newString);
    const unsigned short* getCurrentString() const { return currentUTF16String; }
    int getStringLength() const;

    // Records the letter at `index` as the next placed letter.
    void recordLetterInfo(const Point& point, const FontLetterDefinition& def, int index);
    // A line feed's place among the letters: recorded, never drawn.
    void recordPlaceholderInfo(int index);

    FontAtlas* fontAtlas = nullptr; // the label's
    unsigned short* currentUTF16String = nullptr;
    int currentLineCount = -1;
    int* horizontalKernings = nullptr; // one per letter of the current string, or none
    std::vector<LetterInfo> lettersInfo;
    int limitShowCount = 0; // letters recorded
    float commonLineHeight = 0.0f;
    unsigned int maxLineWidth = 0; // pixels; 0: no wrapping
    unsigned int labelWidth = 0;   // points; 0: free
    unsigned int labelHeight = 0;
    TextHAlignment hAlignment = TextHAlignment::LEFT;
    TextVAlignment vAlignment = TextVAlignment::TOP;
    float scaleX = 1.0f;
    bool lineBreakWithoutSpaces = false;
    Size contentSize; // written by the formatter
};

// The three layout steps of an atlas label: placing letters on their lines, wrapping at the
// maximum line width, and shifting lines for centred or right-aligned text.
class LabelTextFormatter
{
public:
    // Places the letters and sets the content size; false for an empty string.
    static bool createStringSprites(LabelLayout& layout);
    // Wraps the placed letters into lines and makes the result the current string.
    static bool multilineText(LabelLayout& layout);
    // Shifts each line for the horizontal alignment.
    static bool alignText(LabelLayout& layout);

private:
    LabelTextFormatter() = delete;
};

} // namespace engine
