#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/2d/Scene.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/text/BMFontConfiguration.h"
#include "engine/2d/text/FontAtlas.h"
#include "engine/2d/text/FontAtlasCache.h"
#include "engine/2d/text/Label.h"
#include "engine/director/Director.h"
#include "engine/platform/GLView.h"
#include "engine/platform/PlatformView.h"
#include "engine/platform/SystemFontRenderer.h"
#include "engine/renderer/GLCalls.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureAtlas.h"
#include "tests/engine/fixtures/SpriteTestSupport.h"
#include "tests/support/PinnedFonts.h"
#include "tests/support/TestEnvironment.h"

using namespace engine;
using engine_test::RGBA;

namespace {

const char* const kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

const RGBA kWhite = {255, 255, 255, 255};
const RGBA kRed = {255, 0, 0, 255};
const RGBA kGreen = {0, 255, 0, 255};
const RGBA kBlue = {0, 0, 255, 255};
const RGBA kBlack = {0, 0, 0, 255};

class LabelTest : public sprite_test::Stage
{
protected:
    LabelTest() : Stage(128, 64) {}

    void SetUp() override
    {
        engine_test::pinFonts();
        Stage::SetUp();
        dir = engine_test::TestEnvironment::instance().makeTempDir("labels");
        // A bitmap font: 'A' a white 10 x 12 block, 'B' a red one, the space a 10 px gap.
        std::vector<RGBA> sheet = sprite_test::solid(64, 64, {0, 0, 0, 0});
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 20; ++x)
                sheet[static_cast<size_t>(y * 64 + x)] = x < 10 ? kWhite : kRed;
        ASSERT_TRUE(sprite_test::writePng(dir + "/blocks.png", 64, 64, sheet));
        std::ofstream(dir + "/blocks.fnt") << "info face=\"Blocks\" size=12\n"
                                              "common lineHeight=12 base=12 scaleW=64 scaleH=64 pages=1\n"
                                              "page id=0 file=\"blocks.png\"\n"
                                              "chars count=3\n"
                                              "char id=65 x=0 y=0 width=10 height=12 xoffset=0 yoffset=0 xadvance=10\n"
                                              "char id=66 x=10 y=0 width=10 height=12 xoffset=0 yoffset=0 xadvance=10\n"
                                              "char id=32 x=0 y=20 width=0 height=0 xoffset=0 yoffset=0 xadvance=10\n";
    }

    void TearDown() override
    {
        scene->removeAllChildrenWithCleanup(true);
        step();
        BMFontConfiguration::removeCache();
        SystemFontRenderer::destroyInstance();
        Stage::TearDown();
    }

    // A label at (x, y) by its bottom-left corner.
    Label* place(Label* label, float x = 10, float y = 10)
    {
        EXPECT_NE(label, nullptr);
        if (!label)
            return nullptr;
        label->setAnchorPoint(Point(0, 0));
        label->setPosition(Point(x, y));
        scene->addChild(label);
        return label;
    }

    Label* blocks(const std::string& text) { return Label::createWithBMFont(dir + "/blocks.fnt", text); }

    // A label of the one character `c` (below U+FFFF) in the configuration, placed at (0, 4)
    // and drawn once.
    Label* charLabel(const TTFConfig& config, unsigned short c)
    {
        Label* label = Label::create();
        EXPECT_TRUE(label->setTTFConfig(config));
        label->setString({static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                          static_cast<char>(0x80 | (c & 0x3F))});
        place(label, 0, 4);
        step();
        return label;
    }

    // Pixels of the last frame inside [x0, x1) x [y0, y1) that match.
    int count(int x0, int y0, int x1, int y1, const std::function<bool(const RGBA&)>& match)
    {
        int w = 0;
        int h = 0;
        const std::vector<uint8_t> pixels = glview->getPlatformView()->readPixels(&w, &h);
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(w, x1); ++x) {
                const size_t i = (static_cast<size_t>(h - 1 - y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
                if (match({pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]}))
                    ++n;
            }
        return n;
    }
    int lit(int x0, int y0, int x1, int y1)
    {
        return count(x0, y0, x1, y1, [](const RGBA& c) { return c[0] + c[1] + c[2] > 120; });
    }

    std::string dir;
};

