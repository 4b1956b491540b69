/*
 * Checks that Texture2D::initWithString uploads exactly the bitmap Device::getTextureDataForText
 * draws for the same text, definition and alignment, along with its size, format,
 * premultiplication and content scaling, and that unusable input is refused with no GL texture
 * made. The fixture pins fonts before the GL fixture's own setup. On teardown it restores the
 * static default alpha pixel format and destroys the system font renderer singleton, so these
 * settings do not carry from one test to the next.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/director/Director.h"
#include "engine/platform/Device.h"
#include "engine/platform/SystemFontRenderer.h"
#include "engine/renderer/Texture2D.h"
#include "tests/engine/renderer/TextureTestSupport.h"
#include "tests/support/PinnedFonts.h"

using engine::Device;
using engine::FontDefinition;
using engine::TextHAlignment;
using engine::TextVAlignment;
using engine::Texture2D;

namespace {

class TextTextureTest : public render_test::GLTest
{
protected:
    void SetUp() override
    {
        engine_test::pinFonts();
        render_test::GLTest::SetUp();
    }

    void TearDown() override
    {
        // UsesTheDefaultAlphaPixelFormat changes this static default; putting AUTO back keeps
        // later tests on the format they expect.
        Texture2D::setDefaultAlphaPixelFormat(engine::PixelFormat::AUTO);
        engine::SystemFontRenderer::destroyInstance();
        render_test::GLTest::TearDown();
    }

    static FontDefinition definition(int size)
    {
        FontDefinition def;
        def._fontName = "DejaVu Sans";
        def._fontSize = size;
        return def;
    }

    // Copies the device's Data into a vector so it compares directly with
    // texture_test::readTexture; w and h receive the bitmap's size.
    static std::vector<uint8_t> deviceBitmap(const char* text, const FontDefinition& def, uint8_t align, int& w,
                                             int& h)
    {
        engine::Data data = Device::getTextureDataForText(text, def, align, w, h);
        return std::vector<uint8_t>(data.getBytes(), data.getBytes() + data.getSize());
    }
};

TEST_F(TextTextureTest, TextureHoldsTheDevicesBitmapForEachAlignment)
{
    struct Case
    {
        TextHAlignment h;
        TextVAlignment v;
        uint8_t align;
    };
    // From this table, the low nibble of align gives the horizontal side (1 left, 2 right, 3
    // centre) and the high nibble the vertical side (1 top, 2 bottom, 3 centre), so RIGHT with
    // CENTER is 0x32.
    const Case cases[] = {
        {TextHAlignment::LEFT, TextVAlignment::TOP, 0x11},
        {TextHAlignment::CENTER, TextVAlignment::CENTER, 0x33},
        {TextHAlignment::RIGHT, TextVAlignment::BOTTOM, 0x22},
        {TextHAlignment::LEFT, TextVAlignment::BOTTOM, 0x21},
        {TextHAlignment::RIGHT, TextVAlignment::CENTER, 0x32},
    };
    for (const Case& c : cases) {
        FontDefinition def = definition(16);
        def._dimensions = engine::Size(60, 40);
        def._alignment = c.h;
        def._vertAlignment = c.v;
        def._fontFillColor = engine::Color3B(250, 120, 10);

        Texture2D* texture = new Texture2D();
        ASSERT_TRUE(texture->initWithString("Ab", def)) << int(c.align);
        int w = 0, h = 0;
        const std::vector<uint8_t> expected = deviceBitmap("Ab", def, c.align, w, h);
        EXPECT_EQ(texture->getPixelsWide(), w);
        EXPECT_EQ(texture->getPixelsHigh(), h);
        EXPECT_EQ(texture->getPixelFormat(), engine::PixelFormat::RGBA8888);
        EXPECT_TRUE(texture->hasPremultipliedAlpha()) << "the device draws premultiplied pixels";
        EXPECT_EQ(texture_test::readTexture(*gl, texture), expected) << "align " << std::hex << int(c.align);
        texture->release();
    }
}

TEST_F(TextTextureTest, SizesScaleWithTheContentScaleFactor)
{
    FontDefinition def = definition(12);
    def._dimensions = engine::Size(50, 0);
    def._stroke._strokeEnabled = true;
    def._stroke._strokeSize = 1.0f;
    // At a content scale factor of 2 the text is drawn at twice the definition's sizes, so the
    // expected bitmap uses font 24, width 100 and stroke 2, and the width in points is half the
    // pixel width; align 0x13 is the default centre-top placement.
    engine::Director::getInstance()->setContentScaleFactor(2.0f);

    Texture2D* texture = new Texture2D();
    ASSERT_TRUE(texture->initWithString("Hi", def));
    FontDefinition scaled = def;
    scaled._fontSize = 24;
    scaled._dimensions = engine::Size(100, 0);
    scaled._stroke._strokeSize = 2.0f;
    int w = 0, h = 0;
    const std::vector<uint8_t> expected = deviceBitmap("Hi", scaled, 0x13, w, h);
    EXPECT_EQ(texture->getPixelsWide(), w);
    EXPECT_EQ(texture->getPixelsHigh(), h);
    EXPECT_EQ(texture->getContentSize().width, float(w) / 2.0f);
    EXPECT_EQ(texture_test::readTexture(*gl, texture), expected);
    texture->release();
}

TEST_F(TextTextureTest, UsesTheDefaultAlphaPixelFormat)
{
    // The override must come after the Director exists, or its start-up default would replace
    // RGBA4444.
    engine::Director::getInstance(); // which sets its own default at start
    Texture2D::setDefaultAlphaPixelFormat(engine::PixelFormat::RGBA4444);
    Texture2D* texture = new Texture2D();
    ASSERT_TRUE(texture->initWithString("x", definition(20)));
    EXPECT_EQ(texture->getPixelFormat(), engine::PixelFormat::RGBA4444);
    EXPECT_EQ(texture->getBitsPerPixelForFormat(), 16u);
    texture->release();
}

TEST_F(TextTextureTest, NothingToDrawFails)
{
    Texture2D texture;
    // A null text, an empty text and a zero font size each fail, and getName staying 0 shows no GL
    // texture was created.
    EXPECT_FALSE(texture.initWithString(nullptr, definition(20)));
    EXPECT_FALSE(texture.initWithString("", definition(20)));
    EXPECT_FALSE(texture.initWithString("x", definition(0)));
    EXPECT_EQ(texture.getName(), 0u);
}

TEST_F(TextTextureTest, UnknownVerticalAlignmentFails)
{
    FontDefinition def = definition(20);
    // 7 matches none of the vertical alignments.
    def._vertAlignment = static_cast<TextVAlignment>(7);
    Texture2D texture;
    EXPECT_FALSE(texture.initWithString("x", def));
    EXPECT_EQ(texture.getName(), 0u);
}

TEST(FontDefinition, DefaultsDrawCentredFromTheTopInWhiteWithoutEffects)
{
    const FontDefinition def;
    EXPECT_TRUE(def._fontName.empty());
    EXPECT_EQ(def._fontSize, 0);
    EXPECT_EQ(def._alignment, TextHAlignment::CENTER);
    EXPECT_EQ(def._vertAlignment, TextVAlignment::TOP);
    EXPECT_EQ(def._dimensions.width, 0.0f);
    EXPECT_EQ(def._dimensions.height, 0.0f);
    EXPECT_EQ(def._fontFillColor, engine::Color3B(255, 255, 255));
    EXPECT_FALSE(def._shadow._shadowEnabled);
    EXPECT_FALSE(def._stroke._strokeEnabled);
    EXPECT_EQ(def._stroke._strokeColor, engine::Color3B(0, 0, 0));
}

TEST_F(TextTextureTest, TextLargerThanATextureIsRefused)
{
    // Sixty W glyphs at size 400 give a bitmap the test expects to exceed the largest texture
    // allowed.
    const std::string line(60, 'W');
    Texture2D texture;
    EXPECT_FALSE(texture.initWithString(line.c_str(), definition(400)));
}

} // namespace
