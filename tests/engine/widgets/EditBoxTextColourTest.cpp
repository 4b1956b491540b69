#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/2d/LayerColor.h"
#include "engine/2d/Scene.h"
#include "engine/platform/GLView.h"
#include "engine/platform/PlatformView.h"
#include "engine/platform/SDLEventPump.h"
#include "engine/platform/SystemFontRenderer.h"
#include "engine/widgets/EditBox.h"
#include "engine/widgets/EditBoxImpl.h"
#include "engine/widgets/Scale9Sprite.h"
#include "tests/engine/fixtures/SpriteTestSupport.h"
#include "tests/support/PinnedFonts.h"

using namespace engine;
using engine::extension::EditBox;
using engine::extension::Scale9Sprite;

namespace {

constexpr int kColourStage = 320;

// A box of the engine's own labels on white, as the game's text boxes are drawn.
class EditBoxTextColourTest : public sprite_test::Stage
{
protected:
    EditBoxTextColourTest() : Stage(kColourStage, kColourStage) {}

    void SetUp() override
    {
        engine_test::pinFonts();
        Stage::SetUp();
        scene->addChild(LayerColor::create(Color4B(255, 255, 255, 255)));
        pump = std::make_unique<SDLEventPump>(glview->getPlatformView(), nullptr);
    }

    void TearDown() override
    {
        pump.reset();
        Stage::TearDown();
        SystemFontRenderer::destroyInstance();
    }

    void type(const char* text)
    {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        SDL_strlcpy(e.text.text, text, sizeof(e.text.text));
        pump->handleEvent(e);
    }

    // Pixels of the frame that are a picture's colours (far from grey), and those of black ink.
    void count(int& coloured, int& black)
    {
        coloured = 0;
        black = 0;
        const std::vector<uint8_t> rgba = frame();
        for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
            const int hi = std::max({rgba[i], rgba[i + 1], rgba[i + 2]});
            const int lo = std::min({rgba[i], rgba[i + 1], rgba[i + 2]});
            coloured += hi - lo > 80;
            black += hi < 60;
        }
    }

    std::unique_ptr<SDLEventPump> pump;
};

// Emoji in a box whose text is black keep their colours, shown and while typed, and the
// letters are black.
TEST_F(EditBoxTextColourTest, EmojiKeepTheirColoursInABoxOfBlackText)
{
    EditBox* box = EditBox::create(Size(280, 60), Scale9Sprite::create());
    box->setPosition(Point(kColourStage / 2.0f, kColourStage / 2.0f));
    scene->addChild(box);
    box->setFontColor(Color3B::BLACK);
    box->setText("Hi \xF0\x9F\x98\x80\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3");
    step(2);
    int coloured = 0, black = 0;
    count(coloured, black);
    EXPECT_GT(coloured, 150) << "the face and the flag in their colours";
    EXPECT_GT(black, 30) << "the letters in black";

    // Typed into the box while it is open.
    box->setText("");
    intptr_t finger = 7;
    float xs[1] = {kColourStage / 2.0f};
    float ys[1] = {kColourStage / 2.0f};
    glview->getPlatformView()->touchesBegan(1, &finger, xs, ys);
    glview->getPlatformView()->touchesEnded(1, &finger, xs, ys);
    ASSERT_TRUE(box->getImpl()->isEditing());
    type("Yo \xF0\x9F\x98\x80");
    step(2);
    count(coloured, black);
    EXPECT_GT(coloured, 80) << "the face typed, in colour";
    EXPECT_GT(black, 30);
}

} // namespace