const char* const kWqy = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// The atlas of `config` with its first page filled by other glyphs, so that `target` lands on
// its second page. The caller gives the atlas back to the cache.
FontAtlas* atlasWithTargetOnSecondPage(const TTFConfig& config, unsigned short target)
{
    FontAtlas* atlas = FontAtlasCache::getFontAtlasTTF(config);
    if (!atlas)
        return nullptr;
    for (unsigned short from = 0x4E00; atlas->getTextures().size() < 2 && from < 0x4E00 + 3000; from += 100) {
        std::vector<unsigned short> text;
        for (unsigned short c = from; c < from + 100; ++c)
            text.push_back(c);
        text.push_back(0);
        atlas->prepareLetterDefinitions(text.data());
    }
    const unsigned short one[] = {target, 0};
    atlas->prepareLetterDefinitions(one);
    return atlas;
}

int pageOf(Label* label, int letter)
{
    return label->getLettersInfo()[static_cast<size_t>(letter)].def.textureID;
}

bool isRed(const RGBA& c)
{
    return c[0] > 180 && c[1] < 80 && c[2] < 80;
}

} // namespace

TEST_F(LabelTest, BitmapFontLettersAreQuadsAtTheirPlaces)
{
    Label* label = place(blocks("AB"));
    step();
    EXPECT_EQ(label->getLabelType(), Label::LabelType::BMFONT);
    EXPECT_TRUE(label->getContentSize().equals(Size(20, 12)));
    EXPECT_EQ(label->getTextureAtlas()->getTotalQuads(), 2);
    EXPECT_RGBA_NEAR(pixel(14, 15), kWhite, 8);
    EXPECT_RGBA_NEAR(pixel(24, 15), kRed, 8);
    EXPECT_RGBA_NEAR(pixel(34, 15), kBlack, 8);
    EXPECT_RGBA_NEAR(pixel(14, 25), kBlack, 8);
    EXPECT_EQ(lit(0, 0, 128, 64), lit(10, 10, 30, 22));
    EXPECT_EQ(Label::createWithBMFont(dir + "/missing.fnt", "AB"), nullptr);
}

TEST_F(LabelTest, AlignmentAndWrappingPlaceLinesInTheLabelWidth)
{
    struct Case
    {
        TextHAlignment alignment;
        int left; // where "AB" starts on screen
    };
    const Case cases[] = {{TextHAlignment::LEFT, 10}, {TextHAlignment::CENTER, 50}, {TextHAlignment::RIGHT, 90}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.alignment));
        Label* label = place(blocks("AB"));
        label->setDimensions(100, 0);
        label->setAlignment(c.alignment);
        step();
        EXPECT_RGBA_NEAR(pixel(c.left + 4, 15), kWhite, 8);
        EXPECT_RGBA_NEAR(pixel(c.left + 14, 15), kRed, 8);
        EXPECT_EQ(lit(0, 0, 128, 64), lit(c.left, 10, c.left + 20, 22));
        label->removeFromParent();
    }

    // 30 wide: "AB AB" wraps into two lines of "AB", the first one line height higher.
    Label* wrapped = place(blocks("AB AB"));
    wrapped->setDimensions(30, 0);
    step();
    EXPECT_EQ(wrapped->getStringNumLines(), 2);
    EXPECT_TRUE(wrapped->getContentSize().equals(Size(30, 24)));
    EXPECT_RGBA_NEAR(pixel(14, 28), kWhite, 8);
    EXPECT_RGBA_NEAR(pixel(24, 28), kRed, 8);
    EXPECT_RGBA_NEAR(pixel(14, 15), kWhite, 8);
    EXPECT_RGBA_NEAR(pixel(24, 15), kRed, 8);
    EXPECT_EQ(lit(30, 0, 128, 64), 0);
}

