#pragma once

#include <cstddef>

namespace engine {

// The statistics glyph image, a PNG: white characters from '.' upward, one per 12 x 32 pixel
// cell in code order. Made by tools/stats_glyphs.
extern const unsigned char kStatsGlyphsPng[];
extern const size_t kStatsGlyphsPngSize;

} // namespace engine
