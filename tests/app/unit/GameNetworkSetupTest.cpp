#include <gtest/gtest.h>

#include "app/GameNetworkSetup.h"
#include "engine/base/Scheduler.h"
#include "engine/base/UserDefault.h"
#include "engine/director/Director.h"
#include "services/BridgeReceiver.h"
#include "services/GameCenterBridge.h"
#include "services/net/GCHelper.h"

namespace {

void frame()
{
    engine::Director::getInstance()->getScheduler()->update(1.0f / 60);
}

TEST(GameNetworkSetup, TheChosenNetworkSignsInThroughTheBridgeOnTheNextFrame)
{
    GameNetworkSetup::start(GameNetworkSetup::makeNetwork("fake"));
    ASSERT_NE(BridgeReceiver::get(), nullptr);
    ASSERT_NE(GCHelper::sharedInstance(), nullptr);
    EXPECT_TRUE(GCHelper::sharedInstance()->isGameCenterAvailable());
    GameCenterBridge::loginGameCenter();
    EXPECT_EQ(GCHelper::sharedInstance()->playId(), "");
    frame(); // the helper polls the network from the scheduler
    EXPECT_EQ(GCHelper::sharedInstance()->playId(), "local");
    EXPECT_FALSE(engine::UserDefault::getInstance()->getStringForKey("OurPlayNameStr").empty());
    GameNetworkSetup::stop();
    EXPECT_EQ(BridgeReceiver::get(), nullptr);
    EXPECT_EQ(GCHelper::sharedInstance(), nullptr);
    frame(); // nothing left scheduled
    engine::UserDefault::destroyInstance();
}

TEST(GameNetworkSetup, ByDefaultThereIsNoGameNetworkAndSignInStoresNothing)
{
    GameNetworkSetup::start(GameNetworkSetup::makeNetwork(""));
    EXPECT_FALSE(GCHelper::sharedInstance()->isGameCenterAvailable());
    GameCenterBridge::loginGameCenter();
    GameCenterBridge::quicklyFindMatch(2, 2);
    frame();
    EXPECT_EQ(engine::UserDefault::getInstance()->getStringForKey("OurPlayNameStr"), "");
    EXPECT_EQ(GCHelper::sharedInstance()->match(), nullptr);
    GameNetworkSetup::stop();
    engine::UserDefault::destroyInstance();
}

} // namespace
