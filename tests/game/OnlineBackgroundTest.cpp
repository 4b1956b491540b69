#include <gtest/gtest.h>

#include "engine/base/NotificationCenter.h"
#include "tests/game/PlayFixture.h"

namespace {

class OnlineBackgroundTest : public game_test::PlayFixture
{
};

TEST_F(OnlineBackgroundTest, AnOnlineRoundIsForfeitedOnlyWhenTheGameGoesToTheBackground)
{
    SingletonState::getInstance()->isPlayer1 = true;
    startRound(4, 0);
    engine::__NotificationCenter::getInstance()->postNotification("MATCH_START__NOTIFICATION", nullptr);
    state->receiver.clear();
    frames(30); // the round runs; the window may gain and lose focus meanwhile
    EXPECT_EQ(state->receiver.count("sendGameOver"), 0);

    engine::__NotificationCenter::getInstance()->postNotification("TO_BACKGROUND_CALLBACK_NOTIFICATION", nullptr);
    ASSERT_EQ(state->receiver.count("sendGameOver"), 1);
    // The host left, so the guest won.
    EXPECT_EQ(state->receiver.calls().back().rfind("sendGameOver false ", 0), 0u) << state->receiver.calls().back();
}

} // namespace
