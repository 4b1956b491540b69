#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/2d/Scene.h"
#include "engine/2d/SpriteFrame.h"
#include "engine/2d/text/BMFontConfiguration.h"
#include "engine/2d/text/Label.h"
#include "engine/director/Director.h"
#include "engine/platform/GLView.h"
#include "engine/platform/PlatformView.h"
#include "engine/platform/SDLEventPump.h"
#include "engine/platform/SystemFontRenderer.h"
#include "engine/widgets/ControlButton.h"
#include "engine/widgets/EditBox.h"
#include "engine/widgets/EditBoxImplLinux.h"
#include "engine/widgets/LabelMaker.h"
#include "engine/widgets/Scale9Sprite.h"
#include "tests/engine/fixtures/SpriteTestSupport.h"
#include "tests/support/PinnedFonts.h"
#include "tests/support/TestEnvironment.h"

using namespace engine;
using engine::extension::Control;
using engine::extension::ControlButton;
using engine::extension::EditBox;
using engine::extension::EditBoxImplLinux;
using engine::extension::LabelMaker;
using engine::extension::Scale9Sprite;
using engine_test::RGBA;

namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 100;

// The widgets with the default label maker, that is with the engine's own labels, drawn on a
// headless view one point per pixel.
class LabelMakerTest : public sprite_test::Stage
{
protected:
    LabelMakerTest() : Stage(kWidth, kHeight) {}

    void SetUp() override
    {
        engine_test::pinFonts();
        Stage::SetUp();
        LabelMaker::set(nullptr);
        view = glview->getPlatformView();
        pump = std::make_unique<SDLEventPump>(view, nullptr);
    }

    void TearDown() override
    {
        pump.reset();
        scene->removeAllChildrenWithCleanup(true);
        step();
        BMFontConfiguration::removeCache();
        SystemFontRenderer::destroyInstance();
        Stage::TearDown();
    }

    // A nine-slice panel of one colour.
    static Scale9Sprite* panel(const std::string& key, const RGBA& colour)
    {
        Texture2D* texture = sprite_test::makeTexture(key, 30, 30, sprite_test::solid(30, 30, colour));
        return Scale9Sprite::createWithSpriteFrame(
            SpriteFrame::createWithTexture(texture, Rect(0, 0, 30, 30), false, Point::ZERO, Size(30, 30)));
    }

    // Pixels of the last frame inside [x0, x1) x [y0, y1) that match; (0, 0) is bottom left.
    int count(int x0, int y0, int x1, int y1, const std::function<bool(const RGBA&)>& match)
    {
        int w = 0;
        int h = 0;
        const std::vector<uint8_t> pixels = view->readPixels(&w, &h);
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(w, x1); ++x) {
                const size_t i = (static_cast<size_t>(h - 1 - y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
                if (match({pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]}))
                    ++n;
            }
        return n;
    }

    // The pixels the node's box covers.
    struct Box
    {
        int x0, y0, x1, y1;
    };
    static Box onScreen(Node* node)
    {
        const Size& size = node->getContentSize();
        const Rect r = RectApplyAffineTransform(Rect(0, 0, size.width, size.height),
                                                node->getNodeToWorldAffineTransform());
        return {static_cast<int>(std::floor(r.getMinX())), static_cast<int>(std::floor(r.getMinY())),
                static_cast<int>(std::ceil(r.getMaxX())), static_cast<int>(std::ceil(r.getMaxY()))};
    }

    void tap(float x, float y)
    {
        intptr_t id = 3;
        float xs[1] = {x};
        float ys[1] = {kHeight - y};
        view->touchesBegan(1, &id, xs, ys);
        view->touchesEnded(1, &id, xs, ys);
    }

    void type(const char* text)
    {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        SDL_strlcpy(e.text.text, text, sizeof(e.text.text));
        pump->handleEvent(e);
    }

    void press(SDL_Keycode key)
    {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = key;
        pump->handleEvent(e);
    }

    PlatformView* view = nullptr;
    std::unique_ptr<SDLEventPump> pump;
};

bool dark(const RGBA& c)
{
    return c[0] + c[1] + c[2] < 200;
}

bool lit(const RGBA& c)
{
    return c[0] + c[1] + c[2] > 120;
}

// Near white: text drawn in the text colour.
bool white(const RGBA& c)
{
    return c[0] > 225 && c[1] > 225 && c[2] > 225;
}

} // namespace

