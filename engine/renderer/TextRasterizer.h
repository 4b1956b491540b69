#pragma once

#include <cstdint>

#include "engine/base/Data.h"
#include "engine/renderer/FontDefinition.h"

namespace engine {

// The hook through which textures get system-font text drawn into bitmaps. Drawing text is a
// platform service; the platform layer fills this in at start-up, and until it does, text
// textures fail as a missing font would.
class TextRasterizer
{
public:
    // Text alignment byte: low nibble horizontal, high nibble vertical.
    enum : uint8_t
    {
        ALIGN_H_LEFT = 0x01,
        ALIGN_H_RIGHT = 0x02,
        ALIGN_H_CENTER = 0x03,
        ALIGN_V_TOP = 0x10,
        ALIGN_V_BOTTOM = 0x20,
        ALIGN_V_CENTER = 0x30,
    };

    // Draws `text` into width x height x 4 bytes of premultiplied RGBA, rows from the top;
    // empty data with the sizes 0 when nothing can be drawn.
    using Function = Data (*)(const char* text, const FontDefinition& definition, uint8_t align, int& width,
                              int& height);

    // The width and height `Function` would draw, without drawing; false when it cannot.
    using MeasureFunction = bool (*)(const char* text, const FontDefinition& definition, int& width, int& height);

    static void set(Function function, MeasureFunction measure = nullptr);
    static Function get();

    // Runs the hook; empty data when none is set.
    static Data draw(const char* text, const FontDefinition& definition, uint8_t align, int& width, int& height);
    // Runs the measuring hook; false (and the sizes 0) when none is set.
    static bool measure(const char* text, const FontDefinition& definition, int& width, int& height);

private:
    TextRasterizer() = delete;
};

} // namespace engine
