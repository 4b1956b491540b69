/*
 * Decodes ETC1 textures. etc1_decode_block expands one 8-byte block to 16 RGB pixels, and
 * etc1_decode_image walks the blocks in row order, writing each block's pixels into the caller's
 * buffer as RGB or packed RGB565 and cutting edge blocks to fit the image. The PKM helpers check
 * and read the 16-byte big-endian header.
 */
#include "engine/renderer/ETC1Decoder.h"

#include <cstring>

#include "engine/renderer/ByteOrder.h"

namespace engine {

namespace {

// The two magnitudes of each of the 8 modifier tables; indices 0..3 map to +a, +b, -a, -b.
constexpr int kModifiers[8][2] = {
    {2, 8}, {5, 17}, {9, 29}, {13, 42}, {18, 60}, {24, 80}, {33, 106}, {47, 183},
};

uint8_t clampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Widen to 8 bits by repeating the top bits: expand4(15) is 255, expand5(31) is 248 | 7 = 255, and
// 0 stays 0.
uint8_t expand4(int v) { return static_cast<uint8_t>((v << 4) | v); }
uint8_t expand5(int v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }

// A 3-bit two's-complement delta.
int signed3(int v) { return (v & 4) ? v - 8 : v; }

} // namespace

void etc1_decode_block(const uint8_t* block, uint8_t* rgb48)
{
    const uint32_t high = readBE32(block);
    const uint32_t low = readBE32(block + 4);

    int base[2][3];
    // Bit 1 of the high word picks differential mode; otherwise each half has its own 4-bit
    // colour, interleaved per channel.
    if (high & 2) {
        // Differential: 5-bit base colour plus a 3-bit signed delta for the second half.
        const int r = int(high >> 27) & 31, g = int(high >> 19) & 31, b = int(high >> 11) & 31;
        const int dr = signed3(int(high >> 24) & 7), dg = signed3(int(high >> 16) & 7), db = signed3(int(high >> 8) & 7);
        base[0][0] = expand5(r);
        base[0][1] = expand5(g);
        base[0][2] = expand5(b);
        // Out-of-range sums are invalid ETC1; wrap them to 5 bits rather than read past a table.
        base[1][0] = expand5((r + dr) & 31);
        base[1][1] = expand5((g + dg) & 31);
        base[1][2] = expand5((b + db) & 31);
    } else {
        base[0][0] = expand4(int(high >> 28) & 15);
        base[1][0] = expand4(int(high >> 24) & 15);
        base[0][1] = expand4(int(high >> 20) & 15);
        base[1][1] = expand4(int(high >> 16) & 15);
        base[0][2] = expand4(int(high >> 12) & 15);
        base[1][2] = expand4(int(high >> 8) & 15);
    }
    // Each half picks its own modifier table with 3 bits; bit 0 says whether the halves are top
    // and bottom (flip) or left and right.
    const int table[2] = {int(high >> 5) & 7, int(high >> 2) & 7};
    const bool flip = (high & 1) != 0;

    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) {
            // Pixels are numbered down the columns: index = x * 4 + y.
            const int bit = x * 4 + y;
            // Each pixel's index is split across the low word: the bit at position `bit` picks the
            // magnitude, and the bit 16 places above makes it negative.
            const int lsb = int(low >> bit) & 1;
            const int msb = int(low >> (bit + 16)) & 1;
            const int half = flip ? (y >= 2) : (x >= 2);
            int delta = kModifiers[table[half]][lsb];
            if (msb)
                delta = -delta;
            uint8_t* px = rgb48 + (y * 4 + x) * 3;
            px[0] = clampByte(base[half][0] + delta);
            px[1] = clampByte(base[half][1] + delta);
            px[2] = clampByte(base[half][2] + delta);
        }
    }
}

int etc1_decode_image(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t height, uint32_t pixelSize,
                      uint32_t stride)
{
    if (pixelSize != 2 && pixelSize != 3)
        return -1;
    if (!in || !out)
        return -1;

    uint8_t block[16 * 3];
    const uint32_t blocksDown = (height + 3) / 4;
    const uint32_t blocksAcross = (width + 3) / 4;
    for (uint32_t by = 0; by < blocksDown; ++by) {
        // Edge blocks are cut: a height of 6 gives 4 rows for the first block row and 2 for the
        // second.
        const uint32_t rows = (height - by * 4) < 4 ? height - by * 4 : 4;
        for (uint32_t bx = 0; bx < blocksAcross; ++bx) {
            const uint32_t cols = (width - bx * 4) < 4 ? width - bx * 4 : 4;
            etc1_decode_block(in, block);
            in += ETC1_ENCODED_BLOCK_SIZE;
            for (uint32_t y = 0; y < rows; ++y) {
                // The stride is in bytes, so padded rows work; only the first cols pixels of each
                // block row are written.
                uint8_t* row = out + size_t(by * 4 + y) * stride + size_t(bx * 4) * pixelSize;
                const uint8_t* src = block + y * 4 * 3;
                if (pixelSize == 3) {
                    std::memcpy(row, src, cols * 3);
                } else {
                    for (uint32_t x = 0; x < cols; ++x) {
                        const uint8_t* p = src + x * 3;
                        // Keeps the top 5, 6 and 5 bits of red, green and blue, then stores the
                        // low byte first.
                        const uint16_t v = uint16_t(((p[0] & 0xF8) << 8) | ((p[1] & 0xFC) << 3) | (p[2] >> 3));
                        row[x * 2] = uint8_t(v);
                        row[x * 2 + 1] = uint8_t(v >> 8);
                    }
                }
            }
        }
    }
    return 0;
}

bool etc1_pkm_is_valid(const uint8_t* header)
{
    if (!header || std::memcmp(header, "PKM 10", 6) != 0)
        return false;
    const int format = readBE16(header + 6);
    const int encodedWidth = readBE16(header + 8);
    const int encodedHeight = readBE16(header + 10);
    const int width = readBE16(header + 12);
    const int height = readBE16(header + 14);
    // Padding is how far the encoded size rounds up: 32 encoded for 30 real gives 2, which is
    // within the allowed 0..3.
    const int padW = encodedWidth - width;
    const int padH = encodedHeight - height;
    return format == 0 && padW >= 0 && padW <= 3 && padH >= 0 && padH <= 3;
}

// Returns the real size, not the encoded one; neither getter checks the header.
uint32_t etc1_pkm_get_width(const uint8_t* header) { return readBE16(header + 12); }

uint32_t etc1_pkm_get_height(const uint8_t* header) { return readBE16(header + 14); }

} // namespace engine
