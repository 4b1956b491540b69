#pragma once

#include <string>

#include "engine/2d/text/Font.h"

namespace engine {

class Texture2D;

// A character map as a font: an image cut into a grid of equal cells holding consecutive
// character codes, the top-left cell being the first character.
class FontCharMap : public Font
{
public:
    // From a property list ("textureFilename", "itemWidth", "itemHeight", "firstChar"; the
    // item sizes in pixels). Null when the image cannot be loaded or a cell has no size.
    static FontCharMap* create(const std::string& plistFile);
    // Item sizes in points. Null when the image cannot be loaded or a cell has no size.
    static FontCharMap* create(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);
    static FontCharMap* create(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);

    ~FontCharMap() override;

    // Null when not even one whole cell fits in the image.
    FontAtlas* createFontAtlas() override;
    // Zeros, one per letter.
    int* getHorizontalKerningForTextUTF16(const unsigned short* text, int& outNumLetters) const override;

protected:
    FontCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);

private:
    Texture2D* _texture; // kept alive by the texture cache
    int _mapStartChar;
    int _itemWidth;
    int _itemHeight;
};

} // namespace engine
