#pragma once

#include <cstdint>

namespace engine {

enum class S3TCDecodeFlag
{
    DXT1 = 1,
    DXT3 = 3,
    DXT5 = 5,
};

// Bytes of one 4x4 block: 8 for DXT1, 16 for DXT3 and DXT5.
int s3tc_block_size(S3TCDecodeFlag type);

// Decodes the ((width + 3) / 4) x ((height + 3) / 4) blocks at `in` into R, G, B, A bytes, rows of
// `width` pixels; pixels of edge blocks that fall outside the image are dropped.
void s3tc_decode(const uint8_t* in, uint8_t* out, int width, int height, S3TCDecodeFlag type);

namespace blockdecode {

// Shared by the S3TC and ATC decoders: the explicit (4-bit) and interpolated alpha blocks, each
// 8 bytes, giving 16 alpha values in row order.
void decodeExplicitAlpha(const uint8_t* block, uint8_t* alpha16);
void decodeInterpolatedAlpha(const uint8_t* block, uint8_t* alpha16);

// The 16 pixels of a colour block, in row order: each takes the R, G, B, A of the palette entry its
// 2-bit index picks, with the alpha of `alpha16` instead when the block has an alpha part.
void writeIndexedPixels(const int palette[4][4], uint32_t indices, const uint8_t* alpha16, uint8_t* rgba64);

// Walks the blocks of a width x height image in rows, decodes each with `decodeBlock` into 16 RGBA
// pixels and copies them to their place, clipping at the right and bottom edges.
using BlockDecoder = void (*)(const uint8_t* block, uint8_t* rgba64, int kind);
void decodeBlocks(const uint8_t* in, uint8_t* out, int width, int height, int blockSize, BlockDecoder decodeBlock,
                  int kind);

} // namespace blockdecode

} // namespace engine
