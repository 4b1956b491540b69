#pragma once

#include <string>

#include "engine/2d/text/Font.h"
#include "engine/2d/text/TTFConfig.h"
#include "engine/base/Geometry.h"

namespace engine {

class FontAtlas;
class Texture2D;

// Shares font atlases between labels under keys made from the font's name and settings. The
// cache holds no reference of its own: an atlas's reference count is the number of labels
// using it, and its entry goes when the last one releases it.
class FontAtlasCache
{
public:
    // Each returns the cached atlas with one more reference, or a new atlas stored under its
    // key; null when the font or the atlas cannot be made.
    static FontAtlas* getFontAtlasTTF(const TTFConfig& config);
    static FontAtlas* getFontAtlasFNT(const std::string& fontFileName, const Point& imageOffset = Point::ZERO);
    static FontAtlas* getFontAtlasCharMap(const std::string& plistFile);
    static FontAtlas* getFontAtlasCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    static FontAtlas* getFontAtlasCharMap(const std::string& charMapFile, int itemWidth, int itemHeight,
                                          int startCharMap);

    // Gives back one reference; the last one also removes the entry. False for null or an
    // atlas the cache does not hold.
    static bool releaseFontAtlas(FontAtlas* atlas);

    static std::string generateFontName(const std::string& fontFileName, int size, GlyphCollection theGlyphs,
                                        bool useDistanceField);

    // Atlases currently shared.
    static size_t getCachedCount();

private:
    FontAtlasCache() = delete;
};

} // namespace engine
