/*
 * Caches font atlases process-wide under keys built from the font file and its settings. Each
 * getter builds its key and returns the cached atlas with one more reference, or creates the font,
 * its atlas, and stores that atlas. Every returned atlas therefore carries one reference for the
 * caller, to be returned through releaseFontAtlas, which drops the map entry when the last
 * reference goes.
 */
#include "engine/2d/text/FontAtlasCache.h"

#include <unordered_map>

#include "engine/2d/text/FontAtlas.h"
#include "engine/2d/text/FontCharMap.h"
#include "engine/2d/text/FontFNT.h"
#include "engine/2d/text/FontFreeType.h"
#include "engine/base/EngineContext.h"
#include "engine/base/StringUtils.h"
#include "engine/renderer/Texture2D.h"

namespace engine {

namespace {

std::unordered_map<std::string, FontAtlas*>& atlasMap()
{
    // A function-local static, created on first use and shared by every getter.
    static std::unordered_map<std::string, FontAtlas*> map;
    return map;
}

float contentScale()
{
    EngineContext* context = EngineContext::get();
    return context ? context->getContentScaleFactor() : 1.0f;
}

// The cached atlas with one more reference, or null.
FontAtlas* lookUp(const std::string& key)
{
    auto it = atlasMap().find(key);
    if (it == atlasMap().end())
        return nullptr;
    // This reference belongs to the caller and is balanced by releaseFontAtlas.
    it->second->retain();
    return it->second;
}

FontAtlas* store(const std::string& key, FontAtlas* atlas)
{
    // A failed creation stores nothing, so the next request tries again.
    if (atlas)
        atlasMap()[key] = atlas;
    return atlas;
}

// A new atlas from an autoreleased font.
FontAtlas* atlasOf(Font* font)
{
    return font ? font->createFontAtlas() : nullptr;
}

} // namespace

std::string FontAtlasCache::generateFontName(const std::string& fontFileName, int size, GlyphCollection theGlyphs,
                                             bool useDistanceField)
{
    // "a.ttf" at size 24, DYNAMIC, no distance field, gives "a.ttf_DYNAMIC_24"; with the distance
    // field it is "a.ttf_DYNAMIC_df24".
    std::string name = fontFileName;
    switch (theGlyphs) {
    case GlyphCollection::DYNAMIC:
        name += "_DYNAMIC_";
        break;
    case GlyphCollection::NEHE:
        name += "_NEHE_";
        break;
    case GlyphCollection::ASCII:
        name += "_ASCII_";
        break;
    case GlyphCollection::CUSTOM:
        name += "_CUSTOM_";
        break;
    }
    if (useDistanceField)
        name += "df";
    return name + std::to_string(size);
}

FontAtlas* FontAtlasCache::getFontAtlasTTF(const TTFConfig& config)
{
    // A distance field is used only when there is no outline.
    const bool useDistanceField = config.distanceFieldEnabled && config.outlineSize <= 0;
    const float scale = contentScale();
    // Distance-field atlases use a fixed size: at scale 2 this is 25, rendered at 25 x 2 = 50
    // pixels, so every requested size of a file shares one atlas.
    const int fontSize = useDistanceField ? static_cast<int>(50 / scale) : config.fontSize;
    // Appending the outline size gives each outline width its own atlas.
    const std::string key = generateFontName(config.fontFilePath, fontSize, GlyphCollection::DYNAMIC, useDistanceField)
                            + "_outline_" + std::to_string(config.outlineSize);
    if (FontAtlas* atlas = lookUp(key))
        return atlas;

    FontFreeType* font =
        FontFreeType::create(config.fontFilePath, static_cast<int>(fontSize * scale), config.glyphs,
                             config.customGlyphs, useDistanceField, static_cast<int>(config.outlineSize * scale));
    if (!font)
        return nullptr;
    // The atlas takes over the font's creation reference.
    return store(key, font->createFontAtlas());
}

FontAtlas* FontAtlasCache::getFontAtlasFNT(const std::string& fontFileName, const Point& imageOffset)
{
    // The key holds only the file name, so a later request with another image offset gets the
    // atlas made first.
    const std::string key = generateFontName(fontFileName, 0, GlyphCollection::CUSTOM, false);
    if (FontAtlas* atlas = lookUp(key))
        return atlas;
    return store(key, atlasOf(FontFNT::create(fontFileName, imageOffset)));
}

FontAtlas* FontAtlasCache::getFontAtlasCharMap(const std::string& plistFile)
{
    const std::string key = generateFontName(plistFile, 0, GlyphCollection::CUSTOM, false);
    if (FontAtlas* atlas = lookUp(key))
        return atlas;
    return store(key, atlasOf(FontCharMap::create(plistFile)));
}

FontAtlas* FontAtlasCache::getFontAtlasCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    if (!texture)
        return nullptr;
    // The texture name and grid values are in the key, so one texture cut two ways gets two
    // atlases.
    const std::string name =
        StringUtils::format("name:%u_%d_%d_%d", texture->getName(), itemWidth, itemHeight, startCharMap);
    const std::string key = generateFontName(name, 0, GlyphCollection::CUSTOM, false);
    if (FontAtlas* atlas = lookUp(key))
        return atlas;
    return store(key, atlasOf(FontCharMap::create(texture, itemWidth, itemHeight, startCharMap)));
}

FontAtlas* FontAtlasCache::getFontAtlasCharMap(const std::string& charMapFile, int itemWidth, int itemHeight,
                                               int startCharMap)
{
    // The key ignores the grid values; the first request for a file decides its layout.
    const std::string key = generateFontName(charMapFile, 0, GlyphCollection::CUSTOM, false);
    if (FontAtlas* atlas = lookUp(key))
        return atlas;
    return store(key, atlasOf(FontCharMap::create(charMapFile, itemWidth, itemHeight, startCharMap)));
}

bool FontAtlasCache::releaseFontAtlas(FontAtlas* atlas)
{
    if (!atlas)
        return false;
    // A linear search by pointer, as the map is keyed by name.
    for (auto it = atlasMap().begin(); it != atlasMap().end(); ++it) {
        if (it->second != atlas)
            continue;
        // At one reference this release is the last, so the entry is erased before it happens.
        if (atlas->getReferenceCount() == 1)
            atlasMap().erase(it);
        atlas->release();
        return true;
    }
    // An atlas not in the cache is left untouched.
    return false;
}

size_t FontAtlasCache::getCachedCount()
{
    return atlasMap().size();
}

} // namespace engine
