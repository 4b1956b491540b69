#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "engine/base/UserDefault.h"
#include "services/AdBridge.h"
#include "services/AdClientStandIn.h"
#include "services/AdGlue.h"
#include "services/AdMgr.h"
#include "services/AdShareReceiver.h"
#include "services/Pellimora.h"
#include "services/ShareBridge.h"
#include "services/WallClock.h"
#include "services/WeiXinHandle.h"
#include "tests/support/TestEnvironment.h"

namespace {

// How many of this process's open descriptors are sockets.
int openSockets()
{
    int sockets = 0;
    // Each entry is a link to what the descriptor refers to, and sockets read as "socket:[inode]".
    DIR* dir = opendir("/proc/self/fd");
    // -1 tells the caller procfs is not there; the assertion below then stops the test.
    if (!dir)
        return -1;
    while (dirent* entry = readdir(dir)) {
        // Zeroed and read with one byte to spare, since readlink adds no terminator; "." and ".."
        // are not links and give no positive length.
        char target[256] = {};
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)).compare(0, 7, "socket:") == 0)
            ++sockets;
    }
    closedir(dir);
    return sockets;
}

TEST(NoNetwork, TheServicesOpenNoSocket)
{
    ManualWallClock clock(1700000000);
    WallClock::set(&clock);
    const int before = openSockets();
    ASSERT_GE(before, 0);

    AdShareReceiver receiver;
    BridgeReceiver::set(&receiver);
    for (int i = 0; i < 3; ++i) {
        AdBridge::showMainFullAd(false);
        AdBridge::showMainFullAd(true);
        AdBridge::showBackupFullAd();
        AdBridge::showCnFullAd(false);
        AdBridge::showCnFloatWindow(false);
        AdBridge::showMainBanner(1);
        AdBridge::showCnBanner(1);
    }
    WeiXinHandle::registerApp("wx0123456789abcdef");
    ShareBridge::share("t", "", "https://example.com");
    WeiXinHandle::shareCompleted(WeiXinHandle::kActivityPostToFacebook, true);
    ShareBridge::shareToTimeline("t", "", "https://example.com");

    // The real reachability test and the real store opener are kept out: only the counting.
    Pellimora::Hooks hooks;
    hooks.bundleVersion = [] { return std::string("1.0"); };
    // The clock jump below would make the rating prompt due; reporting no network keeps it from
    // being shown.
    hooks.connectedToNetwork = [] { return false; };
    Pellimora::sharedInstance()->setHooks(hooks);
    Pellimora::appLaunched(true);
    clock.advance(400000);
    Pellimora::appEnteredForeground(true);
    Pellimora::createLocalNotification("hi");

    // An empty Apps list, so chooseApp runs with nothing to pick.
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("ads");
    std::ofstream(dir + "/AdConfig.plist") << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Apps</key>"
                                              "<array></array></dict></plist>";
    AdMgr::Hooks adHooks;
    adHooks.configFile = dir + "/AdConfig.plist";
    AdMgr::setHooks(adHooks);
    AdMgr::getInstance()->chooseApp();

    EXPECT_EQ(openSockets(), before);
    EXPECT_FALSE(AdClientStandIn::calls().empty());

    // Every singleton, hook and global set above is reset so later tests start from nothing.
    BridgeReceiver::set(nullptr);
    AdMgr::destroyInstance();
    AdMgr::setHooks({});
    Pellimora::destroyInstance();
    AdMob::destroyInstance();
    AdChartBoost::destroyInstance();
    AdGDTHandle::destroyInstance();
    AdMobiSage::destroyInstance();
    WeiXinHandle::reset();
    WallClock::set(nullptr);
}

} // namespace