TEST_F(LabelMakerTest, TheDefaultMakerMakesAndAdjustsEngineLabels)
{
    LabelMaker* maker = LabelMaker::get();
    Node* node = maker->createWithSystemFont("Play", "DejaVu Sans", 20);
    auto* label = dynamic_cast<Label*>(node);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getString(), "Play");
    EXPECT_EQ(label->getLabelType(), Label::LabelType::STRING_TEXTURE);
    EXPECT_EQ(maker->getSystemFontName(label), "DejaVu Sans");
    EXPECT_FLOAT_EQ(maker->getSystemFontSize(label), 20);
    maker->setSystemFontName(label, "Comfortaa");
    maker->setSystemFontSize(label, 31);
    EXPECT_EQ(label->getSystemFontName(), "Comfortaa");
    EXPECT_FLOAT_EQ(label->getSystemFontSize(), 31);

    maker->setDimensions(label, 90.7f, 24);
    EXPECT_EQ(label->getWidth(), 90u);
    EXPECT_EQ(label->getHeight(), 24u);
    // A box narrower than nothing is no box rather than a huge one.
    maker->setDimensions(label, -4, -1);
    EXPECT_EQ(label->getWidth(), 0u);
    EXPECT_EQ(label->getHeight(), 0u);

    // A bitmap font: left aligned, no width limit, its file remembered.
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("labelmaker");
    ASSERT_TRUE(sprite_test::writePng(dir + "/one.png", 16, 16, sprite_test::solid(16, 16, {255, 255, 255, 255})));
    std::ofstream(dir + "/one.fnt") << "info face=\"One\" size=12\n"
                                       "common lineHeight=12 base=12 scaleW=16 scaleH=16 pages=1\n"
                                       "page id=0 file=\"one.png\"\n"
                                       "chars count=1\n"
                                       "char id=65 x=0 y=0 width=10 height=12 xoffset=0 yoffset=0 xadvance=10\n";
    auto* bitmap = dynamic_cast<Label*>(maker->createWithBMFont(dir + "/one.fnt", "AA"));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->getLabelType(), Label::LabelType::BMFONT);
    EXPECT_EQ(bitmap->getTextAlignment(), TextHAlignment::LEFT);
    EXPECT_EQ(bitmap->getMaxLineWidth(), 0u);
    EXPECT_EQ(bitmap->getString(), "AA");
    EXPECT_EQ(maker->getBMFontFilePath(bitmap), dir + "/one.fnt");
    EXPECT_EQ(maker->getBMFontFilePath(label), "");
    EXPECT_EQ(maker->createWithBMFont(dir + "/missing.fnt", "AA"), nullptr);

    // A node that is no label answers empty and is left alone.
    Node* plain = Node::create();
    maker->setSystemFontName(plain, "Comfortaa");
    maker->setSystemFontSize(plain, 10);
    maker->setDimensions(plain, 50, 50);
    EXPECT_EQ(maker->getSystemFontName(plain), "");
    EXPECT_FLOAT_EQ(maker->getSystemFontSize(plain), 0);
    EXPECT_EQ(maker->getBMFontFilePath(plain), "");
    EXPECT_EQ(plain->getContentSize().width, 0);
    EXPECT_EQ(maker->getSystemFontName(nullptr), "");
}

TEST_F(LabelMakerTest, AButtonDrawsItsTitleInsideItself)
{
    ControlButton* button = ControlButton::create("Play", "DejaVu Sans", 24);
    ASSERT_NE(button, nullptr);
    button->setBackgroundSpriteForState(panel("white-panel", {255, 255, 255, 255}), Control::State::NORMAL);
    button->setTitleColorForState(Color3B::BLACK, Control::State::NORMAL);
    button->setPosition(Point(kWidth / 2.0f, kHeight / 2.0f));
    scene->addChild(button);
    step();

    Node* title = button->getTitleLabel();
    ASSERT_NE(dynamic_cast<Label*>(title), nullptr);
    // The button wraps a real title with its margins.
    EXPECT_GT(title->getContentSize().width, 30);
    EXPECT_FLOAT_EQ(button->getContentSize().width, title->getContentSize().width + 16);

    const Box b = onScreen(button);
    const Box t = onScreen(title);
    const int inTitle = count(t.x0, t.y0, t.x1, t.y1, dark);
    EXPECT_GT(inTitle, 60);
    // Every dark pixel of the button is the title's: the rest is the white background.
    EXPECT_EQ(count(b.x0, b.y0, b.x1, b.y1, dark), inTitle);
    EXPECT_GT(count(b.x0, b.y0, b.x1, b.y1, white), inTitle);

    // Another title for another state is drawn when that state is current.
    button->setTitleForState("Go", Control::State::HIGH_LIGHTED);
    button->setHighlighted(true);
    step();
    EXPECT_EQ(static_cast<Label*>(button->getTitleLabel())->getString(), "Go");
    const Box go = onScreen(button->getTitleLabel());
    EXPECT_LT(go.x1 - go.x0, t.x1 - t.x0);
    EXPECT_GT(count(go.x0, go.y0, go.x1, go.y1, dark), 20);
}