TEST_F(LabelTest, TrueTypeLabelDrawsItsGlyphsInsideItsLetters)
{
    Label* label = Label::create();
    ASSERT_TRUE(label->setTTFConfig(TTFConfig(kDejaVuBold, 32)));
    label->setString("IH");
    place(label);
    step();
    EXPECT_EQ(label->getLabelType(), Label::LabelType::TTF);
    ASSERT_EQ(label->getLetterCount(), 2);
    const Size size = label->getContentSize();
    EXPECT_GT(size.width, 20);
    for (int i = 0; i < 2; ++i) {
        const Label::LetterInfo& letter = label->getLettersInfo()[static_cast<size_t>(i)];
        const int x0 = 10 + static_cast<int>(letter.position.x);
        const int top = 10 + static_cast<int>(letter.position.y);
        EXPECT_GT(lit(x0, top - static_cast<int>(letter.contentSize.height), x0 + static_cast<int>(letter.contentSize.width), top), 40)
            << "letter " << i;
    }
    // Nothing outside the label's box.
    const int all = lit(0, 0, 128, 64);
    EXPECT_GT(all, 80);
    EXPECT_EQ(all, lit(10, 10, 10 + static_cast<int>(size.width) + 1, 10 + static_cast<int>(size.height) + 1));
    EXPECT_FALSE(label->setTTFConfig(TTFConfig("/nonexistent/font.ttf", 20)));
    EXPECT_EQ(label->getLabelType(), Label::LabelType::STRING_TEXTURE);
}

TEST_F(LabelTest, OutlineAndShadowAddPixelsWhereThePartSays)
{
    Label* plain = Label::create();
    ASSERT_TRUE(plain->setTTFConfig(TTFConfig(kDejaVuBold, 32)));
    plain->setString("H");
    place(plain);
    step();
    EXPECT_EQ(count(0, 0, 128, 64, isRed), 0);
    const int plainLit = lit(0, 0, 128, 64);

    plain->enableOutline(Color4B(255, 0, 0, 255), 2);
    step();
    EXPECT_EQ(plain->getLabelEffect(), LabelEffect::OUTLINE);
    EXPECT_GT(count(0, 0, 128, 64, isRed), 30);
    // The white fill is still there inside the red border.
    EXPECT_GT(count(0, 0, 128, 64, [](const RGBA& c) { return c[0] > 200 && c[1] > 200 && c[2] > 200; }), plainLit / 3);

    plain->disableEffect();
    step();
    EXPECT_EQ(count(0, 0, 128, 64, isRed), 0);
    plain->removeFromParent();

    // A shadow of a bitmap-font block: drawn first, 3 right and 3 down.
    Label* shadowed = place(blocks("A"));
    step();
    EXPECT_RGBA_NEAR(pixel(21, 8), kBlack, 8);
    shadowed->enableShadow(Color4B(0, 0, 255, 255), Size(3, -3));
    step();
    EXPECT_RGBA_NEAR(pixel(21, 8), kBlue, 8);
    EXPECT_RGBA_NEAR(pixel(14, 15), kWhite, 8); // the letter over its shadow
    EXPECT_RGBA_NEAR(pixel(11, 8), kBlack, 8);
}

TEST_F(LabelTest, CharacterMapLabelShowsTheCellsOfItsCharacters)
{
    // Four 10 x 10 cells: red, green, blue, white, from '0'.
    std::vector<RGBA> cells;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x)
            cells.push_back(x < 10 ? kRed : x < 20 ? kGreen : x < 30 ? kBlue : kWhite);
    Texture2D* texture = sprite_test::makeTexture("cells", 40, 10, cells);
    ASSERT_NE(texture, nullptr);
    Label* label = Label::create();
    ASSERT_TRUE(label->setCharMap(texture, 10, 10, '0'));
    label->setString("21");
    place(label);
    step();
    EXPECT_EQ(label->getLabelType(), Label::LabelType::CHARMAP);
    EXPECT_RGBA_NEAR(pixel(15, 15), kBlue, 8);
    EXPECT_RGBA_NEAR(pixel(25, 15), kGreen, 8);
    EXPECT_RGBA_NEAR(pixel(35, 15), kBlack, 8);

    // A cell wider than its image, or of no size, makes no font.
    EXPECT_FALSE(label->setCharMap(texture, 50, 10, '0'));
    EXPECT_FALSE(label->setCharMap(texture, 0, 10, '0'));
}

