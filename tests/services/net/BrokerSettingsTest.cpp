#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "services/net/BrokerSettings.h"

namespace {

TEST(BrokerSettings, AHostNameOrAddressAndAPortAreAccepted)
{
    struct Case
    {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {
        {"127.0.0.1:5000", true, "127.0.0.1", 5000},
        {"localhost:1", true, "127.0.0.1", 1},
        {"127.8.9.10:65535", true, "127.8.9.10", 65535},
        {"10.0.0.1:5000", true, "10.0.0.1", 5000},
        {"broker-pc.lan:47615", true, "broker-pc.lan", 47615},
        {"example.com:5000", true, "example.com", 5000},
        {"[::1]:5000", true, "::1", 5000},
        {"[fe80::1]:5000", true, "fe80::1", 5000},
        {"0.0.0.0:5000", false, "", 0},
        {"[::]:5000", false, "", 0},
        {"::1:5000", false, "", 0},
        {"[::1:5000", false, "", 0},
        {"-pc:5000", false, "", 0},
        {"pc-:5000", false, "", 0},
        {"a..b:5000", false, "", 0},
        {"a_b:5000", false, "", 0},
        {"127.0.0.1:0", false, "", 0},
        {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:12a", false, "", 0},
        {"127.0.0.1:", false, "", 0},
        {":5000", false, "", 0},
        {"127.0.0.1", false, "", 0},
        {"127.0.0.1:99999999999999999999", false, "", 0},
        {"127.0.0.1 :5000", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string host = "unchanged";
        uint16_t port = 0;
        EXPECT_EQ(BrokerSettings::parseEndpoint(c.text, &host, &port), c.ok);
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
}

TEST(BrokerSettings, AGivenBrokerIsUsedAsItIsAndNeverStarted)
{
    ::setenv("LINEHEROES_BROKER", "127.0.0.1:4000", 1);
    BrokerSettings s = BrokerSettings::fromEnvironment();
    EXPECT_EQ(s.host, "127.0.0.1");
    EXPECT_EQ(s.port, 4000);
    EXPECT_FALSE(s.autoStart);
    EXPECT_EQ(s.brokerPath, "");

    ::setenv("LINEHEROES_BROKER", "broker-pc:4001", 1);
    s = BrokerSettings::fromEnvironment();
    EXPECT_EQ(s.host, "broker-pc");
    EXPECT_EQ(s.port, 4001);
    EXPECT_FALSE(s.autoStart);

    ::setenv("LINEHEROES_BROKER", "not a host:4000", 1);
    s = BrokerSettings::fromEnvironment();
    EXPECT_EQ(s.host, "127.0.0.1");
    EXPECT_EQ(s.port, BrokerSettings::kDefaultPort);
    EXPECT_TRUE(s.autoStart);
    ::unsetenv("LINEHEROES_BROKER");
}

TEST(BrokerSettings, TheAliasComesFromTheSettingElseTheUserName)
{
    ::setenv("LINEHEROES_PLAYER_ALIAS", "Zoë 李", 1);
    EXPECT_EQ(BrokerSettings::fromEnvironment().alias, "Zoë 李");
    ::setenv("LINEHEROES_PLAYER_ALIAS", "Ann\x1b[31m", 1);
    EXPECT_EQ(BrokerSettings::fromEnvironment().alias, "Ann");

    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    const std::string login = user->pw_name;
    ::unsetenv("LINEHEROES_PLAYER_ALIAS");
    EXPECT_EQ(BrokerSettings::fromEnvironment().alias, login);
    // A setting with nothing usable in it falls back the same way.
    ::setenv("LINEHEROES_PLAYER_ALIAS", "\n", 1);
    EXPECT_EQ(BrokerSettings::fromEnvironment().alias, login);
    ::unsetenv("LINEHEROES_PLAYER_ALIAS");
}

} // namespace
