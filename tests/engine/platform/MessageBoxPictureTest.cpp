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
    int windowHeight; // 0: none known
};

// A message far longer than any box: about 11,000 bytes.
std::string longMessage(const std::string& sentence)
{
    std::string text;
    for (int i = 1; text.size() < 11000; ++i)
        text += std::to_string(i) + ". " + sentence + (i % 7 == 0 ? "\n" : " ");
    return text;
}

const std::string kLongEnglish =
    longMessage("The settings folder cannot be written to, and best times from now on are lost.");
const std::string kLongChinese = longMessage("设置文件夹无法写入，从现在起的最好成绩在游戏结束时都会丢失。");

const BoxCase kBoxes[] = {
    {"progress_zh", "进度无法保存",
     "设置文件夹 /home/player/.local/share/lineheroes/ 无法写入（Read-only file system）。从现在起的最好成绩和解锁在游戏结束时都会丢失。",
     "好", 500, 0},
    {"progress_en", "Progress is not being saved",
     "The settings folder /home/player/.local/share/lineheroes/ cannot be written to (Read-only file system). Best "
     "times and unlocks from now on are lost when the game ends.",
     "OK", 500, 0},
    {"bundle_zh", "线条英雄",
     "游戏无法启动：游戏自带的文件缺失或已损坏。重新构建游戏（./scripts/play）即可重新生成。\n\ncannot start: the "
     "game's file '/home/player/lineheroes/build/release/app/resources/number.fnt' is missing",
     "好", 0, 0},
    // Cut where the window's height ends, with "…".
    {"long_en", "Progress is not being saved", kLongEnglish.c_str(), "OK", 500, 700},
    {"long_zh", "进度无法保存", kLongChinese.c_str(), "好", 400, 480},
    // A window narrower than the narrowest box: the box is as wide as the window.
    {"narrow_en", "Progress is not being saved",
     "The settings folder cannot be written to (Read-only file system).", "OK", 150, 0},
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
        engine::MessageBoxPicture::draw({c.title, c.message, c.button}, engine::MessageBoxPicture::roomIn(c.windowWidth),
                                        engine::MessageBoxPicture::roomIn(c.windowHeight));
    ASSERT_GT(p.width, 0);
    ASSERT_GT(p.height, 0);
    ASSERT_EQ(p.rgba.size(), static_cast<size_t>(p.width) * p.height * 4);
    if (c.windowWidth) {
        EXPECT_LE(p.width, std::max(std::min(c.windowWidth, 200), c.windowWidth - 32)) << "wider than its window";
    }
    if (c.windowHeight) {
        EXPECT_LE(p.height, c.windowHeight - 32) << "taller than its window";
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

// A box is no wider than its window, however narrow, and still holds its message.
TEST(MessageBoxPicture, ABoxIsNoWiderThanItsWindow)
{
    struct Row
    {
        int window;
        int box; // 0: as wide as the widest box
    };
    for (const Row& row : {Row{20, 20}, Row{150, 150}, Row{210, 200}, Row{232, 200}, Row{300, 268}, Row{500, 468},
                           Row{2000, 520}, Row{0, 520}}) {
        SCOPED_TRACE(row.window);
        const int room = engine::MessageBoxPicture::roomIn(row.window);
        const engine::MessageBoxPicture p = engine::MessageBoxPicture::draw(
            {"Progress is not being saved", "The settings folder cannot be written to.", "OK"}, room);
        EXPECT_EQ(p.width, row.box);
        if (row.window) {
            EXPECT_LE(p.width, row.window);
        }
        EXPECT_EQ(p.message, "The settings folder cannot be written to.");
        EXPECT_GT(inkIn(p, 0, p.buttonY), 20) << "no words in the box";
        EXPECT_LE(p.buttonX + p.buttonWidth, p.width);
        EXPECT_GE(p.buttonX, 0);
    }
    engine::SystemFontRenderer::destroyInstance();
}

// A message taller than the box may be is cut between two characters where it stops fitting and
// ended by "…": never left out whole, and whole when it fits.
TEST(MessageBoxPicture, ALongMessageIsCutToItsWindowNeverLeftOut)
{
    struct Row
    {
        const char* name;
        const std::string* message;
        int windowHeight; // 0: none known
    };
    const std::string shortMessage = "Best times from now on are lost.";
    const Row rows[] = {
        {"English, no height known", &kLongEnglish, 0}, {"English, a tall window", &kLongEnglish, 1200},
        {"English, a short window", &kLongEnglish, 300}, {"Chinese, a short window", &kLongChinese, 300},
        {"a window shorter than one line", &kLongEnglish, 40}, {"a short message", &shortMessage, 300},
    };
    const std::string ellipsis = "\u2026";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int roomHeight = engine::MessageBoxPicture::roomIn(row.windowHeight);
        const engine::MessageBoxPicture p =
            engine::MessageBoxPicture::draw({"Progress is not being saved", *row.message, "OK"}, 468, roomHeight);
        const std::string& all = *row.message;
        if (row.message == &shortMessage) {
            EXPECT_EQ(p.message, all);
            EXPECT_GT(inkIn(p, 60, p.buttonY), 100) << "the message is not drawn";
            continue;
        } else {
            ASSERT_GT(p.message.size(), ellipsis.size());
            EXPECT_EQ(p.message.compare(p.message.size() - ellipsis.size(), ellipsis.size(), ellipsis), 0);
            const std::string start = p.message.substr(0, p.message.size() - ellipsis.size());
            EXPECT_EQ(all.compare(0, start.size(), start), 0) << "not the message's start";
            EXPECT_LT(start.size(), all.size());
        }
        if (row.windowHeight && row.windowHeight < 300)
            continue; // no room for a line: its first character and "…" are what is kept
        // Words in the box below the title's line, above the button.
        EXPECT_GT(inkIn(p, 60, p.buttonY), 1000) << "the message is not drawn";
        if (row.windowHeight) {
            EXPECT_LE(p.height, roomHeight);
            // Most of the room is used: the cut is where the words stop fitting.
            EXPECT_GT(p.height, roomHeight - 40);
        } else if (!row.windowHeight) {
            EXPECT_LE(p.height, engine::MessageBoxPicture::kTallest);
            EXPECT_GT(p.height, engine::MessageBoxPicture::kTallest - 40);
        }
    }
    engine::SystemFontRenderer::destroyInstance();
}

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