TEST_F(LabelTest, SystemFontLabelDrawsOneTextureAndOnlyRemakesItOnChange)
{
    Label* label = place(Label::createWithSystemFont("Hi", "DejaVu Sans", 24));
    step();
    EXPECT_EQ(label->getLabelType(), Label::LabelType::STRING_TEXTURE);
    ASSERT_NE(label->getTextSprite(), nullptr);
    const Size size = label->getContentSize();
    EXPECT_GT(size.width, 15);
    const int all = lit(0, 0, 128, 64);
    EXPECT_GT(all, 40);
    EXPECT_EQ(all, lit(10, 10, 10 + static_cast<int>(size.width) + 1, 10 + static_cast<int>(size.height) + 1));

    // Unchanged: the same texture frame after frame.
    Texture2D* texture = label->getTextSprite()->getTexture();
    step(3);
    EXPECT_EQ(label->getTextSprite()->getTexture(), texture);

    // A new text colour: made once more, in that colour, then kept.
    label->setTextColor(Color4B(255, 0, 0, 255));
    step();
    Texture2D* red = label->getTextSprite()->getTexture();
    EXPECT_NE(red, texture);
    EXPECT_GT(count(0, 0, 128, 64, isRed), 20);
    step(3);
    EXPECT_EQ(label->getTextSprite()->getTexture(), red);

    // A definition whose fill differs from the text colour does not remake it every frame.
    FontDefinition definition;
    definition._fontName = "DejaVu Sans";
    definition._fontSize = 24;
    definition._fontFillColor = Color3B(0, 255, 0);
    label->setTextColor(Color4B::WHITE);
    label->setFontDefinition(definition);
    step();
    Texture2D* green = label->getTextSprite()->getTexture();
    step(3);
    EXPECT_EQ(label->getTextSprite()->getTexture(), green);
}

// A label describes itself (as the debug console prints it) with its text as set, emoji and
// all; a label whose lines were wrapped, with the lines as it shows them.
TEST_F(LabelTest, TheDescriptionHoldsTheTextItShows)
{
    const std::string text = "\xF0\x9F\xA4\xA3 Zo\xC3\xAB \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 \xE4\xB8\xAD";
    Label* label = place(Label::createWithSystemFont(text, "DejaVu Sans", 24));
    step();
    EXPECT_EQ(label->getDescription(), "<Label | Tag = -1, Label = '" + text + "'>");

    Label* wrapped = place(blocks("AB AB"));
    wrapped->setDimensions(30, 0);
    step();
    ASSERT_EQ(wrapped->getStringNumLines(), 2);
    EXPECT_NE(wrapped->getDescription().find('\n'), std::string::npos) << wrapped->getDescription();
}

TEST_F(LabelTest, SystemFontFallsBackForChineseText)
{
    Label* label = place(Label::createWithSystemFont("\xE4\xB8\xAD\xE6\x96\x87", "ArialRoundedMTBold", 24));
    step();
    ASSERT_NE(label->getTextSprite(), nullptr);
    EXPECT_GT(label->getContentSize().width, 40);
    EXPECT_GT(lit(0, 0, 128, 64), 80);
}

TEST_F(LabelTest, TextColourAndOpacityChangesRedraw)
{
    Label* label = place(blocks("A"));
    step();
    EXPECT_RGBA_NEAR(pixel(14, 15), kWhite, 8);
    label->setString("B");
    step();
    EXPECT_RGBA_NEAR(pixel(14, 15), kRed, 8);
    label->setString("A");
    label->setColor(Color3B(0, 255, 0));
    step();
    EXPECT_RGBA_NEAR(pixel(14, 15), kGreen, 8);
    label->setOpacity(128);
    step();
    EXPECT_RGBA_NEAR(pixel(14, 15), (RGBA{0, 128, 0, 255}), 12);

    // The cascade: a parent's colour tints the label.
    label->setOpacity(255);
    label->setColor(Color3B::WHITE);
    label->retain();
    label->removeFromParent();
    Node* parent = Node::create();
    parent->setCascadeColorEnabled(true);
    parent->addChild(label);
    label->release();
    scene->addChild(parent);
    parent->setColor(Color3B(0, 0, 255));
    step();
    EXPECT_RGBA_NEAR(pixel(14, 15), kBlue, 8);
}

TEST_F(LabelTest, LetterSpritesMoveOnTheirOwnAndGoWithTheirLetters)
{
    Label* label = place(blocks("ABAB"));
    step();
    Sprite* letter = label->getLetter(0);
    ASSERT_NE(letter, nullptr);
    EXPECT_EQ(label->getLetter(0), letter);
    letter->setPosition(letter->getPosition() + Point(50, 0));
    step();
    EXPECT_RGBA_NEAR(pixel(64, 15), kWhite, 8);
    EXPECT_RGBA_NEAR(pixel(14, 15), kBlack, 8);

    ASSERT_NE(label->getLetter(3), nullptr);
    label->setString("AB");
    step();
    EXPECT_EQ(label->getChildByTag(3), nullptr);
    EXPECT_NE(label->getChildByTag(0), nullptr);
    EXPECT_EQ(label->getLetter(5), nullptr);
}

