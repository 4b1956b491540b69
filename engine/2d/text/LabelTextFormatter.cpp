/*
 * Turns a label's UTF-16 string into placed letters through a shared LabelLayout, which owns the
 * current string and its kerning array. createStringSprites gives each character a lettersInfo
 * entry with a position in points and sets the content size. multilineText reads those positions,
 * builds a copy of the string with line breaks where a letter would pass maxLineWidth, and
 * installs it with setCurrentString. alignText shifts each recorded line right or to the centre
 * within the content width.
 */
#include "engine/2d/text/LabelTextFormatter.h"

#include <algorithm>

#include "engine/2d/text/Font.h"
#include "engine/2d/text/TextUtils.h"
#include "engine/base/EngineContext.h"
#include "engine/base/Log.h"

namespace engine {

namespace {

float contentScale()
{
    EngineContext* context = EngineContext::get();
    // Without an engine context the layout runs at scale 1, so pixels and points are equal.
    return context ? context->getContentScaleFactor() : 1.0f;
}

void append(std::vector<unsigned short>& to, const std::vector<unsigned short>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

} // namespace

// ---- layout state ----

LabelLayout::~LabelLayout()
{
    delete[] currentUTF16String;
    delete[] horizontalKernings;
}

int LabelLayout::getStringLength() const
{
    return utf16Length(currentUTF16String);
}

// Takes ownership of newString and frees the old buffer unless it is the same pointer, so passing
// the current string back only recomputes the counts.
void LabelLayout::setCurrentString(unsigned short* newString)
{
    if (newString != currentUTF16String) {
        delete[] currentUTF16String;
        currentUTF16String = newString;
    }
    const int length = utf16Length(currentUTF16String);
    currentLineCount = 0;
    if (length > 0) {
        currentLineCount = 1;
        // A newline in the last position adds no line: "ab\ncd" counts 2 lines, "ab\n" counts 1.
        for (int i = 0; i < length - 1; ++i) {
            if (currentUTF16String[i] == '\n')
                ++currentLineCount;
        }
    }
    // Kerning is indexed by character positions of the current string, so it is rebuilt for each
    // string; with no atlas or an empty string it stays null.
    delete[] horizontalKernings;
    horizontalKernings = nullptr;
    if (fontAtlas && length > 0) {
        int count = 0;
        horizontalKernings = fontAtlas->getFont()->getHorizontalKerningForTextUTF16(currentUTF16String, count);
    }
}

void LabelLayout::recordLetterInfo(const Point& point, const FontLetterDefinition& def, int index)
{
    if (index < 0)
        return;
    if (static_cast<size_t>(index) >= lettersInfo.size())
        lettersInfo.resize(static_cast<size_t>(index) + 1);
    LetterInfo& info = lettersInfo[static_cast<size_t>(index)];
    info.def = def;
    info.position = point;
    info.contentSize = Size(def.width, def.height);
    info.atlasIndex = 0;
    // With indices written in order from 0, limitShowCount equals the number of leading entries
    // that belong to the current layout.
    ++limitShowCount;
}

void LabelLayout::recordPlaceholderInfo(int index)
{
    if (index < 0)
        return;
    if (static_cast<size_t>(index) >= lettersInfo.size())
        lettersInfo.resize(static_cast<size_t>(index) + 1);
    // Only the validity flag is set; an earlier entry's position and size at this index remain,
    // and multilineText skips such entries.
    lettersInfo[static_cast<size_t>(index)].def.validDefinition = false;
    ++limitShowCount;
}

// ---- placing ----

bool LabelTextFormatter::createStringSprites(LabelLayout& layout)
{
    layout.limitShowCount = 0;
    const int length = layout.getStringLength();
    if (length == 0 || !layout.fontAtlas)
        return false;
    const unsigned short* text = layout.currentUTF16String;
    const float scale = contentScale();
    const float lineHeight = layout.commonLineHeight;

    // Heights here are in pixels; positions are divided by scale into points when recorded.
    unsigned int totalHeight = static_cast<unsigned int>(lineHeight * static_cast<float>(layout.currentLineCount));
    float labelHeightPixels = 0.0f;
    float nextY;
    if (layout.labelHeight > 0) {
        labelHeightPixels = static_cast<float>(layout.labelHeight) * scale;
        // A label too short for all lines keeps only whole lines: line height 20 with 3 lines (60)
        // in a 50-pixel label keeps 2 lines, 40 pixels.
        if (static_cast<float>(totalHeight) > labelHeightPixels && lineHeight > 0.0f) {
            const int fitting = static_cast<int>(labelHeightPixels / lineHeight);
            totalHeight = static_cast<unsigned int>(lineHeight * static_cast<float>(fitting));
        }
        // nextY starts at the top of the first line: with the numbers above, TOP starts at 50,
        // CENTER at (50 + 40) / 2 = 45, and BOTTOM at 40.
        switch (layout.vAlignment) {
        case TextVAlignment::TOP:
            nextY = labelHeightPixels;
            break;
        case TextVAlignment::CENTER:
            nextY = (labelHeightPixels + static_cast<float>(totalHeight)) / 2.0f;
            break;
        case TextVAlignment::BOTTOM:
        default:
            nextY = static_cast<float>(totalHeight);
            break;
        }
    } else {
        nextY = static_cast<float>(totalHeight);
    }

    float nextX = 0.0f;
    float longestLine = 0.0f;
    bool haveLast = false;
    int lastAdvance = 0;
    float lastWidth = 0.0f;
    for (int i = 0; i < length; ++i) {
        const unsigned short c = text[i];
        FontLetterDefinition def;
        // A character the atlas lacks still gets an entry, with offsets and advance of -1, so
        // indices stay in step with the string.
        if (!layout.fontAtlas->getLetterDefinitionForChar(c, def)) {
            def = FontLetterDefinition();
            def.letteCharUTF16 = c;
            def.offsetX = -1.0f;
            def.offsetY = -1.0f;
            def.xAdvance = -1;
        }
        if (c == '\n') {
            layout.recordPlaceholderInfo(i);
            nextY -= lineHeight;
            // Breaking here leaves every later character unrecorded, so limitShowCount ends at
            // this newline and the other passes ignore the rest.
            if (nextY < lineHeight)
                break; // no room for another line
            nextX = 0.0f;
            continue;
        }
        // Kerning moves this letter and also the pen advance, so it shifts every later letter on
        // the line.
        const int kerning = layout.horizontalKernings ? layout.horizontalKernings[i] : 0;
        const Point position((nextX + def.offsetX + static_cast<float>(kerning)) / scale,
                             (nextY - def.offsetY) / scale);
        layout.recordLetterInfo(position, def, i);
        if (def.validDefinition) {
            nextX += static_cast<float>(def.xAdvance + kerning);
            longestLine = std::max(longestLine, nextX);
            haveLast = true;
            lastAdvance = def.xAdvance;
            // The last valid letter of the whole text, not of the longest line, decides the
            // right-edge correction below.
            lastWidth = def.width * scale;
        } else {
            log("WARNING: can't find letter definition in font file for letter: %c", static_cast<char>(c));
        }
    }

    // A last letter drawn wider than it advances widens the label to its right edge.
    float width = longestLine;
    // Example at scale 1: a longest line of 100 ending in a letter that advances 10 but is 14 wide
    // gives a width of 104.
    if (haveLast && static_cast<float>(lastAdvance) < lastWidth)
        width = longestLine - static_cast<float>(lastAdvance) + lastWidth;
    const float height = layout.labelHeight > 0 ? labelHeightPixels : static_cast<float>(totalHeight);
    layout.contentSize = Size(width / scale, height / scale);
    return true;
}

// ---- wrapping ----

bool LabelTextFormatter::multilineText(LabelLayout& layout)
{
    // Positions come from createStringSprites on this same string; only the first limitShowCount
    // characters are considered.
    const int limit = layout.limitShowCount;
    const unsigned short* text = layout.currentUTF16String;
    if (!text)
        return true;
    const float scaleX = layout.scaleX;
    const float lineWidth = static_cast<float>(layout.maxLineWidth);

    std::vector<unsigned short> result;
    std::vector<unsigned short> lastWord;
    bool wordStarted = false;
    bool lineStarted = false;
    float startOfWord = -1.0f;
    float startOfLine = -1.0f;
    // skip counts characters passed over for lacking a valid definition, so j + skip indexes the
    // text while j counts the kept characters.
    int skip = 0;
    // A character wider than the whole line stays on a line of its own: breaking before it
    // again would never end.
    auto lineIsEmpty = [&]() { return lastWord.empty() && (result.empty() || result.back() == '\n'); };

    auto endLine = [&]() {
        trimUTF16Vector(lastWord);
        lastWord.push_back('\n');
        append(result, lastWord);
        lastWord.clear();
        wordStarted = false;
        lineStarted = false;
        startOfWord = -1.0f;
        startOfLine = -1.0f;
    };

    for (int j = 0; j + skip < limit; ++j) {
        int t = j + skip;
        // Newlines and characters without a glyph are dropped from the result; a newline still
        // ends the current line there.
        while (t < limit && !layout.lettersInfo[static_cast<size_t>(t)].def.validDefinition) {
            if (text[t] == '\n')
                endLine();
            ++skip;
            t = j + skip;
        }
        if (t >= limit)
            break;

        const unsigned short c = text[t];
        const LabelLayout::LetterInfo& info = layout.lettersInfo[static_cast<size_t>(t)];
        if (!wordStarted) {
            startOfWord = info.position.x * scaleX;
            wordStarted = true;
        }
        if (!lineStarted) {
            startOfLine = startOfWord;
            lineStarted = true;
        }

        // A space ends the word and goes into the result with it; a non-CJK character after a CJK
        // one also ends the word but starts the next, and neither is measured against the line
        // width.
        if (isUnicodeSpace(c) || (!lastWord.empty() && isCJKUnicode(lastWord.back()) && !isCJKUnicode(c))) {
            if (isUnicodeSpace(c))
                lastWord.push_back(c);
            append(result, lastWord);
            lastWord.clear();
            wordStarted = false;
            startOfWord = -1.0f;
            if (!isUnicodeSpace(c))
                lastWord.push_back(c);
            continue;
        }

        const float right = (info.position.x + info.contentSize.width) * scaleX;
        // Example: maxLineWidth 100 with a line starting at x 0; a letter at x 90 that is 12 wide
        // reaches 102 and does not fit.
        if (lineWidth >= right - startOfLine || lineIsEmpty()) {
            lastWord.push_back(c);
            wordStarted = true;
            lineStarted = true;
            continue;
        }
        if (layout.lineBreakWithoutSpaces || isCJKUnicode(c)) {
            endLine();
            // j is incremented again by the loop, so the same t is read once more and measured
            // from the new line's start.
            --j; // the same character again, on the new line
            continue;
        }
        // The unfinished word stays in lastWord behind a newline, so it opens the next line; a
        // result of only spaces is emptied and gets no newline.
        lastWord.push_back(c);
        if (findLastNotChar(result, ' ') != -1)
            trimUTF16Vector(result);
        else
            result.clear();
        if (!result.empty())
            result.push_back('\n');
        // startOfWord is kept, so the next letter measures the new line from the start of the
        // carried word.
        lineStarted = false;
        startOfLine = -1.0f;
        wordStarted = true;
    }
    append(result, lastWord);

    // This zero-terminated copy is owned by the layout from here on; lettersInfo still describes
    // the old string.
    auto* wrapped = new unsigned short[result.size() + 1];
    std::copy(result.begin(), result.end(), wrapped);
    wrapped[result.size()] = 0;
    layout.setCurrentString(wrapped);
    return true;
}

// ---- alignment ----

bool LabelTextFormatter::alignText(LabelLayout& layout)
{
    // Content is at least the label's width, so alignment spans the whole label even when the text
    // is narrower.
    if (static_cast<float>(layout.labelWidth) > layout.contentSize.width)
        layout.contentSize.width = static_cast<float>(layout.labelWidth);
    const unsigned short* text = layout.currentUTF16String;
    const int length = layout.getStringLength();
    if (!text)
        return true;

    int lettersBefore = 0;
    int lineNumber = 0;
    int lineLength = 0;
    // ctr runs one past the end so the last line is closed as if a terminator followed it.
    for (int ctr = 0; ctr <= length; ++ctr) {
        const unsigned short c = ctr < length ? text[ctr] : 0;
        if (c != '\n' && c != 0) {
            ++lineLength;
            continue;
        }
        if (lineLength == 0) {
            ++lineNumber;
            continue;
        }
        // Each earlier line's newline holds its own lettersInfo entry, so lineNumber is added: in
        // "ab\ncd" the second line spans indices 3 to 4.
        const int first = lettersBefore + lineNumber;
        const int last = first + lineLength - 1;
        // Only recorded letters have places: lines cut by the label's height are not shifted.
        if (last >= layout.limitShowCount)
            break;
        const LabelLayout::LetterInfo& lastLetter = layout.lettersInfo[static_cast<size_t>(last)];
        if (lastLetter.def.validDefinition) {
            // A line's width runs from x = 0 to its last letter's right edge; a line ending in a
            // letter without a glyph is not moved.
            const float lineWidth = lastLetter.position.x + lastLetter.contentSize.width;
            float shift = 0.0f;
            // With a content width of 100 and a line ending at 60, RIGHT shifts it by 40, CENTER
            // by 20, and LEFT leaves it where it is.
            switch (layout.hAlignment) {
            case TextHAlignment::RIGHT:
                shift = layout.contentSize.width - lineWidth;
                break;
            case TextHAlignment::CENTER:
                shift = layout.contentSize.width / 2.0f - lineWidth / 2.0f;
                break;
            default:
                break;
            }
            if (shift != 0.0f) {
                for (int k = first; k <= last; ++k)
                    layout.lettersInfo[static_cast<size_t>(k)].position.x += shift;
            }
        }
        lettersBefore += lineLength;
        ++lineNumber;
        lineLength = 0;
    }
    return true;
}

} // namespace engine
