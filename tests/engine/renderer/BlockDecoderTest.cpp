/*
 * Checks the ETC1, S3TC and ATITC block decoders against hand-built blocks whose pixels are worked
 * out by hand. Helpers pack the parts of a block: big-endian ETC1 words with per-pixel index bits,
 * little-endian 565 colour pairs with 2-bit indices, 4-bit explicit alphas and 3-bit interpolated
 * alphas. `concat` puts an alpha block before its colour block. The decode wrappers prefill their
 * RGBA output with 0xEE before calling the decoder.
 */
#include <gtest/gtest.h>

#include <array>
#include <map>

#include "ImageSamples.h"
#include "engine/renderer/ATITCDecoder.h"
#include "engine/renderer/ETC1Decoder.h"
#include "engine/renderer/S3TCDecoder.h"

using namespace engine;
using image_samples::Bytes;

namespace {

using RGB = std::array<int, 3>;
using RGBA = std::array<int, 4>;

// ---- ETC1 helpers: a block is two big-endian words. ----

Bytes etcBlock(uint32_t high, uint32_t low)
{
    // The high word is bytes 0 to 3 and the low word bytes 4 to 7, each most significant byte
    // first.
    Bytes b(8);
    image_samples::putBE32(b, 0, high);
    image_samples::putBE32(b, 4, low);
    return b;
}

// Pixel (x, y) -> 2-bit index (msb, lsb); pixels are numbered down the columns.
uint32_t etcIndices(const std::map<std::pair<int, int>, int>& indices)
{
    uint32_t low = 0;
    for (const auto& [pos, index] : indices) {
        // bit = x * 4 + y, so (1, 0) is bit 4. An index of 3 at (0, 2) sets bits 2 and 18: low bit
        // in the lower half, high bit 16 above.
        const int bit = pos.first * 4 + pos.second;
        if (index & 1)
            low |= 1u << bit;
        if (index & 2)
            low |= 1u << (bit + 16);
    }
    return low;
}

RGB etcPixel(const uint8_t* rgb48, int x, int y)
{
    // 48 bytes: 16 RGB pixels in row-major order.
    const uint8_t* p = rgb48 + (y * 4 + x) * 3;
    return {p[0], p[1], p[2]};
}

RGBA rgbaAt(const Bytes& px, int width, int x, int y)
{
    // Row-major RGBA with the given image width.
    const uint8_t* p = &px[(size_t(y) * size_t(width) + size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// ---- S3TC / ATC helpers ----

Bytes colourBlock(uint16_t c0, uint16_t c1, const std::vector<int>& indices)
{
    Bytes b(8);
    image_samples::putLE16(b, 0, c0);
    image_samples::putLE16(b, 2, c1);
    // Pixel i uses bits 2i and 2i+1 from bit 0 upward. Pixels past the list stay at index 0,
    // colour 0.
    uint32_t bits = 0;
    for (size_t i = 0; i < indices.size(); ++i)
        bits |= uint32_t(indices[i] & 3) << (2 * i);
    image_samples::putLE32(b, 4, bits);
    return b;
}

Bytes explicitAlphaBlock(const std::vector<int>& nibbles)
{
    Bytes b(8, 0);
    // Two nibbles per byte, even pixel low: {15, 0, 8, 1} gives bytes 0x0F and 0x18.
    for (size_t i = 0; i < nibbles.size(); ++i)
        b[i / 2] |= uint8_t((nibbles[i] & 15) << ((i & 1) * 4));
    return b;
}

Bytes interpolatedAlphaBlock(uint8_t a0, uint8_t a1, const std::vector<int>& indices)
{
    Bytes b(8, 0);
    b[0] = a0;
    b[1] = a1;
    // The endpoints sit in bytes 0 and 1; 16 three-bit indices fill the 48 bits of bytes 2 to 7,
    // least significant byte first.
    uint64_t bits = 0;
    for (size_t i = 0; i < indices.size(); ++i)
        bits |= uint64_t(indices[i] & 7) << (3 * i);
    for (int i = 0; i < 6; ++i)
        b[2 + size_t(i)] = uint8_t(bits >> (8 * i));
    return b;
}

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes decodeS3TC(const Bytes& blocks, int w, int h, S3TCDecodeFlag type)
{
    // Sized for RGBA at w × h; the 0xEE fill marks bytes the decoder leaves alone.
    Bytes out(size_t(w) * size_t(h) * 4, 0xEE);
    s3tc_decode(blocks.data(), out.data(), w, h, type);
    return out;
}

Bytes decodeATC(const Bytes& blocks, int w, int h, ATITCDecodeFlag type)
{
    Bytes out(size_t(w) * size_t(h) * 4, 0xEE);
    atitc_decode(blocks.data(), out.data(), w, h, type);
    return out;
}

} // namespace

// ---- ETC1 ----

TEST(Etc1Decoder, IndividualModeSideBySideHalves)
{
    // Halves: left (R,G,B) = (A,3,0) -> (170,51,0) with table 0; right (5,C,F) -> (85,204,255)
    // with table 7.
    const uint32_t high = (0xAu << 28) | (0x5u << 24) | (0x3u << 20) | (0xCu << 16) | (0x0u << 12) | (0xFu << 8) |
                          (0u << 5) | (7u << 2);
    // Table 0 adds +2, +8, -2 and -8 for indices 0 to 3: (1, 0) takes +8, (0, 1) -2 and (0, 2) -8.
    // Unlisted pixels take +2, as (0, 0) does at 172. Table 7's +47 and -183 give the right half.
    const uint32_t low = etcIndices({{{1, 0}, 1}, {{0, 1}, 2}, {{0, 2}, 3}, {{3, 3}, 3}, {{2, 0}, 0}});
    uint8_t rgb[48];
    // The diff and flip bits (bits 1 and 0) are clear, so the two 4-bit colours fill the left and
    // right halves.
    etc1_decode_block(etcBlock(high, low).data(), rgb);
    EXPECT_EQ(etcPixel(rgb, 0, 0), (RGB{172, 53, 2}));
    EXPECT_EQ(etcPixel(rgb, 1, 0), (RGB{178, 59, 8}));
    EXPECT_EQ(etcPixel(rgb, 0, 1), (RGB{168, 49, 0})); // clamped at 0
    EXPECT_EQ(etcPixel(rgb, 0, 2), (RGB{162, 43, 0}));
    EXPECT_EQ(etcPixel(rgb, 2, 0), (RGB{132, 251, 255})); // clamped at 255
    EXPECT_EQ(etcPixel(rgb, 3, 3), (RGB{0, 21, 72}));
}

TEST(Etc1Decoder, DifferentialModeWithFlippedHalves)
{
    // Base (20, 31, 0) in 5 bits, deltas (-3, 0, +3); top half table 1, bottom half table 2.
    const uint32_t high = (20u << 27) | ((uint32_t(-3) & 7u) << 24) | (31u << 19) | (0u << 16) | (0u << 11) |
                          (3u << 8) | (1u << 5) | (2u << 2) | 2u | 1u;
    const uint32_t low = etcIndices({{{0, 0}, 0}, {{0, 2}, 1}, {{3, 1}, 3}, {{3, 3}, 2}});
    uint8_t rgb[48];
    // Both low bits are set: differential mode, halves on top and bottom. Table 1 gives ±5 and ±17
    // and table 2 gives ±9 and ±29; for example, index 1 at (0, 2) adds 29.
    etc1_decode_block(etcBlock(high, low).data(), rgb);
    EXPECT_EQ(etcPixel(rgb, 0, 0), (RGB{170, 255, 5}));   // 165,255,0 + 5
    EXPECT_EQ(etcPixel(rgb, 0, 2), (RGB{169, 255, 53}));  // 140,255,24 + 29
    EXPECT_EQ(etcPixel(rgb, 3, 1), (RGB{148, 238, 0}));   // top half - 17
    EXPECT_EQ(etcPixel(rgb, 3, 3), (RGB{131, 246, 15}));  // bottom half - 9
}

TEST(Etc1Decoder, FlipBitChoosesTheSplit)
{
    // Left/top half black, other half white, all modifiers +2.
    const uint32_t base = (0x0u << 28) | (0xFu << 24) | (0x0u << 20) | (0xFu << 16) | (0x0u << 12) | (0xFu << 8);
    uint8_t rgb[48];
    // All indices are 0 (+2), and flip is clear: (1, 3) in the left half is 0 + 2, and (2, 0)
    // clamps at 255.
    etc1_decode_block(etcBlock(base, 0).data(), rgb);
    EXPECT_EQ(etcPixel(rgb, 1, 3), (RGB{2, 2, 2}));
    EXPECT_EQ(etcPixel(rgb, 2, 0), (RGB{255, 255, 255}));
    // With the flip bit set, the black half is the top, so (3, 1) is black and (0, 2) white.
    etc1_decode_block(etcBlock(base | 1u, 0).data(), rgb);
    EXPECT_EQ(etcPixel(rgb, 3, 1), (RGB{2, 2, 2}));
    EXPECT_EQ(etcPixel(rgb, 0, 2), (RGB{255, 255, 255}));
}

TEST(Etc1Decoder, ImageClipsEdgeBlocksAndWritesRgb565)
{
    // A 5 x 2 image needs two blocks; the second block contributes one column.
    const uint32_t red = (0xFu << 28) | (0xFu << 24);
    const Bytes blocks = concat(etcBlock(red, 0), etcBlock(0, 0));
    Bytes rgb(5 * 2 * 3, 0xEE);
    // Pixel x 4 of each row comes from the zero block. Byte 12 is (4, 0) and bytes 27 to 29 are
    // (4, 1), both 2, 2, 2.
    ASSERT_EQ(etc1_decode_image(blocks.data(), rgb.data(), 5, 2, 3, 15), 0);
    EXPECT_EQ(Bytes(rgb.begin(), rgb.begin() + 3), Bytes({255, 2, 2}));
    EXPECT_EQ(Bytes(rgb.begin() + 12, rgb.begin() + 15), Bytes({2, 2, 2}));
    EXPECT_EQ(Bytes(rgb.begin() + 27, rgb.end()), Bytes({2, 2, 2}));

    Bytes r565(5 * 2 * 2, 0xEE);
    // R 255 keeps five bits (31 << 11), while G and B of 2 drop to 0, giving 0xF800 with its low
    // byte first.
    ASSERT_EQ(etc1_decode_image(blocks.data(), r565.data(), 5, 2, 2, 10), 0);
    // (255, 2, 2) -> 0xF800 little-endian.
    EXPECT_EQ(r565[0], 0x00);
    EXPECT_EQ(r565[1], 0xF8);

    // A fourth argument of 4 is refused with -1.
    EXPECT_EQ(etc1_decode_image(blocks.data(), rgb.data(), 5, 2, 4, 20), -1);
}

TEST(Etc1Decoder, PkmHeaderValidity)
{
    struct Case
    {
        uint16_t encodedW, encodedH, w, h, format;
        bool valid;
    };
    // The encoded size must equal the real size rounded up to a multiple of 4: width 5 in 8
    // passes, 4 in 8 fails, as do 8 in 4 and format 1.
    const Case cases[] = {
        {8, 8, 5, 8, 0, true},  {8, 8, 8, 8, 0, true},  {8, 8, 4, 8, 0, false},
        {8, 8, 8, 4, 0, false}, {4, 4, 8, 4, 0, false}, {8, 8, 8, 8, 1, false},
    };
    for (const Case& c : cases) {
        const Bytes h = image_samples::makePkm(c.encodedW, c.encodedH, c.w, c.h, {}, c.format);
        EXPECT_EQ(etc1_pkm_is_valid(h.data()), c.valid) << c.encodedW << "x" << c.encodedH << " " << c.w << "x" << c.h;
    }
    Bytes bad = image_samples::makePkm(8, 8, 8, 8, {});
    bad[4] = '2';
    EXPECT_FALSE(etc1_pkm_is_valid(bad.data()));
    // 257 × 10 rounds up to 260 × 12; the getters return the real size.
    const Bytes ok = image_samples::makePkm(260, 12, 257, 10, {});
    EXPECT_EQ(etc1_pkm_get_width(ok.data()), 257u);
    EXPECT_EQ(etc1_pkm_get_height(ok.data()), 10u);
}

// ---- S3TC ----

TEST(S3TCDecoder, Dxt1ThreeColourModeGivesTransparentBlack)
{
    // colour 0 (black) <= colour 1 (white): index 2 is the average, index 3 transparent black.
    const Bytes px = decodeS3TC(colourBlock(0x0000, 0xFFFF, {0, 1, 2, 3}), 4, 4, S3TCDecodeFlag::DXT1);
    // White expands to 248, 255, 248, and the average rounds down: 255 / 2 is 127.
    EXPECT_EQ(rgbaAt(px, 4, 0, 0), (RGBA{0, 0, 0, 255}));
    EXPECT_EQ(rgbaAt(px, 4, 1, 0), (RGBA{248, 255, 248, 255}));
    EXPECT_EQ(rgbaAt(px, 4, 2, 0), (RGBA{124, 127, 124, 255}));
    EXPECT_EQ(rgbaAt(px, 4, 3, 0), (RGBA{0, 0, 0, 0}));
}

TEST(S3TCDecoder, Dxt1FourColourModeScalesByTwentyOneSixtyFourths)
{
    // Colour 0 is greater, so four colours. Index 2 is 2 × 248 × 21 / 64 = 162 and index 3 is 248
    // × 21 / 64 = 81.
    const Bytes px = decodeS3TC(colourBlock(0xF800, 0x001F, {0, 1, 2, 3}), 4, 4, S3TCDecodeFlag::DXT1);
    EXPECT_EQ(rgbaAt(px, 4, 0, 0), (RGBA{248, 0, 0, 255}));
    EXPECT_EQ(rgbaAt(px, 4, 1, 0), (RGBA{0, 0, 248, 255}));
    EXPECT_EQ(rgbaAt(px, 4, 2, 0), (RGBA{162, 0, 81, 255}));
    EXPECT_EQ(rgbaAt(px, 4, 3, 0), (RGBA{81, 0, 162, 255}));
}

TEST(S3TCDecoder, Dxt3UsesExplicitAlphaAndAlwaysFourColours)
{
    const Bytes block = concat(explicitAlphaBlock({15, 0, 8, 1}), colourBlock(0x0000, 0xFFFF, {3, 3, 3, 3}));
    const Bytes px = decodeS3TC(block, 4, 4, S3TCDecodeFlag::DXT3);
    // Each nibble n becomes n × 17: 8 gives 136 and 1 gives 17.
    EXPECT_EQ(rgbaAt(px, 4, 0, 0)[3], 255);
    EXPECT_EQ(rgbaAt(px, 4, 1, 0)[3], 0);
    EXPECT_EQ(rgbaAt(px, 4, 2, 0)[3], 136);
    EXPECT_EQ(rgbaAt(px, 4, 3, 0)[3], 17);
    // No transparent-black slot in DXT3: index 3 is (c0 + 2 c1) * 21 / 64.
    EXPECT_EQ(rgbaAt(px, 4, 0, 0), (RGBA{162, 167, 162, 255}));
}

TEST(S3TCDecoder, Dxt5InterpolatesAlphaInBothModes)
{
    const Bytes sevenths =
        concat(interpolatedAlphaBlock(255, 0, {0, 1, 2, 7, 4}), colourBlock(0xFFFF, 0xFFFF, {}));
    // a0 > a1 gives eight values. Index k from 2 to 7 is ((8 - k) a0 + (k - 1) a1) / 7: k = 2
    // gives 218, k = 7 gives 36, and k = 4 at (0, 1) gives 145.
    const Bytes a = decodeS3TC(sevenths, 4, 4, S3TCDecodeFlag::DXT5);
    EXPECT_EQ(rgbaAt(a, 4, 0, 0)[3], 255);
    EXPECT_EQ(rgbaAt(a, 4, 1, 0)[3], 0);
    EXPECT_EQ(rgbaAt(a, 4, 2, 0)[3], 218);
    EXPECT_EQ(rgbaAt(a, 4, 3, 0)[3], 36);
    EXPECT_EQ(rgbaAt(a, 4, 0, 1)[3], 145);

    const Bytes fifths =
        concat(interpolatedAlphaBlock(0, 100, {2, 5, 6, 7}), colourBlock(0xFFFF, 0xFFFF, {}));
    // a0 ≤ a1 gives six values, ((6 - k) a0 + (k - 1) a1) / 5: k = 2 gives 20 and k = 5 gives 80.
    // Indices 6 and 7 are fixed at 0 and 255.
    const Bytes b = decodeS3TC(fifths, 4, 4, S3TCDecodeFlag::DXT5);
    EXPECT_EQ(rgbaAt(b, 4, 0, 0)[3], 20);
    EXPECT_EQ(rgbaAt(b, 4, 1, 0)[3], 80);
    EXPECT_EQ(rgbaAt(b, 4, 2, 0)[3], 0);
    EXPECT_EQ(rgbaAt(b, 4, 3, 0)[3], 255);
}

TEST(S3TCDecoder, BlocksLandInRowsAndEdgesAreClipped)
{
    // 6 x 5: 2 x 2 blocks; block (1,1) is red and covers only pixels x 4-5, y 4.
    Bytes blocks;
    for (int i = 0; i < 3; ++i)
        blocks = concat(blocks, colourBlock(0x001F, 0x001F, {}));
    blocks = concat(blocks, colourBlock(0xF800, 0xF800, {}));
    // Blocks run row by row, so the fourth, red block is (1, 1). Pixel (3, 3) is from block (0, 0)
    // and (3, 4) from block (0, 1).
    const Bytes px = decodeS3TC(blocks, 6, 5, S3TCDecodeFlag::DXT1);
    EXPECT_EQ(px.size(), size_t(6 * 5 * 4));
    EXPECT_EQ(rgbaAt(px, 6, 3, 3), (RGBA{0, 0, 248, 255}));
    EXPECT_EQ(rgbaAt(px, 6, 5, 4), (RGBA{248, 0, 0, 255}));
    EXPECT_EQ(rgbaAt(px, 6, 4, 4), (RGBA{248, 0, 0, 255}));
    EXPECT_EQ(rgbaAt(px, 6, 3, 4), (RGBA{0, 0, 248, 255}));
}

// ---- ATC ----

TEST(ATITCDecoder, ColourZeroIsFiveFiveFiveAndColourOneFiveSixFive)
{
    // Colour 0 0x03E0: bits 4-9 = 62 -> 248, low bits from bits 8-9 -> 251.
    // Colour 1 0x07E0: bits 5-10 = 63 -> 252, low bits from bits 9-10 -> 255.
    const Bytes px = decodeATC(colourBlock(0x03E0, 0x07E0, {0, 3, 1, 2}), 4, 4, ATITCDecodeFlag::ATC_RGB);
    EXPECT_EQ(rgbaAt(px, 4, 0, 0), (RGBA{0, 251, 0, 255}));
    EXPECT_EQ(rgbaAt(px, 4, 1, 0), (RGBA{0, 255, 0, 255}));
    EXPECT_EQ(rgbaAt(px, 4, 2, 0), (RGBA{0, (2 * 251 + 255) * 21 / 64, 0, 255}));
    EXPECT_EQ(rgbaAt(px, 4, 3, 0), (RGBA{0, (251 + 2 * 255) * 21 / 64, 0, 255}));
}

TEST(ATITCDecoder, ModeBitGivesBlackAndTheQuarterDifference)
{
    // Colour 0 0xFC00 (mode bit, bits 10-14 = 31 -> byte 2 = 248); colour 1 0xF800 -> byte 2 = 248.
    const Bytes px = decodeATC(colourBlock(0xFC00, 0xF800, {0, 1, 2, 3}), 4, 4, ATITCDecodeFlag::ATC_RGB);
    EXPECT_EQ(rgbaAt(px, 4, 0, 0), (RGBA{0, 0, 0, 255}));
    // With the mode bit set, index 0 is black and index 1 is 248 less a quarter of 248. Indices 2
    // and 3 give the two colours, both 248 here.
    EXPECT_EQ(rgbaAt(px, 4, 1, 0), (RGBA{0, 0, 248 - 62, 255}));
    EXPECT_EQ(rgbaAt(px, 4, 2, 0), (RGBA{0, 0, 248, 255}));
    EXPECT_EQ(rgbaAt(px, 4, 3, 0), (RGBA{0, 0, 248, 255}));
}

TEST(ATITCDecoder, AlphaBlocksFollowDxt3AndDxt5)
{
    const Bytes colour = colourBlock(0x001F, 0x001F, {});
    const Bytes explicitPx =
        decodeATC(concat(explicitAlphaBlock({15, 4}), colour), 4, 4, ATITCDecodeFlag::ATC_EXPLICIT_ALPHA);
    // Explicit alpha 15 is 255 and 4 is 68, as in DXT3.
    EXPECT_EQ(rgbaAt(explicitPx, 4, 0, 0), (RGBA{248, 4, 0, 255}));
    EXPECT_EQ(rgbaAt(explicitPx, 4, 1, 0)[3], 68);
    const Bytes interpolatedPx = decodeATC(concat(interpolatedAlphaBlock(255, 0, {2}), colour), 4, 4,
                                           ATITCDecodeFlag::ATC_INTERPOLATED_ALPHA);
    // Index 2 with 255 and 0 gives 218, the same as the DXT5 case.
    EXPECT_EQ(rgbaAt(interpolatedPx, 4, 0, 0)[3], 218);
}
