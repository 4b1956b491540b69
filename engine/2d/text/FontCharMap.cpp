/*
 * Builds fonts from character-map images. Each create path ends in the texture overload, which
 * rejects a null image or a cell without size. createFontAtlas later cuts the image into a
 * row-major grid of letter definitions that share one texture page. The plist path reads its item
 * sizes in pixels and converts them to points before joining that path, while the file-name path
 * passes its sizes through unchanged.
 */
#include "engine/2d/text/FontCharMap.h"

#include "engine/2d/text/FontAtlas.h"
#include "engine/2d/text/TextUtils.h"
#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/Value.h"
#include "engine/renderer/Texture2D.h"

namespace engine {

namespace {

int intOf(const ValueMap& dict, const char* key)
{
    auto it = dict.find(key);
    // A missing key counts as 0, so a list without item sizes reaches the size check of the
    // texture overload and yields null there.
    return it == dict.end() ? 0 : it->second.asInt();
}

} // namespace

FontCharMap* FontCharMap::create(const std::string& plistFile)
{
    const std::string path = FileUtils::getInstance()->fullPathForFilename(plistFile);
    // The texture file name is taken relative to the plist's own folder, which is everything up to
    // the last slash of its full path.
    const std::string folder = path.substr(0, path.rfind('/')) + "/";
    const ValueMap dict = FileUtils::getInstance()->getValueMapFromFile(path);
    auto name = dict.find("textureFilename");
    if (name == dict.end())
        return nullptr;
    const float scale = contentScale();
    // Pixels to points: an itemWidth of 32 at a content scale of 2 gives 16.
    const int width = static_cast<int>(intOf(dict, "itemWidth") / scale);
    const int height = static_cast<int>(intOf(dict, "itemHeight") / scale);
    return create(loadImage(folder + name->second.asString()), width, height, intOf(dict, "firstChar"));
}

FontCharMap* FontCharMap::create(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap)
{
    return create(loadImage(charMapFile), itemWidth, itemHeight, startCharMap);
}

FontCharMap* FontCharMap::create(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    if (!texture)
        return nullptr;
    // A cell of no size would divide the image by zero.
    if (itemWidth <= 0 || itemHeight <= 0) {
        log("FontCharMap: item size %d x %d is not usable", itemWidth, itemHeight);
        return nullptr;
    }
    auto* font = new FontCharMap(texture, itemWidth, itemHeight, startCharMap);
    font->autorelease();
    return font;
}

FontCharMap::FontCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
    : _texture(texture)
    , _mapStartChar(startCharMap)
    , _itemWidth(itemWidth)
    , _itemHeight(itemHeight)
{
}

FontCharMap::~FontCharMap() = default;

int* FontCharMap::getHorizontalKerningForTextUTF16(const unsigned short* text, int& outNumLetters) const
{
    return zeroKerning(text, outNumLetters);
}

FontAtlas* FontCharMap::createFontAtlas()
{
    const Size size = _texture->getContentSize();
    // Whole cells only: a 256 x 128 image with 16 x 32 cells gives 16 columns and 4 rows, so 64
    // letters; a partial cell at the right or bottom edge is dropped.
    const int columns = static_cast<int>(size.width / _itemWidth);
    const int rows = static_cast<int>(size.height / _itemHeight);
    if (columns <= 0 || rows <= 0) {
        log("FontCharMap: a %d x %d cell does not fit its image", _itemWidth, _itemHeight);
        return nullptr;
    }
    auto* atlas = new FontAtlas(*this);
    atlas->setCommonLineHeight(static_cast<float>(_itemHeight));

    FontLetterDefinition def;
    def.width = static_cast<float>(_itemWidth);
    def.height = static_cast<float>(_itemHeight);
    def.validDefinition = true;
    // The advance goes back to pixels: a 16-point cell at scale 2 advances 32.
    def.xAdvance = static_cast<int>(_itemWidth * contentScale());
    // Codes run left to right, then down a row, from the start character: with start 32 and 16
    // columns the second row begins at 48.
    int charId = _mapStartChar;
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < columns; ++col) {
            def.letteCharUTF16 = static_cast<unsigned short>(charId);
            def.U = static_cast<float>(_itemWidth * col);
            def.V = static_cast<float>(_itemHeight * row);
            atlas->addLetterDefinition(def);
            ++charId;
        }
    }
    // The whole image becomes page 0 of the atlas.
    atlas->addTexture(_texture, 0);
    return atlas;
}

} // namespace engine
