/*
 * Decodes S3TC (DXT1, DXT3, DXT5) compressed images into 8-bit RGBA. s3tc_decode gives
 * decodeBlocks the format's block size and decodeS3TCBlock as its per-block callback, passing the
 * format along as an int. decodeBlocks walks the blocks in rows and copies each block's 4x4 pixels
 * into the output, clipped to the image. Each block decodes its alpha part first, when it has one,
 * into 16 values. Its colour part then builds a four-entry palette, and writeIndexedPixels picks
 * one entry per pixel.
 */
#include "engine/renderer/S3TCDecoder.h"

#include <cstring>

#include "engine/renderer/ByteOrder.h"

namespace engine {

namespace blockdecode {

void decodeExplicitAlpha(const uint8_t* block, uint8_t* alpha16)
{
    for (int i = 0; i < 16; ++i) {
        // Two pixels share a byte, the even pixel in the low nibble; multiplying by 17 stretches
        // 0..15 onto 0..255, so 15 gives 255 and 8 gives 136.
        const int nibble = (block[i / 2] >> ((i & 1) * 4)) & 15;
        alpha16[i] = static_cast<uint8_t>(nibble * 17);
    }
}

void decodeInterpolatedAlpha(const uint8_t* block, uint8_t* alpha16)
{
    const int a0 = block[0];
    const int a1 = block[1];
    int table[8];
    table[0] = a0;
    table[1] = a1;
    // When a0 is above a1 there are six blended steps between them; otherwise there are four, and
    // 0 and 255 fill the last two codes. With a0 = 70 and a1 = 0, the first blend is 6 * 70 / 7 =
    // 60.
    if (a0 > a1) {
        for (int i = 1; i <= 6; ++i)
            table[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (int i = 1; i <= 4; ++i)
            table[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        table[6] = 0;
        table[7] = 255;
    }
    uint64_t bits = 0;
    // The six index bytes form one 48-bit little-endian value with 3 bits per pixel, pixel 0 in
    // the lowest bits.
    for (int i = 0; i < 6; ++i)
        bits |= uint64_t(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        alpha16[i] = static_cast<uint8_t>(table[(bits >> (3 * i)) & 7]);
}

void writeIndexedPixels(const int palette[4][4], uint32_t indices, const uint8_t* alpha16, uint8_t* rgba64)
{
    for (int i = 0; i < 16; ++i) {
        const int* c = palette[(indices >> (2 * i)) & 3];
        uint8_t* px = rgba64 + i * 4;
        px[0] = uint8_t(c[0]);
        px[1] = uint8_t(c[1]);
        px[2] = uint8_t(c[2]);
        px[3] = alpha16 ? alpha16[i] : uint8_t(c[3]);
    }
}

void decodeBlocks(const uint8_t* in, uint8_t* out, int width, int height, int blockSize, BlockDecoder decodeBlock,
                  int kind)
{
    if (!in || !out || width <= 0 || height <= 0)
        return;
    uint8_t rgba[64];
    for (int y0 = 0; y0 < height; y0 += 4) {
        // Edge blocks are clipped: with width 6, the second block column copies 2 pixels (8 bytes)
        // of each row, yet the input still advances by a whole block.
        const int rows = height - y0 < 4 ? height - y0 : 4;
        for (int x0 = 0; x0 < width; x0 += 4) {
            const int cols = width - x0 < 4 ? width - x0 : 4;
            decodeBlock(in, rgba, kind);
            in += blockSize;
            for (int y = 0; y < rows; ++y)
                std::memcpy(out + (size_t(y0 + y) * size_t(width) + size_t(x0)) * 4, rgba + y * 16, size_t(cols) * 4);
        }
    }
}

} // namespace blockdecode

using namespace blockdecode;

int s3tc_block_size(S3TCDecodeFlag type) { return type == S3TCDecodeFlag::DXT1 ? 8 : 16; }

namespace {

void decodeColourBlock(const uint8_t* block, bool dxt1, const uint8_t* alpha16, uint8_t* rgba64)
{
    const uint16_t c0 = readLE16(block);
    const uint16_t c1 = readLE16(block + 2);
    const uint32_t indices = readLE32(block + 4);

    int colours[4][4];
    const uint16_t packed[2] = {c0, c1};
    for (int i = 0; i < 2; ++i) {
        const int r5 = (packed[i] >> 11) & 31, g6 = (packed[i] >> 5) & 63, b5 = packed[i] & 31;
        colours[i][0] = r5 << 3;
        // Green repeats its top bits into the low ones, so 63 maps to 255; red and blue are only
        // shifted.
        colours[i][1] = (g6 << 2) | (g6 >> 4);
        colours[i][2] = b5 << 3;
        colours[i][3] = 255;
    }
    // DXT3 and DXT5 always use the four-colour mode; DXT1 uses it only when c0 > c1, and otherwise
    // has three colours and transparent black.
    if (!dxt1 || c0 > c1) {
        for (int ch = 0; ch < 3; ++ch) {
            // The 21/64 weight is a little under a third: c0 = 248 and c1 = 0 give 496 * 21 / 64 =
            // 162.
            colours[2][ch] = (2 * colours[0][ch] + colours[1][ch]) * 21 / 64;
            colours[3][ch] = (colours[0][ch] + 2 * colours[1][ch]) * 21 / 64;
        }
        colours[2][3] = colours[3][3] = 255;
    } else {
        for (int ch = 0; ch < 3; ++ch) {
            colours[2][ch] = (colours[0][ch] + colours[1][ch]) / 2;
            colours[3][ch] = 0;
        }
        colours[2][3] = 255;
        colours[3][3] = 0; // transparent black
    }
    writeIndexedPixels(colours, indices, alpha16, rgba64);
}

void decodeS3TCBlock(const uint8_t* block, uint8_t* rgba64, int kind)
{
    uint8_t alpha[16];
    switch (static_cast<S3TCDecodeFlag>(kind)) {
    case S3TCDecodeFlag::DXT1:
        decodeColourBlock(block, true, nullptr, rgba64);
        break;
    case S3TCDecodeFlag::DXT3:
        decodeExplicitAlpha(block, alpha);
        // In DXT3 and DXT5 blocks the alpha part fills the first 8 bytes and the colour part the
        // next 8.
        decodeColourBlock(block + 8, false, alpha, rgba64);
        break;
    case S3TCDecodeFlag::DXT5:
        decodeInterpolatedAlpha(block, alpha);
        decodeColourBlock(block + 8, false, alpha, rgba64);
        break;
    }
}

} // namespace

void s3tc_decode(const uint8_t* in, uint8_t* out, int width, int height, S3TCDecodeFlag type)
{
    decodeBlocks(in, out, width, height, s3tc_block_size(type), decodeS3TCBlock, int(type));
}

} // namespace engine
