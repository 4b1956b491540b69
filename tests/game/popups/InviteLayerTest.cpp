#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/2d/MenuItem.h"
#include "engine/2d/Scene.h"
#include "engine/2d/text/Label.h"
#include "game/popups/InviteLayer.h"
#include "game/popups/NameText.h"
#include "game/state/VisibleRect.h"
#include "tests/game/TitleFixture.h"

namespace {

class InviteLayerTest : public game_test::TitleFixture
{
};

TEST_F(InviteLayerTest, TheInvitersNameStaysOnOneLineInsideThePanelHoweverLong)
{
    const float W = VisibleRect::getVisibleRect().size.width;
    for (const std::string& name : {std::string("Rival"), std::string(200, 'W')}) {
        SCOPED_TRACE(name.size());
        InviteLayer* popup = InviteLayer::create(name, 0, nullptr);
        ASSERT_NE(popup, nullptr);
        ASSERT_NE(popup->nameLabel, nullptr);
        const engine::Rect box = popup->nameLabel->getBoundingBox();
        EXPECT_LE(box.size.width, 0.9f * W + 0.5f);
        EXPECT_GE(box.getMinX(), 0);
        EXPECT_LE(box.getMaxX(), W);
        // Above the mode line, not over it.
        ASSERT_NE(popup->modeLabel, nullptr);
        EXPECT_GT(box.getMinY(), popup->modeLabel->getBoundingBox().getMaxY());
        // Fitted as every name is: never below the smallest text, cut with an ellipsis.
        EXPECT_GE(NameText::shownSize(popup->nameLabel), NameText::kSmallestSize - 0.01f);
        if (name.size() > 100) {
            EXPECT_EQ(popup->nameLabel->getString().rfind(NameText::kEllipsis),
                      popup->nameLabel->getString().size() - std::string(NameText::kEllipsis).size());
        }
    }
}

TEST_F(InviteLayerTest, TheLineUnderTheNameSaysTheInviterAsksForWhichMode)
{
    for (int mode : {0, 100}) {
        InviteLayer* popup = InviteLayer::create("Rival", mode, nullptr);
        ASSERT_NE(popup, nullptr);
        ASSERT_NE(popup->modeLabel, nullptr);
        EXPECT_EQ(popup->modeLabel->getString(),
                  mode == 0 ? "invites you to CLASSIC ONLINE" : "invites you to SURVIVE ONLINE");
    }
}

// A tap on YES or NO, where the player sees it once the panel is up, answers once and closes
// the offer; the word on the bar is the one the answer follows.
TEST_F(InviteLayerTest, ATapOnYesOrNoAnswersOnceAndClosesTheOffer)
{
    const float W = VisibleRect::getVisibleRect().size.width;
    for (const bool tapYes : {true, false}) {
        SCOPED_TRACE(tapYes ? "YES" : "NO");
        engine::Scene* scene = engine::Scene::create();
        show(scene);
        std::vector<bool> answers;
        InviteLayer* popup = InviteLayer::create("Rival", 0, [&answers](bool yes) { answers.push_back(yes); });
        ASSERT_NE(popup, nullptr);
        scene->addChild(popup);
        frames(30); // the panel slides up
        const int tag = tapYes ? InviteLayer::YES : InviteLayer::NO;
        auto* item =
            find<engine::MenuItemSprite>(popup, [tag](engine::MenuItemSprite* i) { return i->getTag() == tag; });
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(texts(item), std::vector<std::string>{tapYes ? "YES" : "NO"});
        const engine::Rect bar = item->getBoundingBox();
        EXPECT_GE(bar.getMinX(), 0);
        EXPECT_LE(bar.getMaxX(), W);
        tapNode(item);
        frames(2);
        EXPECT_EQ(answers, std::vector<bool>{tapYes});
        EXPECT_EQ(find<InviteLayer>(scene), nullptr) << "the offer is closed";
    }
}

} // namespace
