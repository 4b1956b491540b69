#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/2d/Layer.h"
#include "engine/2d/Scene.h"
#include "engine/2d/text/Label.h"
#include "engine/base/Graphemes.h"
#include "engine/base/UserDefault.h"
#include "game/state/BubbleQueue.h"
#include "game/state/SingletonState.h"
#include "tests/game/PlayFixture.h"

namespace {

class BubbleQueueTest : public game_test::PlayFixture
{
protected:
    void SetUp() override
    {
        PlayFixture::SetUp();
        engine::UserDefault::getInstance()->setStringForKey("OtherPlayNameStr", "Bob");
        engine::Scene* scene = engine::Scene::create();
        layer = engine::Layer::create();
        scene->addChild(layer);
        director->replaceScene(scene);
        frames(2);
    }

    void chat(const std::string& text) { SingletonState::getInstance()->showMessagebyPlayer(text.c_str(), 0, layer, true); }

    // The texts of the bubbles on the layer, oldest first.
    std::vector<std::string> shown()
    {
        std::vector<std::string> texts;
        for (engine::Node* child : layer->getChildren()) {
            if (child->getTag() != SingletonState::kMessageBubbleTag)
                continue;
            for (engine::Node* inner : child->getChildren())
                if (auto* label = dynamic_cast<engine::Label*>(inner))
                    texts.push_back(label->getString());
        }
        return texts;
    }

    BubbleQueue* queue() { return dynamic_cast<BubbleQueue*>(layer->getChildByTag(BubbleQueue::kTag)); }

