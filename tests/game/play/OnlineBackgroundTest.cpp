#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/NotificationCenter.h"
#include "tests/game/PlayFixture.h"

namespace {

using game_test::MatchHarness;

class OnlineBackgroundTest : public game_test::PlayFixture
{
};

TEST_F(OnlineBackgroundTest, AnOnlineRoundIsForfeitedOnlyWhenTheGameGoesToTheBackground)
{
    MatchHarness& match = meetPeer(true, 0, 4);
    startRound(4, 0);
    match.start();
    state->receiver.clear();
    frames(30); // the round runs; the window may gain and lose focus meanwhile
    EXPECT_EQ(state->receiver.count("sendGameOver"), 0);

    engine::__NotificationCenter::getInstance()->postNotification("TO_BACKGROUND_CALLBACK_NOTIFICATION", nullptr);
    ASSERT_EQ(state->receiver.count("sendGameOver"), 1);
    // The host left, so the guest won; the result then sends this device's counts.
    const std::vector<std::string>& calls = state->receiver.calls();
    auto over = std::find_if(calls.begin(), calls.end(),
                             [](const std::string& c) { return c.rfind("sendGameOver", 0) == 0; });
    ASSERT_NE(over, calls.end());
    EXPECT_EQ(over->rfind("sendGameOver false ", 0), 0u) << *over;
    EXPECT_EQ(calls.back(), "sendScoreToPlayer 0 1");
}

} // namespace
