#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "engine/platform/MessageBoxPicture.h"
#include "engine/platform/SystemFontRenderer.h"
#include "tests/support/ReferenceImage.h"

namespace {

// The game's own message box, drawn headless: every message in the player's language, its
// words wrapped inside the box, the box no wider than the window it is shown over.
struct BoxCase
{
    const char* name;
    const char* title;
    const char* message;
    const char* button;
    int windowWidth; // 0: none known
};

const BoxCase kBoxes[] = {
    {"progress_zh", "进度无法保存",
     "设置文件夹 /home/player/.local/share/lineheroes/ 无法写入（Read-only file system）。从现在起的最好成绩和解锁在游戏结束时都会丢失。",
     "好", 500},
    {"progress_en", "Progress is not being saved",
     "The settings folder /home/player/.local/share/lineheroes/ cannot be written to (Read-only file system). Best "
     "times and unlocks from now on are lost when the game ends.",
     "OK", 500},
    {"bundle_zh", "线条英雄",
     "游戏无法启动：游戏自带的文件缺失或已损坏。重新构建游戏（./scripts/play）即可重新生成。\n\ncannot start: the "
     "game's file '/home/player/lineheroes/build/release/app/resources/number.fnt' is missing",
     "好", 0},
};

void PrintTo(const BoxCase& c, std::ostream* os)
{
    *os << c.name;
}

class MessageBoxScreensTest : public ::testing::TestWithParam<BoxCase>
{
protected:
    void TearDown() override { engine::SystemFontRenderer::destroyInstance(); }
};

// Dark pixels in a rectangle of the picture (all of its width by default).
int inkIn(const engine::MessageBoxPicture& p, int fromRow, int toRow, int fromColumn = 0, int toColumn = -1)
{
    if (toColumn < 0)
        toColumn = p.width;
    int ink = 0;
    for (int y = std::max(0, fromRow); y < std::min(p.height, toRow); ++y)
        for (int x = std::max(0, fromColumn); x < std::min(p.width, toColumn); ++x)
            ink += p.rgba[(static_cast<size_t>(y) * p.width + x) * 4] < 128;
    return ink;
}

// Dark pixels inside the button's frame: its words.
int buttonInk(const engine::MessageBoxPicture& p)
{
    return inkIn(p, p.buttonY + 2, p.buttonY + p.buttonHeight - 2, p.buttonX + 2, p.buttonX + p.buttonWidth - 2);
}

TEST_P(MessageBoxScreensTest, TheBoxReadsInItsLanguageAndFitsItsWindow)
{
    const BoxCase& c = GetParam();
    const engine::MessageBoxPicture p =
        engine::MessageBoxPicture::draw({c.title, c.message, c.button}, c.windowWidth ? c.windowWidth - 32 : 0);
    ASSERT_GT(p.width, 0);
    ASSERT_GT(p.height, 0);
    ASSERT_EQ(p.rgba.size(), static_cast<size_t>(p.width) * p.height * 4);
    if (c.windowWidth) {
        EXPECT_LE(p.width, c.windowWidth - 32) << "wider than its window";
    }
    EXPECT_LE(p.width, engine::MessageBoxPicture::kWidest);
    // Words above the button, the button inside the box, and the words on the button.
    EXPECT_GT(inkIn(p, 0, p.buttonY), 500);
    EXPECT_GE(p.buttonX, 0);
    EXPECT_LE(p.buttonX + p.buttonWidth, p.width);
    EXPECT_LE(p.buttonY + p.buttonHeight, p.height);
    EXPECT_GT(buttonInk(p), 20);
    EXPECT_TRUE(p.onButton(p.buttonX + p.buttonWidth / 2, p.buttonY + p.buttonHeight / 2));
    EXPECT_FALSE(p.onButton(p.buttonX - 1, p.buttonY));
    // Nothing drawn touches the box's edges: the words are wrapped inside it.
    EXPECT_EQ(inkIn(p, 0, 4), 0);
    for (int y = 0; y < p.height; ++y)
        for (int x : {0, 1, 2, 3, p.width - 4, p.width - 3, p.width - 2, p.width - 1})
            ASSERT_GE(p.rgba[(static_cast<size_t>(y) * p.width + x) * 4], 128) << "ink at the edge, row " << y;
    EXPECT_TRUE(engine_test::matchesReference(std::string("tests/engine/platform/references/message_box_") + c.name +
                                                  ".png",
                                              p.rgba, p.width, p.height));
}

INSTANTIATE_TEST_SUITE_P(Boxes, MessageBoxScreensTest, ::testing::ValuesIn(kBoxes),
                         [](const ::testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

// Chinese is drawn as Chinese: the same characters drawn again give the same picture, and other
// characters another one (a font without them would draw the same empty boxes for both).
TEST(MessageBoxPicture, ChineseCharactersAreDrawnAsThemselves)
{
    auto draw = [](const char* message) {
        return engine::MessageBoxPicture::draw({"", message, "好"}, 468);
    };
    const engine::MessageBoxPicture a = draw("进度无法保存");
    const engine::MessageBoxPicture b = draw("设置文件夹了");
    const engine::MessageBoxPicture again = draw("进度无法保存");
    ASSERT_EQ(a.rgba.size(), again.rgba.size());
    EXPECT_EQ(a.rgba, again.rgba);
    ASSERT_EQ(a.rgba.size(), b.rgba.size()); // one line each, the same height
    EXPECT_NE(a.rgba, b.rgba);
    // The button's "好" is drawn, not left blank.
    EXPECT_GT(buttonInk(a), 20);
    engine::SystemFontRenderer::destroyInstance();
}

} // namespace