    engine::Layer* layer = nullptr;
};

TEST_F(BubbleQueueTest, OneChatShowsAtOnce)
{
    chat("hi");
    EXPECT_EQ(shown(), std::vector<std::string>{"Bob: hi"});
    frames(2);
    chat("again");
    EXPECT_EQ(shown(), (std::vector<std::string>{"Bob: hi", "Bob: again"}));
}

// A storm of chats in one frame lays out one bubble that frame and one in each frame after, and
// of those that had to wait only the newest few are shown: the older would be pushed off before
// anyone could read them.
TEST_F(BubbleQueueTest, AStormLaysOutOneBubbleAFrameAndShowsTheNewest)
{
    constexpr int kStorm = 3000;
    for (int i = 1; i <= kStorm; ++i)
        chat("message " + std::to_string(i));
    EXPECT_EQ(shown(), std::vector<std::string>{"Bob: message 1"});
    ASSERT_NE(queue(), nullptr);
    EXPECT_EQ(queue()->waiting(), BubbleQueue::kMaxWaiting);
    EXPECT_EQ(queue()->dropped(), static_cast<size_t>(kStorm - 1) - BubbleQueue::kMaxWaiting);

    std::vector<size_t> perFrame;
    for (int f = 0; f < 5; ++f) {
        const size_t before = queue()->waiting();
        frames(1);
        perFrame.push_back(before - queue()->waiting());
    }
    // The storm's own frame has laid out its one bubble already; then one a frame.
    EXPECT_EQ(perFrame, (std::vector<size_t>{0, 1, 1, 1, 0}));
    EXPECT_EQ(shown(), (std::vector<std::string>{"Bob: message 2998", "Bob: message 2999", "Bob: message 3000"}));
}

// Chats that keep coming a few a frame (as the match code hands them on) never pile up: each
// frame lays out one, and what waits stays bounded.
TEST_F(BubbleQueueTest, ASteadyFloodStaysBoundedFrameAfterFrame)
{
    int sent = 0;
    for (int f = 0; f < 30; ++f) {
        for (int i = 0; i < 24; ++i)
            chat("flood " + std::to_string(++sent));
        ASSERT_NE(queue(), nullptr);
        EXPECT_LE(queue()->waiting(), BubbleQueue::kMaxWaiting);
        frames(1);
        EXPECT_LE(shown().size(), SingletonState::kMaxMessageBubbles);
    }
    frames(BubbleQueue::kMaxWaiting + 1);
    EXPECT_EQ(queue()->waiting(), 0u);
    EXPECT_EQ(shown().back(), "Bob: flood " + std::to_string(sent));
}

// The size of a bubble's text is found by measuring, and is the one a search drawing every size
// from the largest down would pick: the largest that fits, else the smallest.
TEST_F(BubbleQueueTest, TheBubblesTextSizeIsTheLargestThatFits)
{
    const float width = 632;
    const float room = SingletonState::kMessageBubbleHeight - 16;
    const std::string texts[] = {
        "Bob: hi",
        "Bob: that was a close one, I almost had you on the last wall! one more round? I'll take the top line",
        "Bob: " + std::string(512, 'w'),
        "Bob: 这一局太险了，我差点就在最后一堵墙那里赢了你！再来一局吧？这次我要选最上面那条线，看看你还能不能跟上我的速度。",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        float expected = 38;
        for (float size = 38;; size -= 2) {
            engine::Label* drawn = engine::Label::createWithSystemFont(text, "ArialRoundedMTBold", size,
                                                                       engine::Size(width, 0));
            expected = size;
            if (drawn->getContentSize().height <= room || size - 2 < 22)
                break;
        }
        EXPECT_EQ(SingletonState::bubbleFontSize(text, width), expected);
    }
}

// However long the text, a bubble stays inside the strip it is given (its usual height when it
// is given none): what does not fit at the smallest size is cut between characters and ended
// with "…"; what fits is shown whole.
TEST_F(BubbleQueueTest, ABubblesTextFitsItsStripAndWhatDoesNotFitEndsWithAnEllipsis)
{
    struct Row
    {
        std::string line;
        float strip;
        bool whole;
    };
    std::string english, chinese;
    while (english.size() < 500)
        english += "that was a close one, one more round? ";
    while (chinese.size() < 498)
        chinese += "这一局太险了";
    std::string families; // each a family of four joined people, one character to a reader
    while (families.size() < 4000)
        families += "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 ";
    const float width = 632;
    const Row rows[] = {
        {"Bob: hi", 0, true},
        {"Bob: hi", 130, true},
        {"Bob: " + english, 0, false},
        {"Bob: " + english, 130, false},
        {"Bob: " + english, 300, true}, // grows up to its strip at the smallest size
        {"Bob: " + chinese, 130, false},
        {"Bob: " + std::string(512, 'w'), 130, false},
        {"Bob: " + english.substr(0, 100), 130, true},
        {"Bob: " + families, 130, false},
    };
    const std::string ellipsis = "\u2026";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line.substr(0, 20) + " in " + std::to_string(row.strip));
        float size = 0;
        const std::string shown = SingletonState::bubbleText(row.line, width, row.strip, &size);
        const float strip = row.strip > 0 ? row.strip : SingletonState::kMessageBubbleHeight;
        const float height = engine::Label::measureSystemFont(shown, "ArialRoundedMTBold", size,
                                                              engine::Size(width, 0)).height;
        EXPECT_LE(height, strip - 16) << "taller than its strip";
        if (row.whole) {
            EXPECT_EQ(shown, row.line);
            continue;
        }
        EXPECT_EQ(size, 22) << "cut only at the smallest size";
        ASSERT_GT(shown.size(), ellipsis.size());
        EXPECT_EQ(shown.substr(shown.size() - ellipsis.size()), ellipsis);
        const std::string kept = shown.substr(0, shown.size() - ellipsis.size());
        EXPECT_EQ(row.line.rfind(kept, 0), 0u) << shown;
        // Cut between characters as a reader sees them, and as much as fits: one more would not.
        const std::vector<size_t> ends = engine::Graphemes::ends(row.line);
        EXPECT_TRUE(std::find(ends.begin(), ends.end(), kept.size()) != ends.end()) << "cut inside a character";
        const size_t next = *std::upper_bound(ends.begin(), ends.end(), kept.size());
        const float longer = engine::Label::measureSystemFont(row.line.substr(0, next) + ellipsis, "ArialRoundedMTBold",
                                                              size, engine::Size(width, 0)).height;
        if (row.line[kept.size()] != ' ') {
            EXPECT_GT(longer, strip - 16) << "more would have fitted";
        }
    }
}

} // namespace
