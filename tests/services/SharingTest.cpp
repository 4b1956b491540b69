/*
 * Tests the share path, where ShareBridge calls are recorded by WeiXinHandle, and a finished share
 * or a returned chat-app link sets the IS_SHARED flag and posts GETHERO_CALLBACK_NOTIFICATION only
 * under the conditions each case lists. The fixture gives WeiXinHandle its reward inputs as
 * lambdas over pendingReward and chinese, so a test sets those fields before sharing. WeiXinHandle
 * is reset before and after every test, so recorded shares and registration do not carry from one
 * test to the next.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/base/UserDefault.h"
#include "services/ShareBridge.h"
#include "services/AdShareReceiver.h"
#include "services/WeiXinHandle.h"
#include "tests/services/NoticeCounter.h"
#include "tests/support/TestEnvironment.h"

namespace {

const char* const kChatAppId = "wx0123456789abcdef";

class SharingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WeiXinHandle::reset();
        // The lambdas hold this, so every call reads the fields' current values rather than those
        // at SetUp.
        WeiXinHandle::setRewardSource([this] { return pendingReward; }, [this] { return chinese; });
        BridgeReceiver::set(&receiver);
        picture = engine_test::TestEnvironment::instance().makeTempDir("share") + "/shot.jpg";
        // Writes a small file so the picture exists; the missing-picture test passes a path that
        // does not.
        std::ofstream(picture) << "jpeg";
    }
    void TearDown() override
    {
        // Unset before the fixture's receiver member is destroyed, so the bridge is not left
        // pointing at it.
        BridgeReceiver::set(nullptr);
        WeiXinHandle::reset();
    }
    // An absent key reads as false, as it is in a fresh run.
    bool shared() { return engine::UserDefault::getInstance()->getBoolForKey("IS_SHARED", false); }

    AdShareReceiver receiver;
    std::string picture;
    // 2 is the pending value the reward cases grant on; 3 and -1 are refused.
    int pendingReward = 2;
    bool chinese = false;
};

TEST_F(SharingTest, TheSheetGetsTextPictureAndLinkAndLeavesOutContactPrintAndMail)
{
    ShareBridge::share("I lasted 12 s", picture.c_str(), "https://example.com/lineheroes");
    ASSERT_EQ(WeiXinHandle::shared().size(), 1u);
    const WeiXinHandle::SharedItems items = WeiXinHandle::shared()[0];
    EXPECT_EQ(items.via, "sheet");
    EXPECT_EQ(items.text, "I lasted 12 s");
    EXPECT_EQ(items.imagePath, picture);
    EXPECT_EQ(items.url, "https://example.com/lineheroes");
    EXPECT_FALSE(items.chatEntries);
    EXPECT_EQ(items.excluded, (std::vector<std::string>{"assignToContact", "print", "mail"}));
    EXPECT_TRUE(WeiXinHandle::isSheetShown());
}

TEST_F(SharingTest, AMissingPictureIsLeftOutButTheSheetStillOpens)
{
    ShareBridge::share("t", "/nonexistent/shot.jpg", "https://example.com");
    ASSERT_EQ(WeiXinHandle::shared().size(), 1u);
    EXPECT_EQ(WeiXinHandle::shared()[0].imagePath, "");
    EXPECT_TRUE(WeiXinHandle::isSheetShown());
}

TEST_F(SharingTest, ChatEntriesOnlyWhenTheChatAppIsInstalledAndRegistered)
{
    WeiXinHandle::setChatAppInstalled(true);
    // Installed but not yet registered, so this first share gets no chat entries.
    ShareBridge::share("t", picture.c_str(), "u");
    EXPECT_TRUE(WeiXinHandle::registerApp(kChatAppId));
    ShareBridge::share("t", picture.c_str(), "u");
    ShareBridge::shareToTimeline("t", picture.c_str(), "u");
    const auto items = WeiXinHandle::shared();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_FALSE(items[0].chatEntries);
    EXPECT_TRUE(items[1].chatEntries);
    EXPECT_EQ(items[2].via, "timeline");
    EXPECT_EQ(items[2].imagePath, picture);
}

TEST_F(SharingTest, SheetRewardOnlyForACompletedFacebookShareOutsideChineseWhileSharingIsPending)
{
    struct Case
    {
        const char* activity;
        bool completed;
        int pending;
        bool chinese;
        bool rewarded;
    };
    const std::string facebook = WeiXinHandle::kActivityPostToFacebook;
    // Only the first row is rewarded; each other row changes one condition: not completed,
    // Chinese, pending 3, pending -1, or another activity.
    const Case cases[] = {
        {facebook.c_str(), true, 2, false, true},
        {facebook.c_str(), false, 2, false, false},
        {facebook.c_str(), true, 2, true, false},
        {facebook.c_str(), true, 3, false, false},
        {facebook.c_str(), true, -1, false, false},
        {"com.apple.UIKit.activity.PostToTwitter", true, 2, false, false},
        {"com.apple.UIKit.activity.Mail", true, 2, false, false},
    };
    for (const Case& c : cases) {
        // Cleared each round so an earlier reward cannot make a later case pass.
        engine::UserDefault::getInstance()->setBoolForKey("IS_SHARED", false);
        pendingReward = c.pending;
        chinese = c.chinese;
        // A fresh counter per case, so the count covers only this round's share.
        NoticeCounter notices("GETHERO_CALLBACK_NOTIFICATION");
        ShareBridge::share("t", picture.c_str(), "u");
        WeiXinHandle::shareCompleted(c.activity, c.completed);
        EXPECT_EQ(shared(), c.rewarded) << c.activity << " " << c.pending << " " << c.chinese;
        EXPECT_EQ(notices.count, c.rewarded ? 1 : 0);
        // The sheet is closed after every completion, rewarded or not.
        EXPECT_FALSE(WeiXinHandle::isSheetShown());
    }
}

TEST_F(SharingTest, ACompletionWithoutASheetGrantsNothing)
{
    WeiXinHandle::shareCompleted(WeiXinHandle::kActivityPostToFacebook, true);
    EXPECT_FALSE(shared());
}

TEST_F(SharingTest, ChatAppRegistrationNeedsTheIdsForm)
{
    // Refused forms: empty, too short, wrong prefix, a non-hex last character, and one character
    // too long.
    for (const char* bad : {"", "wx0123", "w10123456789abcdef", "wx0123456789abcdeg", "wx0123456789abcdef0"})
        EXPECT_FALSE(WeiXinHandle::registerApp(bad)) << bad;
    EXPECT_TRUE(WeiXinHandle::registerApp(kChatAppId));
}

TEST_F(SharingTest, ChatAppReturnGrantsTheShareInAnyLanguageOnlyOnSuccess)
{
    struct Case
    {
        const char* url;
        bool handled;
        bool rewarded;
    };
    const Case cases[] = {
        {"wx0123456789abcdef://platformId=wechat&ret=0", true, true},
        {"wx0123456789abcdef://platformId=wechat&ret=-2", true, false},
        {"wx0123456789abcdef://platformId=wechat&ret=x", true, false},
        {"wx0123456789abcdef://oauth", true, false},
        {"https://example.com/?ret=0", false, false},
        {"wx0123456789abcdee://platformId=wechat&ret=0", false, false},
    };
    WeiXinHandle::registerApp(kChatAppId);
    // Set to show that, unlike the sheet, a returned link is rewarded in Chinese too.
    chinese = true;
    for (const Case& c : cases) {
        engine::UserDefault::getInstance()->setBoolForKey("IS_SHARED", false);
        EXPECT_EQ(WeiXinHandle::handleOpenURL(c.url), c.handled) << c.url;
        EXPECT_EQ(shared(), c.rewarded) << c.url;
    }
    // With pendingReward at 4 a successful response grants nothing, so the link rewards only while
    // sharing is pending.
    pendingReward = 4;
    WeiXinHandle::onResp(true, 0);
    EXPECT_FALSE(shared());
}

TEST_F(SharingTest, WithoutRegistrationNoLinkIsHandled)
{
    // Registration is what lets a link be handled; a well-formed success link is refused without
    // it.
    EXPECT_FALSE(WeiXinHandle::handleOpenURL("wx0123456789abcdef://platformId=wechat&ret=0"));
    EXPECT_FALSE(shared());
}

} // namespace
