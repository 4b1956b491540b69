#pragma once

#include <string>

#include "engine/2d/text/Font.h"
#include "engine/base/Geometry.h"

namespace engine {

class BMFontConfiguration;

// A bitmap font over one parsed configuration: its atlas points into the page image, and it
// answers kerning from the configuration's pairs.
class FontFNT : public Font
{
public:
    // Null when the configuration or its page image cannot be loaded.
    static FontFNT* create(const std::string& fntFilePath, const Point& imageOffset = Point::ZERO);

    ~FontFNT() override;

    FontAtlas* createFontAtlas() override;
    int* getHorizontalKerningForTextUTF16(const unsigned short* text, int& outNumLetters) const override;

    BMFontConfiguration* getConfiguration() const { return _configuration; }
    const Point& getImageOffset() const { return _imageOffset; }

protected:
    FontFNT(BMFontConfiguration* configuration, const Point& imageOffset);

private:
    BMFontConfiguration* _configuration; // retained
    Point _imageOffset;                  // points
};

} // namespace engine
