#pragma once

#include <cstdint>

namespace engine {

// ETC1 (RGB, 4x4 blocks of 8 bytes) and its PKM file header.
constexpr int ETC_PKM_HEADER_SIZE = 16;
constexpr int ETC1_ENCODED_BLOCK_SIZE = 8;

// The header's magic is "PKM 10", its format 0 (ETC1 RGB, no mipmaps), and each encoded side is
// its real side rounded up by at most 3.
bool etc1_pkm_is_valid(const uint8_t* header);
uint32_t etc1_pkm_get_width(const uint8_t* header);
uint32_t etc1_pkm_get_height(const uint8_t* header);

// Decodes the blocks covering width x height (rounded up to whole blocks) into `out`, rows of
// `stride` bytes. pixelSize 3 gives R, G, B; 2 gives little-endian RGB565. Returns 0, or -1 for
// any other pixel size or null buffers. `in` must hold every block.
int etc1_decode_image(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t height, uint32_t pixelSize,
                      uint32_t stride);

// Decodes one block into 16 pixels of R, G, B in row order.
void etc1_decode_block(const uint8_t* block, uint8_t* rgb48);

} // namespace engine
