#pragma once

#include <cstdint>

namespace engine {

enum class ATITCDecodeFlag
{
    ATC_RGB = 1,
    ATC_EXPLICIT_ALPHA = 3,
    ATC_INTERPOLATED_ALPHA = 5,
};

// Bytes of one 4x4 block: 8 for ATC RGB, 16 for the two alpha kinds.
int atitc_block_size(ATITCDecodeFlag type);

// Decodes the ((width + 3) / 4) x ((height + 3) / 4) blocks at `in` into 4 bytes per pixel, rows of
// `width` pixels; pixels of edge blocks that fall outside the image are dropped.
void atitc_decode(const uint8_t* in, uint8_t* out, int width, int height, ATITCDecodeFlag type);

} // namespace engine
