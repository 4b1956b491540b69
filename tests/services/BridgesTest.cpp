/*
 * Checks that GameCenterBridge, AdBridge and ShareBridge forward each call to the one receiver set
 * with BridgeReceiver::set, and drop the call when none is set. RecordingBridgeReceiver records
 * each call as its name followed by its arguments.
 */
#include <gtest/gtest.h>

#include "services/AdBridge.h"
#include "services/GameCenterBridge.h"
#include "services/RecordingBridgeReceiver.h"
#include "services/ShareBridge.h"

namespace {

TEST(Bridges, WithNoReceiverEveryCallGoesNowhere)
{
    RecordingBridgeReceiver receiver;
    BridgeReceiver::set(&receiver);
    BridgeReceiver::set(nullptr); // the platform side has gone
    GameCenterBridge::reportScore(1, "x");
    AdBridge::showMainFullAd(false);
    ShareBridge::share("a", "b", "c");
    // The receiver was set and cleared before any call, so it saw nothing.
    EXPECT_TRUE(receiver.calls().empty());
}

TEST(Bridges, EachCallReachesTheReceiverWithItsArguments)
{
    RecordingBridgeReceiver receiver;
    BridgeReceiver::set(&receiver);
    GameCenterBridge::loginGameCenter();
    GameCenterBridge::reportScore(12345, "classic_2");
    GameCenterBridge::quicklyFindMatch(2, 2);
    GameCenterBridge::sendNewBlock(680, 120.5f, 40, 60, 3);
    GameCenterBridge::sendMoveHero(4);
    GameCenterBridge::sendJumpHeroToLine(1, true);
    GameCenterBridge::sendGameOver(false, 12.25);
    GameCenterBridge::sendMessageToPlayer("héllo");
    // A null string arrives as empty text, leaving a trailing space; bools print as true or false.
    GameCenterBridge::sendMessageToPlayer(nullptr);
    GameCenterBridge::sendScoreToPlayer(3, 2);
    AdBridge::showCnFloatWindow(false);
    AdBridge::showBackupFullAd();
    ShareBridge::share("text", "/tmp/shot.jpg", "https://example.com");
    // Share arguments are joined by " | ", so the null image path leaves an empty field.
    ShareBridge::shareToTimeline("t", nullptr, "u");
    // Cleared before checking so no receiver stays set after this test.
    BridgeReceiver::set(nullptr);
    EXPECT_EQ(receiver.calls(),
              (std::vector<std::string>{"loginGameCenter", "reportScore 12345 classic_2", "quicklyFindMatch 2 2",
                                        "sendNewBlock 680 120.5 40 60 3", "sendMoveHero 4",
                                        "sendJumpHeroToLine 1 true", "sendGameOver false 12.25",
                                        "sendMessageToPlayer héllo", "sendMessageToPlayer ",
                                        "sendScoreToPlayer 3 2", "showCnFloatWindow false", "showBackupFullAd",
                                        "share text | /tmp/shot.jpg | https://example.com",
                                        "shareToTimeline t |  | u"}));
    // count matches whole call names: both message calls count, while the prefix "send" matches
    // nothing.
    EXPECT_EQ(receiver.count("sendMessageToPlayer"), 2);
    EXPECT_EQ(receiver.count("send"), 0); // whole message names only
}

} // namespace
