/*
 * Decodes ATC-compressed textures to four bytes per pixel. decodeBlocks walks the image in 4x4
 * blocks of atitc_block_size bytes and hands each one, with the kind as an int, to decodeATCBlock.
 * For the two alpha kinds, the first 8 bytes give 16 alpha values through the shared block helpers
 * and the last 8 bytes give the colours; ATC RGB blocks hold colours only.
 */
#include "engine/renderer/ATITCDecoder.h"

#include "engine/renderer/ByteOrder.h"
#include "engine/renderer/S3TCDecoder.h"

namespace engine {

using namespace blockdecode;

int atitc_block_size(ATITCDecodeFlag type) { return type == ATITCDecodeFlag::ATC_RGB ? 8 : 16; }

namespace {

void decodeColourBlock(const uint8_t* block, const uint8_t* alpha16, uint8_t* rgba64)
{
    const uint16_t c0 = readLE16(block);
    const uint16_t c1 = readLE16(block + 2);
    const uint32_t indices = readLE32(block + 4);

    int colours[4][4];
    // Colour 0 is 5:5:5 with the mode in bit 15; its middle field is widened from bits 4-9.
    const int first[3] = {(c0 & 0x1F) << 3, (((c0 >> 4) & 0x3F) << 2) | ((c0 >> 8) & 3), ((c0 >> 10) & 0x1F) << 3};
    // Colour 1 is 5:6:5.
    const int second[3] = {(c1 & 0x1F) << 3, (((c1 >> 5) & 0x3F) << 2) | ((c1 >> 9) & 3), ((c1 >> 11) & 0x1F) << 3};

    // Bit 15 of colour 0 picks the palette: when it is set, entry 0 is black and entry 1 is colour
    // 0 less a quarter of colour 1, clamped at 0.
    if (c0 & 0x8000) {
        for (int ch = 0; ch < 3; ++ch) {
            const int v = first[ch] - second[ch] / 4;
            colours[0][ch] = 0;
            colours[1][ch] = v < 0 ? 0 : v;
            colours[2][ch] = first[ch];
            colours[3][ch] = second[ch];
        }
    } else {
        for (int ch = 0; ch < 3; ++ch) {
            colours[0][ch] = first[ch];
            // Otherwise entries 1 and 2 lie about a third and two thirds of the way, with 21/64
            // close to 1/3: first 248 and second 0 give 496 * 21 / 64 = 162.
            colours[1][ch] = (2 * first[ch] + second[ch]) * 21 / 64;
            colours[2][ch] = (first[ch] + 2 * second[ch]) * 21 / 64;
            colours[3][ch] = second[ch];
        }
    }
    for (auto& colour : colours)
        colour[3] = 255;
    writeIndexedPixels(colours, indices, alpha16, rgba64);
}

void decodeATCBlock(const uint8_t* block, uint8_t* rgba64, int kind)
{
    uint8_t alpha[16];
    switch (static_cast<ATITCDecodeFlag>(kind)) {
    case ATITCDecodeFlag::ATC_RGB:
        decodeColourBlock(block, nullptr, rgba64);
        break;
    case ATITCDecodeFlag::ATC_EXPLICIT_ALPHA:
        decodeExplicitAlpha(block, alpha);
        decodeColourBlock(block + 8, alpha, rgba64);
        break;
    case ATITCDecodeFlag::ATC_INTERPOLATED_ALPHA:
        decodeInterpolatedAlpha(block, alpha);
        decodeColourBlock(block + 8, alpha, rgba64);
        break;
    }
}

} // namespace

void atitc_decode(const uint8_t* in, uint8_t* out, int width, int height, ATITCDecodeFlag type)
{
    decodeBlocks(in, out, width, height, atitc_block_size(type), decodeATCBlock, int(type));
}

} // namespace engine
