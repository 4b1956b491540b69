#pragma once

#include <unordered_map>

#include "engine/base/Ref.h"

namespace engine {

class Font;
class Texture2D;

// One letter of an atlas. U, V, width and height are in points; the offsets and the advance
// are in pixels.
struct FontLetterDefinition
{
    unsigned short letteCharUTF16 = 0;
    float U = 0.0f;
    float V = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    int textureID = 0;
    bool validDefinition = false;
    int xAdvance = 0;
};

// Page textures and one letter definition per character: what labels draw their letters
// from. Bitmap fonts and character maps fill it at once; a TrueType font renders glyphs into
// 1024 x 1024 pages as texts need them, packed in rows.
class FontAtlas : public Ref
{
public:
    static constexpr int kPageSize = 1024;

    // Retains the font. A TrueType font gets an empty first page at once.
    explicit FontAtlas(Font& font);
    ~FontAtlas() override;

    FontAtlas(const FontAtlas&) = delete;
    FontAtlas& operator=(const FontAtlas&) = delete;

    void addLetterDefinition(const FontLetterDefinition& letterDefinition);
    // False (and `letterDefinition` marked invalid) for an unknown letter.
    bool getLetterDefinitionForChar(unsigned short letterCharUTF16, FontLetterDefinition& letterDefinition) const;

    // Renders the letters of `utf16String` that have no definition yet; TrueType fonts only.
    bool prepareLetterDefinitions(const unsigned short* utf16String);

    // Retains the texture as that page.
    void addTexture(Texture2D* texture, int slot);
    Texture2D* getTexture(int slot) const;
    const std::unordered_map<int, Texture2D*>& getTextures() const { return _atlasTextures; }

    float getCommonLineHeight() const { return _commonLineHeight; }
    void setCommonLineHeight(float newHeight) { _commonLineHeight = newHeight; }
    Font* getFont() const { return _font; }
    int getFontAscender() const { return _fontAscender; }
    int getLetterPadding() const { return _letterPadding; }
    int getCurrentPage() const { return _currentPage; }
    const std::unordered_map<unsigned short, FontLetterDefinition>& getLetterDefinitions() const
    {
        return _fontLetterDefinitions;
    }

    // Filtering of pages made from now on (linear while set, nearest otherwise).
    void setAntiAliasTexParameters() { _antialiasEnabled = true; }
    void setAliasTexParameters() { _antialiasEnabled = false; }

private:
    // Uploads rows [firstRow, endRow) of the current page's data to its texture.
    void uploadRows(int firstRow, int endRow);
    // Starts the next page with an empty texture; false when none can be made.
    bool startNewPage();

    std::unordered_map<int, Texture2D*> _atlasTextures; // each retained
    std::unordered_map<unsigned short, FontLetterDefinition> _fontLetterDefinitions;
    float _commonLineHeight = 0.0f;
    Font* _font = nullptr; // retained

    // Glyph rendering (TrueType only).
    int _currentPage = 0;
    unsigned char* _currentPageData = nullptr; // kPageSize x kPageSize x bytes per pixel
    int _bytesPerPixel = 1;
    int _currentPageOrigX = 0;
    int _currentPageOrigY = 0;
    int _currentRowHeight = 0;   // tallest glyph of the row being filled
    int _currentPageUsedRows = 0; // rows of the current page holding glyphs
    int _letterPadding = 0;
    int _fontAscender = 0;
    bool _antialiasEnabled = true;
};

} // namespace engine
