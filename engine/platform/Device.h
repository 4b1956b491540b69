#pragma once

#include <cstdint>

#include "engine/base/Acceleration.h"
#include "engine/base/Data.h"
#include "engine/renderer/FontDefinition.h"
#include "engine/renderer/TextRasterizer.h"

namespace engine {

// The engine's small platform services: the screen's density, the accelerometer switch and
// the drawing of system-font text into bitmaps. Main thread only.
class Device
{
public:
    // Text alignment byte: low nibble horizontal, high nibble vertical.
    enum : uint8_t
    {
        ALIGN_H_LEFT = TextRasterizer::ALIGN_H_LEFT,
        ALIGN_H_RIGHT = TextRasterizer::ALIGN_H_RIGHT,
        ALIGN_H_CENTER = TextRasterizer::ALIGN_H_CENTER,
        ALIGN_V_TOP = TextRasterizer::ALIGN_V_TOP,
        ALIGN_V_BOTTOM = TextRasterizer::ALIGN_V_BOTTOM,
        ALIGN_V_CENTER = TextRasterizer::ALIGN_V_CENTER,
    };

    // What kind of device the screen belongs to; a desktop answers none.
    enum class Idiom
    {
        NONE,
        PHONE,
        PAD,
        OTHER,
    };

    // Cached after the first call.
    static int getDPI();
    // The screen's scale times the idiom's base density: 132 for a pad, 160 for other kinds,
    // 163 for a phone or a device that does not say.
    static int computeDPI(float scale, Idiom idiom);

    static void setAccelerometerEnabled(bool isEnabled);
    static void setAccelerometerInterval(float interval);

    // Draws `text` with the definition's font, size, colours, stroke and constraints into
    // width x height x 4 bytes of premultiplied RGBA, rows from the top. Empty data, with the
    // sizes set to 0, when nothing can be drawn: no text, no font, or a bitmap larger than
    // the GPU's maximum texture size.
    static Data getTextureDataForText(const char* text, const FontDefinition& textDefinition, uint8_t align,
                                      int& width, int& height);
    // The size getTextureDataForText would draw, without drawing.
    static bool measureText(const char* text, const FontDefinition& textDefinition, int& width, int& height);

    // Fills in the hooks through which the renderer draws text and layers switch the
    // accelerometer; the director calls it when it starts.
    static void installEngineHooks();

private:
    Device() = delete;
};

} // namespace engine
