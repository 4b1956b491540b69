/*
 * Keeps two process-wide function pointers, a drawing hook and an optional measuring hook,
 * installed through set; draw and measure zero the caller's sizes and then forward to them.
 */
#include "engine/renderer/TextRasterizer.h"

#include "engine/base/Log.h"

namespace engine {

namespace {
TextRasterizer::Function s_function = nullptr;
TextRasterizer::MeasureFunction s_measure = nullptr;
} // namespace

void TextRasterizer::set(Function function, MeasureFunction measure)
{
    s_function = function;
    s_measure = measure;
}

TextRasterizer::Function TextRasterizer::get()
{
    return s_function;
}

Data TextRasterizer::draw(const char* text, const FontDefinition& definition, uint8_t align, int& width, int& height)
{
    width = 0;
    height = 0;
    // A missing hook is logged on each call, and the sizes stay 0.
    if (!s_function) {
        log("TextRasterizer: no platform text drawing is installed");
        return Data();
    }
    return s_function(text, definition, align, width, height);
}

bool TextRasterizer::measure(const char* text, const FontDefinition& definition, int& width, int& height)
{
    width = 0;
    height = 0;
    // Null text is refused before the hook runs; when the hook is skipped, the sizes stay 0.
    return s_measure && text && s_measure(text, definition, width, height);
}

} // namespace engine
