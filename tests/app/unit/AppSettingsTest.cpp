/*
 * Tests AppSettings in two ways. The static checks decide whether a string has the shape of each
 * key. fromEnvironment reads both keys from LINEHEROES_ variables, treats a value of the wrong
 * shape as absent, and names the variable rather than its value in anything it prints.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/AppSettings.h"

namespace {

TEST(AppSettings, FormsOfTheKeys)
{
    // An analytics key is 24 hex characters in either case. 23 characters fail, and so does a 'g'
    // in place of a hex digit.
    EXPECT_TRUE(AppSettings::isAnalyticsKey("0123456789abcdefABCDEF01"));
    EXPECT_FALSE(AppSettings::isAnalyticsKey("0123456789abcdefABCDEF0"));
    EXPECT_FALSE(AppSettings::isAnalyticsKey("0123456789abcdefABCDEF0g"));
    EXPECT_FALSE(AppSettings::isAnalyticsKey(""));
    // A chat app id is 'wx' followed by 16 hex digits. A different prefix, 15 digits, or a non-hex
    // 'g' all fail.
    EXPECT_TRUE(AppSettings::isChatAppId("wx0123456789abcdef"));
    EXPECT_FALSE(AppSettings::isChatAppId("w10123456789abcdef"));
    EXPECT_FALSE(AppSettings::isChatAppId("wx0123456789abcde"));
    EXPECT_FALSE(AppSettings::isChatAppId("wx0123456789abcdeg"));
}

TEST(AppSettings, ReadFromTheEnvironmentAndNeverLogged)
{
    const std::string key = "00112233445566778899aabb";
    const std::string badId = "not-an-id-but-secret-ish";
    setenv("LINEHEROES_ANALYTICS_KEY", key.c_str(), 1);
    setenv("LINEHEROES_CHAT_APP_ID", badId.c_str(), 1);
    // Stdout is captured around the call so the test can search it for the values afterwards.
    testing::internal::CaptureStdout();
    AppSettings s = AppSettings::fromEnvironment();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(s.analyticsKey, key);
    EXPECT_EQ(s.chatAppId, "") << "a value of the wrong form counts as absent";
    EXPECT_EQ(out.find(key), std::string::npos);
    EXPECT_EQ(out.find(badId), std::string::npos);
    EXPECT_NE(out.find("LINEHEROES_CHAT_APP_ID"), std::string::npos) << "the setting is named, not its value";
    // Once the variables are unset, the key reads back as empty.
    unsetenv("LINEHEROES_ANALYTICS_KEY");
    unsetenv("LINEHEROES_CHAT_APP_ID");
    EXPECT_EQ(AppSettings::fromEnvironment().analyticsKey, "");
}

} // namespace
