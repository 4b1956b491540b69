/*
 * Checks bitmap-font loading using one four-glyph font, kGlyphs, written in both text and binary
 * .fnt form. Both forms must parse to equal tables, the configuration cache must key on the exact
 * path string, and malformed, truncated or byte-corrupted input must fail without reading past the
 * data. Before each test the fixture writes a white 64x64 page image and both font files into a
 * fresh temp directory. After each test it clears the configuration cache. The later tests go
 * through FontAtlasCache to check letter coordinates shifted by the image offset, kerning during
 * layout, and reference-counted sharing of atlases.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/2d/text/BMFontConfiguration.h"
#include "engine/2d/text/FontAtlas.h"
#include "engine/2d/text/FontAtlasCache.h"
#include "engine/2d/text/FontFNT.h"
#include "engine/2d/text/LabelTextFormatter.h"
#include "engine/2d/text/TextUtils.h"
#include "tests/engine/fixtures/SpriteTestSupport.h"
#include "tests/support/TestEnvironment.h"

using namespace engine;

namespace {

// One letter of the test font, holding its rectangle on the page, its draw offsets and its
// advance; all values fit the 16-bit fields that put16 writes, except id, which put32 writes.
struct Glyph
{
    uint32_t id;
    uint16_t x, y, w, h;
    int16_t xoff, yoff, xadv;
};

// One small font, written both ways by the tests.
const Glyph kGlyphs[] = {
    {65, 0, 0, 10, 12, 0, 2, 11},
    {86, 10, 0, 10, 12, -1, 2, 10},
    {32, 20, 0, 0, 0, 0, 0, 5},
    {233, 30, 0, 9, 14, 1, 0, 9},
};

// Text form of kGlyphs plus one kerning pair; a test can pass a page file that does not exist to
// separate configuration parsing from image loading.
std::string textFnt(const std::string& page = "font.png")
{
    // padding=1,2,3,4 is read as top, right, bottom, left, which the padding checks in the first
    // test rely on (top 1, left 4).
    std::string s = "info face=\"Small\" size=16 bold=0 italic=0 padding=1,2,3,4 spacing=1,1\n"
                    "common lineHeight=18 base=14 scaleW=64 scaleH=64 pages=1 packed=0\n"
                    "page id=0 file=\"" + page + "\"\n"
                    "chars count=4\n";
    // Each glyph becomes one "char" line carrying every key, so both forms describe identical
    // tables.
    for (const Glyph& g : kGlyphs)
        s += "char id=" + std::to_string(g.id) + " x=" + std::to_string(g.x) + " y=" + std::to_string(g.y)
             + " width=" + std::to_string(g.w) + " height=" + std::to_string(g.h) + " xoffset="
             + std::to_string(g.xoff) + " yoffset=" + std::to_string(g.yoff) + " xadvance=" + std::to_string(g.xadv)
             + " page=0 chnl=15\n";
    // Ends without a line feed, so the parser must handle data that ends inside a key line.
    s += "kernings count=1\nkerning first=65 second=86 amount=-2";
    return s;
}

// Little-endian, low byte first; a negative value keeps its two's-complement bytes, so -2 is
// written as FE FF.
void put16(std::vector<unsigned char>& b, int v)
{
    b.push_back(static_cast<unsigned char>(v & 0xFF));
    b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

// Little-endian over four bytes; 0x10041 is written as 41 00 01 00.
void put32(std::vector<unsigned char>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}

// Binary block framing: one type byte, a 4-byte little-endian payload length, then the payload;
// the page block "font.png\0" becomes 03 09 00 00 00 followed by nine bytes.
void block(std::vector<unsigned char>& b, int type, const std::vector<unsigned char>& data)
{
    b.push_back(static_cast<unsigned char>(type));
    put32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
}

// Twenty bytes in all: fourteen fixed bytes, then the zero-terminated face name; padding occupies
// bytes 7 to 10, so a shorter block cannot supply it.
std::vector<unsigned char> infoBlock()
{
    std::vector<unsigned char> info;
    put16(info, 16);                     // font size
    info.push_back(0);                   // bit field
    info.push_back(0);                   // charset
    put16(info, 100);                    // stretch
    info.push_back(1);                   // anti-aliasing
    info.insert(info.end(), {1, 2, 3, 4}); // padding top, right, bottom, left
    info.insert(info.end(), {1, 1, 0});  // spacing, outline
    for (char c : std::string("Small"))
        info.push_back(static_cast<unsigned char>(c));
    info.push_back(0);
    return info;
}

// Each record is 20 bytes (4-byte id, seven 2-byte fields, page and channel bytes), so the four
// glyphs make 80 bytes.
std::vector<unsigned char> charsBlock()
{
    std::vector<unsigned char> chars;
    for (const Glyph& g : kGlyphs) {
        put32(chars, g.id);
        put16(chars, g.x);
        put16(chars, g.y);
        put16(chars, g.w);
        put16(chars, g.h);
        put16(chars, g.xoff);
        put16(chars, g.yoff);
        put16(chars, g.xadv);
        chars.push_back(0);
        chars.push_back(15);
    }
    return chars;
}

// Ten bytes per pair: two 4-byte ids and a 2-byte amount; three pairs give the 30-byte block named
// in one case.
std::vector<unsigned char> kerningBlock(std::initializer_list<std::array<int, 3>> pairs)
{
    std::vector<unsigned char> kern;
    for (const auto& p : pairs) {
        put32(kern, static_cast<uint32_t>(p[0]));
        put32(kern, static_cast<uint32_t>(p[1]));
        put16(kern, p[2]);
    }
    return kern;
}

// "BMF" plus version byte 3, then blocks 1 to 5 in order: info, common, page names, chars,
// kerning; the whole file is 163 bytes.
std::vector<unsigned char> binaryFnt()
{
    std::vector<unsigned char> b = {'B', 'M', 'F', 3};
    block(b, 1, infoBlock());
    std::vector<unsigned char> common;
    // Line height 18, base 14, page size 64x64 and one page, matching the text form's common line.
    put16(common, 18);
    put16(common, 14);
    put16(common, 64);
    put16(common, 64);
    put16(common, 1);
    common.insert(common.end(), {0, 0, 0, 0, 0});
    block(b, 2, common);
    block(b, 3, {'f', 'o', 'n', 't', '.', 'p', 'n', 'g', 0});
    block(b, 4, charsBlock());
    block(b, 5, kerningBlock({{65, 86, -2}}));
    return b;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the next line runs.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Parses an exact-size heap copy, so a read past the data is caught by AddressSanitizer.
bool parseExact(const std::vector<unsigned char>& bytes, BMFontConfiguration& config)
{
    // An empty input still gets a one-byte block because the parser is handed size 0; the
    // allocation is only there to give a non-null pointer.
    auto* copy = static_cast<unsigned char*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!bytes.empty())
        std::memcpy(copy, bytes.data(), bytes.size());
    const bool ok = config.parseConfigData(copy, bytes.size(), "/fonts/test.fnt");
    std::free(copy);
    return ok;
}

class BMFontTest : public sprite_test::Stage
{
protected:
    void SetUp() override
    {
        Stage::SetUp();
        dir = engine_test::TestEnvironment::instance().makeTempDir("bmfont");
        // The page image must exist for FontFNT and the atlases to load; its 64x64 size matches
        // scaleW and scaleH.
        ASSERT_TRUE(sprite_test::writePng(dir + "/font.png", 64, 64, sprite_test::solid(64, 64, {255, 255, 255, 255})));
        writeFile(dir + "/text.fnt", textFnt());
        const std::vector<unsigned char> bin = binaryFnt();
        writeFile(dir + "/binary.fnt", std::string(bin.begin(), bin.end()));
    }
    void TearDown() override
    {
        // Clearing the cache makes every test parse its own files instead of receiving
        // configurations cached by an earlier test.
        BMFontConfiguration::removeCache();
        Stage::TearDown();
    }

    std::string dir;
};

// Glyphs are compared index by index, so both parsers must also record letters in the same order.
void expectSameTables(const BMFontConfiguration& a, const BMFontConfiguration& b)
{
    ASSERT_EQ(a.getFontDefs().size(), b.getFontDefs().size());
    for (size_t i = 0; i < a.getFontDefs().size(); ++i) {
        const BMFontDef& x = a.getFontDefs()[i];
        const BMFontDef& y = b.getFontDefs()[i];
        // Labels any failure below with the letter's id.
        SCOPED_TRACE(x.charID);
        EXPECT_EQ(x.charID, y.charID);
        EXPECT_TRUE(x.rect.equals(y.rect));
        EXPECT_EQ(x.xOffset, y.xOffset);
        EXPECT_EQ(x.yOffset, y.yOffset);
        EXPECT_EQ(x.xAdvance, y.xAdvance);
    }
    EXPECT_EQ(a.getCharacterSet(), b.getCharacterSet());
    EXPECT_EQ(a.getCommonHeight(), b.getCommonHeight());
    EXPECT_EQ(a.getPadding().top, b.getPadding().top);
    EXPECT_EQ(a.getPadding().right, b.getPadding().right);
    EXPECT_EQ(a.getPadding().bottom, b.getPadding().bottom);
    EXPECT_EQ(a.getPadding().left, b.getPadding().left);
    EXPECT_EQ(a.getAtlasName(), b.getAtlasName());
    EXPECT_EQ(a.getKerningCount(), b.getKerningCount());
    EXPECT_EQ(a.getKerningAmount('A', 'V'), b.getKerningAmount('A', 'V'));
}

} // namespace

TEST_F(BMFontTest, TextAndBinaryFormsLoadToEqualTables)
{
    BMFontConfiguration* text = BMFontConfiguration::create(dir + "/text.fnt");
    BMFontConfiguration* binary = BMFontConfiguration::create(dir + "/binary.fnt");
    ASSERT_NE(text, nullptr);
    ASSERT_NE(binary, nullptr);
    expectSameTables(*text, *binary);

    // And the values are the font's, not merely equal.
    ASSERT_EQ(text->getFontDefs().size(), 4u);
    // Index 1 is 'V', the glyph with a negative x offset.
    EXPECT_EQ(text->getFontDefs()[1].charID, 86u);
    EXPECT_TRUE(text->getFontDefs()[1].rect.equals(Rect(10, 0, 10, 12)));
    EXPECT_EQ(text->getFontDefs()[1].xOffset, -1);
    EXPECT_EQ(text->getCommonHeight(), 18);
    EXPECT_EQ(text->getPadding().top, 1);
    EXPECT_EQ(text->getPadding().left, 4);
    // The page name is resolved against the .fnt file's directory, so "font.png" becomes dir +
    // "/font.png".
    EXPECT_EQ(text->getAtlasName(), dir + "/font.png");
    EXPECT_EQ(text->getKerningAmount('A', 'V'), -2);
    // Kerning is directional: only (A, V) was given.
    EXPECT_EQ(text->getKerningAmount('V', 'A'), 0);
}

TEST_F(BMFontTest, CacheParsesEachNameOnce)
{
    BMFontConfiguration* first = BMFontConfiguration::create(dir + "/text.fnt");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(BMFontConfiguration::create(dir + "/text.fnt"), first);
    // The same file under another name is parsed again.
    BMFontConfiguration* other = BMFontConfiguration::create(dir + "/./text.fnt");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    // A file that cannot be read yields null.
    EXPECT_EQ(BMFontConfiguration::create(dir + "/missing.fnt"), nullptr);
}

TEST_F(BMFontTest, TextLinesAreReadByTheirOwnKeys)
{
    struct Case
    {
        const char* name;
        std::string file;
        bool parses;
        std::vector<unsigned int> ids;
    };
    const Case cases[] = {
        {"count line ignored, char line read", "chars count=1\nchar id=66 xadvance=3\n", true, {66}},
        {"no char lines", "info face=\"x\"\ncommon lineHeight=10\n", false, {}},
        // An id beyond 16 bits would alias letter 0x41; it is skipped.
        {"ids of 0x10000 and above skipped", "char id=65601 xadvance=1\nchar id=65 xadvance=2\n", true, {65}},
        {"negative id skipped", "char id=-3 xadvance=1\nchar id=67\n", true, {67}},
        {"last line without a line feed", "char id=68", true, {68}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BMFontConfiguration config;
        // The "no char lines" case must fail even though its other lines are well formed.
        EXPECT_EQ(parseExact(std::vector<unsigned char>(c.file.begin(), c.file.end()), config), c.parses);
        std::vector<unsigned int> ids;
        for (const BMFontDef& d : config.getFontDefs())
            ids.push_back(d.charID);
        EXPECT_EQ(ids, c.ids);
    }

    BMFontConfiguration config;
    const std::string file = "char id=65 x=1 y=2 width=3 height=4 xoffset=5 yoffset=6\n"
                             "page id=0 file=\"unterminated.png\n"
                             "kerning first=65 second=86 amount=-2\n"
                             "kerning first=65601 second=86 amount=7\n"
                             "kerning first=65 second=65622 amount=9\n";
    // The first line has no xadvance key, the page name has no closing quote, and the two last
    // kerning pairs use ids of 17 bits or more.
    ASSERT_TRUE(parseExact(std::vector<unsigned char>(file.begin(), file.end()), config));
    // A char line without "xadvance=" advances by 0.
    EXPECT_EQ(config.getFontDef(65)->xAdvance, 0);
    EXPECT_EQ(config.getFontDef(65)->yOffset, 6);
    // A page name without its closing quote is no name.
    EXPECT_EQ(config.getAtlasName(), "");
    // Pairs of ids beyond 16 bits neither overwrite nor alias the (A, V) pair.
    EXPECT_EQ(config.getKerningCount(), 1u);
    EXPECT_EQ(config.getKerningAmount('A', 'V'), -2);
}

TEST_F(BMFontTest, BinaryBlocksAreBoundedByTheirLengths)
{
    // Builds a binary file from the given blocks in the given order behind a valid header, so
    // blocks can be missing, repeated or malformed.
    auto withBlocks = [](std::initializer_list<std::pair<int, std::vector<unsigned char>>> blocks) {
        std::vector<unsigned char> b = {'B', 'M', 'F', 3};
        for (const auto& [type, data] : blocks)
            block(b, type, data);
        return b;
    };
    const std::vector<unsigned char> chars = charsBlock();
    std::vector<unsigned char> charsWithTail = chars;
    charsWithTail.insert(charsWithTail.end(), {1, 2, 3});
    // A single 20-byte char record whose id 0x10041 has the same low 16 bits as 'A'.
    std::vector<unsigned char> astral;
    put32(astral, 0x10041);
    astral.resize(20, 0);

    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
        bool parses;
        size_t letters;
        size_t kernings;
    };
    // Each case states whether parsing succeeds and how many letters and kerning pairs remain;
    // cases without a block 5 expect no pairs.
    std::vector<Case> cases = {
        {"well formed", binaryFnt(), true, 4, 1},
        {"info block too short for the padding", withBlocks({{4, chars}, {1, {1, 2, 3, 4}}}), false, 0, 0},
        {"common block too short for the line height", withBlocks({{4, chars}, {2, {18}}}), false, 0, 0},
        {"page name without its zero", withBlocks({{4, chars}, {3, {'a', 'b', 'c'}}}), false, 0, 0},
        {"partial char record ignored", withBlocks({{4, charsWithTail}}), true, 4, 0},
        {"astral char id skipped", withBlocks({{4, astral}, {4, chars}}), true, 4, 0},
        {"30-byte kerning block: 3 pairs", withBlocks({{4, chars}, {5, kerningBlock({{65, 86, -2}, {86, 65, -1}, {65, 65, 1}})}}),
         true, 4, 3},
        {"astral kerning pair skipped", withBlocks({{4, chars}, {5, kerningBlock({{0x10041, 86, 5}})}}), true, 4, 0},
        {"unknown block skipped", withBlocks({{9, {1, 2, 3}}, {4, chars}}), true, 4, 0},
        {"header only", {'B', 'M', 'F'}, false, 0, 0},
    };
    // A block claiming more bytes than there are ends the reading.
    std::vector<unsigned char> overlong = withBlocks({{4, chars}});
    // Type 5 with a length of 0x7FFFFFFF but only 2 bytes of payload; the chars read before it are
    // kept and the parse still succeeds.
    overlong.insert(overlong.end(), {5, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2});
    cases.push_back({"block past the end", overlong, true, 4, 0});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BMFontConfiguration config;
        EXPECT_EQ(parseExact(c.bytes, config), c.parses);
        EXPECT_EQ(config.getFontDefs().size(), c.letters);
        EXPECT_EQ(config.getKerningCount(), c.kernings);
    }
}

// Tries every prefix of the 163-byte file and every byte set to 0x00, 0x7F and 0xFF, which is 489
// corrupted copies. Under AddressSanitizer any read past a buffer aborts the run.
TEST_F(BMFontTest, EveryTruncationAndByteCorruptionFailsCleanly)
{
    const std::vector<unsigned char> whole = binaryFnt();
    for (size_t length = 0; length < whole.size(); ++length) {
        BMFontConfiguration config;
        const bool ok = parseExact(std::vector<unsigned char>(whole.begin(), whole.begin() + static_cast<long>(length)),
                                   config);
        // Success must match whether any character was recorded: no font with zero letters, and no
        // failure after letters were read.
        EXPECT_EQ(ok, !config.getCharacterSet().empty()) << "length " << length;
    }
    for (size_t at = 0; at < whole.size(); ++at) {
        for (unsigned char value : {0x00, 0x7F, 0xFF}) {
            std::vector<unsigned char> bytes = whole;
            bytes[at] = value;
            BMFontConfiguration config;
            const bool ok = parseExact(bytes, config);
            EXPECT_EQ(ok, !config.getCharacterSet().empty()) << "byte " << at;
            for (const BMFontDef& d : config.getFontDefs())
                EXPECT_LT(d.charID, 0x10000u);
        }
    }
}

TEST_F(BMFontTest, FontAtlasPointsIntoThePageAndKerningMovesTheFollowingLetters)
{
    // The offset (3, 4) is added to every letter's page coordinates: 'V' at page x 10, y 0 maps to
    // U 13, V 4.
    FontAtlas* atlas = FontAtlasCache::getFontAtlasFNT(dir + "/binary.fnt", Point(3, 4));
    ASSERT_NE(atlas, nullptr);
    EXPECT_FLOAT_EQ(atlas->getCommonLineHeight(), 18);
    ASSERT_NE(atlas->getTexture(0), nullptr);
    FontLetterDefinition v;
    ASSERT_TRUE(atlas->getLetterDefinitionForChar('V', v));
    EXPECT_FLOAT_EQ(v.U, 13);
    EXPECT_FLOAT_EQ(v.V, 4);
    EXPECT_FLOAT_EQ(v.width, 10);
    EXPECT_FLOAT_EQ(v.offsetX, -1);
    EXPECT_EQ(v.xAdvance, 10);
    EXPECT_TRUE(v.validDefinition);

    LabelLayout layout;
    layout.fontAtlas = atlas;
    layout.commonLineHeight = atlas->getCommonLineHeight();
    layout.setCurrentString(utf8ToUtf16("AVA"));
    // Pen positions worked out: A at 0 advances 11; V is drawn at 11 + offset -1 + kerning -2 = 8;
    // the second A (offset 0) is drawn at 11 - 2 + 10 = 19.
    ASSERT_TRUE(LabelTextFormatter::createStringSprites(layout));
    // A stays; V (offset -1) and everything after it move 2 pixels left.
    EXPECT_FLOAT_EQ(layout.lettersInfo[0].position.x, 0);
    EXPECT_FLOAT_EQ(layout.lettersInfo[1].position.x, 11 - 1 - 2);
    EXPECT_FLOAT_EQ(layout.lettersInfo[2].position.x, 11 - 2 + 10);
    layout.fontAtlas = nullptr;

    // The image offset is not part of the key: the first atlas comes back.
    FontAtlas* again = FontAtlasCache::getFontAtlasFNT(dir + "/binary.fnt", Point(50, 50));
    EXPECT_EQ(again, atlas);
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(again));
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(atlas));
}

TEST_F(BMFontTest, SharedAtlasGoesWithItsLastUser)
{
    const size_t before = FontAtlasCache::getCachedCount();
    FontAtlas* a = FontAtlasCache::getFontAtlasFNT(dir + "/text.fnt");
    FontAtlas* b = FontAtlasCache::getFontAtlasFNT(dir + "/text.fnt");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    // Each get adds one reference to the shared atlas, and the cache holds one entry for it.
    EXPECT_EQ(a->getReferenceCount(), 2u);
    EXPECT_EQ(FontAtlasCache::getCachedCount(), before + 1);

    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(a));
    EXPECT_EQ(FontAtlasCache::getCachedCount(), before + 1);
    // The last release removes the entry; releasing null reports false.
    EXPECT_TRUE(FontAtlasCache::releaseFontAtlas(b));
    EXPECT_EQ(FontAtlasCache::getCachedCount(), before);
    EXPECT_FALSE(FontAtlasCache::releaseFontAtlas(nullptr));
}

TEST_F(BMFontTest, MissingPageImageGivesNoFontButKeepsTheConfiguration)
{
    writeFile(dir + "/nopage.fnt", textFnt("absent.png"));
    // With the page image missing, both the font and its atlas come back null.
    EXPECT_EQ(FontFNT::create(dir + "/nopage.fnt"), nullptr);
    EXPECT_EQ(FontAtlasCache::getFontAtlasFNT(dir + "/nopage.fnt"), nullptr);
    // The configuration itself still parses and is cached, so a second create returns the same
    // pointer.
    BMFontConfiguration* config = BMFontConfiguration::create(dir + "/nopage.fnt");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(BMFontConfiguration::create(dir + "/nopage.fnt"), config);
}