// A letter on the atlas's second page is handed out once, moves on its own, and goes with its
// letter like one of the first page.
TEST_F(LabelTest, ALetterSpriteOnTheSecondAtlasPageIsOneSpriteThatMovesAndGoesWithItsLetter)
{
    const TTFConfig config("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 48);
    // Five hundred glyphs fill the first page of the shared atlas; the last ones spill over.
    FontAtlas* atlas = FontAtlasCache::getFontAtlasTTF(config);
    ASSERT_NE(atlas, nullptr);
    std::vector<unsigned short> text;
    for (unsigned short c = 0x4E00; c < 0x4E00 + 500; ++c)
        text.push_back(c);
    text.push_back(0);
    ASSERT_TRUE(atlas->prepareLetterDefinitions(text.data()));
    unsigned short second = 0;
    for (size_t i = text.size() - 1; i-- > 0 && !second;) {
        FontLetterDefinition def;
        if (atlas->getLetterDefinitionForChar(text[i], def) && def.validDefinition && def.width > 0 &&
            def.textureID == 1)
            second = text[i];
    }
    ASSERT_NE(second, 0) << "nothing reached the second page";

    // "A" then the second page's letter.
    const std::string secondUtf8 = {static_cast<char>(0xE0 | (second >> 12)),
                                    static_cast<char>(0x80 | ((second >> 6) & 0x3F)),
                                    static_cast<char>(0x80 | (second & 0x3F))};
    Label* label = Label::create();
    ASSERT_TRUE(label->setTTFConfig(config));
    label->setString("A" + secondUtf8);
    place(label, 0, 4);
    step();
    ASSERT_EQ(label->getLetterCount(), 2);
    const Label::LetterInfo& info = label->getLettersInfo()[1];
    ASSERT_EQ(info.def.textureID, 1);
    const int x0 = static_cast<int>(info.position.x);
    const int x1 = x0 + static_cast<int>(info.def.width);
    const int y1 = 4 + static_cast<int>(info.position.y);
    const int y0 = y1 - static_cast<int>(info.def.height);
    const int before = lit(x0, y0, x1, y1);
    ASSERT_GT(before, 30);

    Sprite* letter = label->getLetter(1);
    ASSERT_NE(letter, nullptr);
    EXPECT_EQ(label->getLetter(1), letter) << "one sprite per letter";
    letter->setPosition(letter->getPosition() + Point(0, 64));
    step();
    EXPECT_EQ(lit(x0, y0, x1, y1), 0) << "the moved letter left its place";

    letter->setPosition(letter->getPosition() - Point(0, 64));
    step();
    EXPECT_GT(lit(x0, y0, x1, y1), 30) << "and draws where it is moved";

    letter->retain();
    label->setString("A");
    step();
    EXPECT_EQ(letter->getParent(), nullptr) << "it went with its letter";
    letter->release();
    EXPECT_EQ(label->getLetter(1), nullptr);
    FontAtlasCache::releaseFontAtlas(atlas);
}

// A label given another atlas draws each page from that atlas: its second page too, though a
// batch node for that page was made for the first atlas.
TEST_F(LabelTest, ALabelGivenAnotherTwoPageAtlasDrawsItsSecondPageFromIt)
{
    const unsigned short dragon = 0x9F8D; // outside the glyphs that fill the first pages
    const TTFConfig first(kWqy, 48);
    const TTFConfig second(kWqy, 40);
    FontAtlas* firstAtlas = atlasWithTargetOnSecondPage(first, dragon);
    FontAtlas* secondAtlas = atlasWithTargetOnSecondPage(second, dragon);
    ASSERT_NE(firstAtlas, nullptr);
    ASSERT_NE(secondAtlas, nullptr);

    // The picture the second atlas gives a label made with it.
    Label* fresh = charLabel(second, dragon);
    ASSERT_EQ(pageOf(fresh, 0), 1);
    ASSERT_GT(lit(0, 0, 128, 64), 100);
    const std::vector<uint8_t> expected = frame();
    fresh->removeFromParent();

    Label* label = charLabel(first, dragon);
    ASSERT_EQ(pageOf(label, 0), 1);
    label->setTTFConfig(second);
    step();
    ASSERT_EQ(pageOf(label, 0), 1);
    const std::vector<uint8_t> seen = frame();
    ASSERT_EQ(seen.size(), expected.size());
    size_t differing = 0;
    for (size_t i = 0; i < seen.size(); ++i)
        differing += seen[i] != expected[i];
    EXPECT_EQ(differing, 0u) << "the second page drew from the first atlas's texture";

    FontAtlasCache::releaseFontAtlas(firstAtlas);
    FontAtlasCache::releaseFontAtlas(secondAtlas);
}

// A letter handed out by getLetter stays the same sprite, where it was moved, when its glyph
// is on another page of the label's new atlas.
TEST_F(LabelTest, ALetterSpriteFollowsItsGlyphToAnotherAtlasPage)
{
    const unsigned short dragon = 0x9F8D;
    const TTFConfig onePage(kWqy, 36);
    const TTFConfig twoPages(kWqy, 48);
    FontAtlas* atlas = atlasWithTargetOnSecondPage(twoPages, dragon);
    ASSERT_NE(atlas, nullptr);

    Label* label = charLabel(onePage, dragon);
    ASSERT_EQ(pageOf(label, 0), 0);
    Sprite* letter = label->getLetter(0);
    ASSERT_NE(letter, nullptr);
    letter->setPosition(letter->getPosition() + Point(70, 0));
    letter->retain(); // to look at it even if the label lets it go

    label->setTTFConfig(twoPages);
    step();
    ASSERT_EQ(pageOf(label, 0), 1);
    EXPECT_NE(letter->getParent(), nullptr) << "the letter was dropped";
    EXPECT_EQ(label->getLetter(0), letter) << "one sprite per letter";
    // The glyph shows where the letter was moved to, and not at its place in the text.
    EXPECT_GT(lit(60, 0, 128, 64), 100);
    EXPECT_EQ(lit(0, 0, 56, 64), 0);
    letter->release();
    FontAtlasCache::releaseFontAtlas(atlas);
}

TEST_F(LabelTest, FiveLettersAreFiveQuadsDrawnOnceAndSettingTheSameTextLaysThemOutAgain)
{
    Label* label = place(blocks("ABABA"));
    step();
    EXPECT_EQ(label->getTextureAtlas()->getTotalQuads(), 5);
    EXPECT_EQ(label->getBatchNodes().size(), 1u);
    gles::resetCallCounts();
    step();
    EXPECT_EQ(gles::callCount(gles::Call::DrawElements), 1u);
    EXPECT_RGBA_NEAR(pixel(54, 15), kWhite, 8);

    // Quads lost since the last layout come back only through a new one.
    label->getTextureAtlas()->removeAllQuads();
    label->setString("ABABA");
    EXPECT_EQ(label->getDescription(), "<Label | Tag = -1, Label = 'ABABA'>");
    step();
    EXPECT_EQ(label->getTextureAtlas()->getTotalQuads(), 5);
    EXPECT_RGBA_NEAR(pixel(14, 15), kWhite, 8);
    EXPECT_RGBA_NEAR(pixel(54, 15), kWhite, 8);
}

TEST_F(LabelTest, ALetterSpriteWhoseLetterHasNoGlyphNowHidesAndTouchesNoOtherQuad)
{
    struct Spot
    {
        int x, y;
        RGBA colour;
    };
    const struct
    {
        const char* what;
        const char* text; // its letter 1 has no glyph
        std::vector<Spot> spots;
    } cases[] = {
        {"missing letter", "AC", {{14, 15, kWhite}, {24, 15, kBlack}}},
        {"line feed", "A\nA", {{14, 27, kWhite}, {14, 15, kWhite}, {24, 27, kBlack}, {24, 15, kBlack}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Label* label = place(blocks("AB"));
        step();
        Sprite* letter = label->getLetter(1);
        ASSERT_NE(letter, nullptr);
        step();
        EXPECT_RGBA_NEAR(pixel(24, 15), kRed, 8);

        label->setString(c.text);
        step();
        EXPECT_FALSE(letter->isVisible());
        EXPECT_EQ(label->getLetter(1), nullptr);
        for (const Spot& spot : c.spots)
            EXPECT_RGBA_NEAR(pixel(spot.x, spot.y), spot.colour, 8) << spot.x << "," << spot.y;

        // With a glyph again, the same sprite shows it.
        label->setString("AB");
        step();
        EXPECT_TRUE(letter->isVisible());
        EXPECT_EQ(label->getLetter(1), letter);
        EXPECT_RGBA_NEAR(pixel(14, 15), kWhite, 8);
        EXPECT_RGBA_NEAR(pixel(24, 15), kRed, 8);
        label->removeFromParent();
    }
}

TEST_F(LabelTest, DisablingAnEffectKeepsTheLabelsOwnFont)
{
    std::vector<RGBA> cells;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            cells.push_back(x < 10 ? kRed : kGreen);
    Texture2D* texture = sprite_test::makeTexture("two-cells", 20, 10, cells);
    ASSERT_NE(texture, nullptr);
    const struct
    {
        const char* what;
        std::function<Label*()> make;
        Label::LabelType type;
        RGBA first; // the colour of the first letter at (14, 15)
    } cases[] = {
        {"bitmap font", [this] { return blocks("AB"); }, Label::LabelType::BMFONT, kWhite},
        {"character map",
         [texture] {
             Label* label = Label::create();
             label->setCharMap(texture, 10, 10, '0');
             label->setString("10");
             return label;
         },
         Label::LabelType::CHARMAP, kGreen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Label* label = place(c.make());
        label->enableOutline(Color4B(0, 0, 255, 255), 2);
        step();
        label->disableEffect();
        step();
        EXPECT_EQ(label->getLabelType(), c.type);
        EXPECT_EQ(label->getLabelEffect(), LabelEffect::NORMAL);
        EXPECT_RGBA_NEAR(pixel(14, 15), c.first, 8);
        label->removeFromParent();
    }
}

TEST_F(LabelTest, ABitmapFontLabelOutlivesTheConfigurationCache)
{
    Label* label = place(blocks("AB"));
    step();
    // The director's purge empties the cache while labels may still be alive.
    BMFontConfiguration::removeCache();
    label->setString("BA");
    step();
    EXPECT_RGBA_NEAR(pixel(14, 15), kRed, 8);
    EXPECT_RGBA_NEAR(pixel(24, 15), kWhite, 8);
}

TEST_F(LabelTest, LabelsOfOneFontShareAnAtlasFreedWithTheLast)
{
    const size_t before = FontAtlasCache::getCachedCount();
    Label* a = place(blocks("A"));
    Label* b = place(blocks("B"), 40, 10);
    EXPECT_EQ(a->getFontAtlas(), b->getFontAtlas());
    EXPECT_EQ(FontAtlasCache::getCachedCount(), before + 1);
    step();
    a->removeFromParent();
    step();
    EXPECT_EQ(FontAtlasCache::getCachedCount(), before + 1);
    b->removeFromParent();
    step();
    EXPECT_EQ(FontAtlasCache::getCachedCount(), before);
}

TEST_F(LabelTest, UnchangedAtlasLabelIsNotLaidOutAgain)
{
    Label* label = place(blocks("AB"));
    step();
    // Show B's cell at A's place through the letter sprite; a new layout would put A back.
    Sprite* letter = label->getLetter(0);
    ASSERT_NE(letter, nullptr);
    letter->setTextureRect(Rect(10, 0, 10, 12), false, Size(10, 12));
    step(3);
    EXPECT_RGBA_NEAR(pixel(14, 15), kRed, 8);

    label->setString("AB");
    step();
    EXPECT_RGBA_NEAR(pixel(14, 15), kWhite, 8);
}

TEST_F(LabelTest, ChangingLabelsShareOneUploadAndOneDrawPerFrame)
{
    // Label 0 alone, the 99 others stacked on one another further right.
    std::vector<Label*> labels;
    for (int i = 0; i < 100; ++i)
        labels.push_back(place(blocks("AB"), i == 0 ? 10.0f : 70.0f, i == 0 ? 10.0f : 40.0f));
    step();
    const char* const texts[] = {"BA", "AB", "BB"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        for (Label* label : labels)
            label->setString(text);
        gles::resetCallCounts();
        step();
        // One write into the shared buffer's kept storage.
        EXPECT_EQ(gles::callCount(gles::Call::BufferSubData), 1u);
        EXPECT_EQ(gles::callCount(gles::Call::BufferData), 0u);
        EXPECT_EQ(gles::callCount(gles::Call::DrawElements), 1u);
        EXPECT_EQ(director->getRenderer()->getDrawnBatches(), 1);
        const RGBA first = text[0] == 'A' ? kWhite : kRed;
        const RGBA second = text[1] == 'A' ? kWhite : kRed;
        EXPECT_RGBA_NEAR(pixel(14, 15), first, 8);
        EXPECT_RGBA_NEAR(pixel(24, 15), second, 8);
        EXPECT_RGBA_NEAR(pixel(74, 45), first, 8);
        EXPECT_RGBA_NEAR(pixel(84, 45), second, 8);
    }
}

TEST_F(LabelTest, UnchangedLabelsUploadNothing)
{
    std::vector<Label*> labels;
    for (int i = 0; i < 10; ++i)
        labels.push_back(place(blocks(i % 2 ? "AB" : "BA"), static_cast<float>(i * 12), static_cast<float>(i * 5)));
    // The first frame shows them through the shared buffer; the next brings their own
    // buffers up to date once.
    step(2);
    const std::vector<uint8_t> shown = frame();
    gles::resetCallCounts();
    step(3);
    EXPECT_EQ(gles::callCount(gles::Call::BufferData), 0u);
    EXPECT_EQ(gles::callCount(gles::Call::BufferSubData), 0u);
    EXPECT_EQ(gles::callCount(gles::Call::MapBuffer), 0u);
    EXPECT_EQ(gles::callCount(gles::Call::DrawElements), 30u); // each from its own buffer
    EXPECT_EQ(frame(), shown);

    // One of them changes: only the shared buffer is filled, once.
    EXPECT_RGBA_NEAR(pixel(36 + 14, 15 + 4), kRed, 8);
    labels[3]->setString("AA");
    gles::resetCallCounts();
    step();
    EXPECT_EQ(gles::callCount(gles::Call::BufferSubData), 1u);
    EXPECT_EQ(gles::callCount(gles::Call::BufferData), 0u);
    EXPECT_EQ(gles::callCount(gles::Call::DrawElements), 10u);
    EXPECT_RGBA_NEAR(pixel(36 + 14, 15 + 4), kWhite, 8); // its second letter, once red
}

TEST_F(LabelTest, ChangedAndUnchangedLabelsLookTheSame)
{
    // Turned, scaled, tinted by its parent and half transparent: the shared buffer gets its
    // letters moved on the CPU, its own buffer has them moved on the GPU.
    Node* parent = Node::create();
    parent->setCascadeColorEnabled(true);
    parent->setCascadeOpacityEnabled(true);
    parent->setColor(Color3B(255, 255, 0));
    parent->setOpacity(160);
    scene->addChild(parent);
    Label* label = blocks("ABA");
    ASSERT_NE(label, nullptr);
    label->setAnchorPoint(Point(0.5f, 0.5f));
    label->setPosition(Point(64, 32));
    label->setRotation(30);
    label->setScale(1.5f, 1.25f);
    parent->addChild(label);
    step();
    label->setString("BAB");
    gles::resetCallCounts();
    step();
    EXPECT_EQ(gles::callCount(gles::Call::DrawElements), 1u);
    const std::vector<uint8_t> changed = frame();
    step(2); // drawn unchanged, from its own buffer
    EXPECT_EQ(gles::callCount(gles::Call::DrawElements), 3u);
    const std::vector<uint8_t> unchanged = frame();
    ASSERT_EQ(changed.size(), unchanged.size());
    int differing = 0;
    int shown = 0;
    for (size_t i = 0; i < changed.size(); i += 4) {
        const RGBA a = {changed[i], changed[i + 1], changed[i + 2], changed[i + 3]};
        const RGBA b = {unchanged[i], unchanged[i + 1], unchanged[i + 2], unchanged[i + 3]};
        if (!engine_test::colorNear(a, b, 8))
            ++differing;
        if (b[0] + b[1] > 150)
            ++shown;
    }
    EXPECT_GT(shown, 300);
    // Edge pixels may round the other way.
    EXPECT_LE(differing, 4);
}
