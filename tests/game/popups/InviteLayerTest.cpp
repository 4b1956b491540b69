#include <gtest/gtest.h>

#include <string>

#include "engine/2d/text/Label.h"
#include "game/popups/InviteLayer.h"
#include "game/state/VisibleRect.h"
#include "tests/game/PlayFixture.h"

namespace {

class InviteLayerTest : public game_test::PlayFixture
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
        EXPECT_LE(popup->nameLabel->getString().size(), InviteLayer::kMaxNameBytes);
    }
}

} // namespace
