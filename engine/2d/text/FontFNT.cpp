/*
 * Wraps a parsed bitmap-font configuration as a Font. create loads the configuration and checks
 * that its page image can be loaded, and the font retains the configuration for its lifetime.
 * createFontAtlas turns each character definition into a letter pointing into that single page.
 * Pixel values from the file are divided by the content scale to get points, and the image offset
 * is kept in points as well.
 */
#include "engine/2d/text/FontFNT.h"

#include "engine/2d/text/BMFontConfiguration.h"
#include "engine/2d/text/FontAtlas.h"
#include "engine/2d/text/TextUtils.h"
#include "engine/renderer/Texture2D.h"

namespace engine {

FontFNT* FontFNT::create(const std::string& fntFilePath, const Point& imageOffset)
{
    BMFontConfiguration* config = BMFontConfiguration::create(fntFilePath);
    if (!config)
        return nullptr;
    if (!loadImage(config->getAtlasName()))
        return nullptr; // the configuration stays cached
    // The offset is divided by the content scale, so (10, 4) at scale 2 is stored as (5, 2).
    auto* font = new FontFNT(config, imageOffset / contentScale());
    font->autorelease();
    return font;
}

FontFNT::FontFNT(BMFontConfiguration* configuration, const Point& imageOffset)
    : _configuration(configuration)
    , _imageOffset(imageOffset)
{
    // Held for as long as the font: the configuration cache may be emptied under it.
    _configuration->retain();
}

FontFNT::~FontFNT()
{
    // Balances the retain in the constructor.
    _configuration->release();
}

int* FontFNT::getHorizontalKerningForTextUTF16(const unsigned short* text, int& outNumLetters) const
{
    int* sizes = zeroKerning(text, outNumLetters);
    // Each kerning value belongs to the right letter of its pair, so the first letter keeps the
    // zero from zeroKerning.
    for (int c = 1; c < outNumLetters; ++c)
        sizes[c] = _configuration->getKerningAmount(text[c - 1], text[c]);
    return sizes;
}

FontAtlas* FontFNT::createFontAtlas()
{
    // A file with no characters or no line height yields no atlas rather than an empty one.
    if (_configuration->getFontDefs().empty() || _configuration->getCharacterSet().empty()
        || _configuration->getCommonHeight() <= 0)
        return nullptr;
    auto* atlas = new FontAtlas(*this);
    atlas->setCommonLineHeight(static_cast<float>(_configuration->getCommonHeight()));

    const float scale = contentScale();
    for (const BMFontDef& def : _configuration->getFontDefs()) {
        FontLetterDefinition letter;
        letter.letteCharUTF16 = static_cast<unsigned short>(def.charID);
        // Rects are in file pixels: a glyph at x 64 with scale 2 and an offset of 5 points gets U
        // = 37.
        letter.U = def.rect.origin.x / scale + _imageOffset.x;
        letter.V = def.rect.origin.y / scale + _imageOffset.y;
        letter.width = def.rect.size.width / scale;
        letter.height = def.rect.size.height / scale;
        letter.offsetX = def.xOffset;
        letter.offsetY = def.yOffset;
        letter.textureID = 0;
        letter.validDefinition = true;
        letter.xAdvance = def.xAdvance;
        atlas->addLetterDefinition(letter);
    }

    // The image is loaded again here; if that fails, the atlas built above is released before
    // returning null.
    Texture2D* texture = loadImage(_configuration->getAtlasName());
    if (!texture) {
        atlas->release();
        return nullptr;
    }
    atlas->addTexture(texture, 0);
    return atlas;
}

} // namespace engine
