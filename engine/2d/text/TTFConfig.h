/*
 * Holds the settings a TrueType label is drawn with; every constructor argument has a default, so
 * no arguments give a 12-point font with dynamic glyphs, no distance field and no outline.
 */
#pragma once

#include <string>

#include "engine/2d/text/Font.h"

namespace engine {

// What a TrueType label is drawn with.
struct TTFConfig
{
    std::string fontFilePath;
    int fontSize = 12;
    GlyphCollection glyphs = GlyphCollection::DYNAMIC;
    // Stored as given, not copied.
    const char* customGlyphs = nullptr;
    bool distanceFieldEnabled = false;
    int outlineSize = 0;

    TTFConfig(const char* filePath = "", int size = 12, GlyphCollection glyphCollection = GlyphCollection::DYNAMIC,
              const char* customGlyphCollection = nullptr, bool useDistanceField = false, int outline = 0)
        : fontFilePath(filePath)
        , fontSize(size)
        , glyphs(glyphCollection)
        , customGlyphs(customGlyphCollection)
        , distanceFieldEnabled(useDistanceField)
        , outlineSize(outline)
    {
    }
};

} // namespace engine
