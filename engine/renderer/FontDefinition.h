/*
 * Plain settings for drawing system-font text: alignment on each axis, fill colour, and a shadow
 * and stroke that stay off until their enabled flags are set. By default text is centred across,
 * placed at the top, white, and has font size 0.
 */
#pragma once

#include <string>

#include "engine/base/Geometry.h"
#include "engine/base/Types.h"

namespace engine {

enum class TextHAlignment
{
    LEFT = 0,
    CENTER = 1,
    RIGHT = 2,
};

enum class TextVAlignment
{
    TOP = 0,
    CENTER = 1,
    BOTTOM = 2,
};

struct FontShadow
{
    bool _shadowEnabled = false;
    Size _shadowOffset;
    float _shadowBlur = 0.0f;
    float _shadowOpacity = 0.0f;
};

struct FontStroke
{
    bool _strokeEnabled = false;
    Color3B _strokeColor = Color3B(0, 0, 0);
    float _strokeSize = 0.0f;
};

// What a system-font text texture is drawn with. A zero dimension leaves that side free.
struct FontDefinition
{
    std::string _fontName;
    int _fontSize = 0;
    TextHAlignment _alignment = TextHAlignment::CENTER;
    TextVAlignment _vertAlignment = TextVAlignment::TOP;
    Size _dimensions;
    Color3B _fontFillColor = Color3B(255, 255, 255);
    FontShadow _shadow;
    FontStroke _stroke;
};

} // namespace engine