TEST_F(LabelMakerTest, AnEditBoxDrawsItsPlaceholderAndThenItsTypedText)
{
    // A 160 x 40 box on a black panel, from x 20 to 180 and y 30 to 70.
    EditBox* box = EditBox::create(Size(160, 40), panel("black-panel", {0, 0, 0, 255}));
    ASSERT_NE(box, nullptr);
    box->setPosition(Point(kWidth / 2.0f, kHeight / 2.0f));
    scene->addChild(box);
    auto* impl = static_cast<EditBoxImplLinux*>(box->getImpl());
    ASSERT_NE(dynamic_cast<Label*>(impl->getLabel()), nullptr);
    ASSERT_NE(dynamic_cast<Label*>(impl->getPlaceholderLabel()), nullptr);

    // Empty: the placeholder, in gray, from 5 points in.
    box->setPlaceHolder("Your name");
    step();
    const int gray = count(20, 30, 180, 70, lit);
    EXPECT_GT(gray, 40);
    EXPECT_EQ(count(20, 30, 180, 70, white), 0);
    EXPECT_EQ(count(0, 0, 25, kHeight, lit), 0);
    EXPECT_GT(count(20, 30, 180, 70, [](const RGBA& c) { return c[0] > 130 && c[0] < 200; }), 0);

    // Typed text shows in the field while editing, in white, and the placeholder goes.
    tap(100, 50);
    ASSERT_TRUE(impl->isEditing());
    type("Hello");
    step();
    ASSERT_NE(dynamic_cast<Label*>(impl->getFieldLabel()), nullptr);
    const Box field = onScreen(impl->getFieldLabel());
    const int typed = count(field.x0, field.y0, field.x1, field.y1, white);
    EXPECT_GT(typed, 20);

    // After the return key the box's own label draws it, where the field was.
    press(SDLK_RETURN);
    ASSERT_FALSE(impl->isEditing());
    step();
    EXPECT_EQ(static_cast<Label*>(impl->getLabel())->getString(), "Hello");
    EXPECT_FALSE(impl->getPlaceholderLabel()->isVisible());
    const Box text = onScreen(impl->getLabel());
    EXPECT_GT(text.x0, 20);
    EXPECT_EQ(count(20, 30, 180, 70, white), count(text.x0, text.y0, text.x1, text.y1, white));
    EXPECT_NEAR(count(20, 30, 180, 70, white), typed, typed / 4);

    // Emptied again: back to the gray placeholder.
    box->setText("");
    step();
    EXPECT_EQ(count(20, 30, 180, 70, white), 0);
    EXPECT_GT(count(20, 30, 180, 70, lit), 40);
}

TEST_F(LabelMakerTest, ALongTextIsShortenedToTheBoxWidth)
{
    EditBox* box = EditBox::create(Size(100, 40), panel("black-panel", {0, 0, 0, 255}));
    ASSERT_NE(box, nullptr);
    box->setPosition(Point(kWidth / 2.0f, kHeight / 2.0f)); // x 50 to 150
    scene->addChild(box);
    box->setText("a rather long line of text that runs on");
    step();
    auto* label = dynamic_cast<Label*>(static_cast<EditBoxImplLinux*>(box->getImpl())->getLabel());
    ASSERT_NE(label, nullptr);
    // Shortened with an ellipsis to the box less 16 points of inset on either side, on one line.
    const std::string shown = label->getString();
    ASSERT_GT(shown.size(), 3u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "\xE2\x80\xA6");
    EXPECT_LE(label->getContentSize().width, 68);
    EXPECT_GT(count(50, 30, 150, 70, white), 40);
    // Nothing of it beyond the box, less the inset.
    EXPECT_EQ(count(135, 0, kWidth, kHeight, lit), 0);
    EXPECT_EQ(count(0, 0, 65, kHeight, lit), 0);
}
