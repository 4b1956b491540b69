#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "services/net/BrokerSettings.h"
#include "tests/support/TestEnvironment.h"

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

    ::unsetenv("LINEHEROES_BROKER");
}

// A setting that names no broker is refused, naming the value: no broker is reached or started.
TEST(BrokerSettings, AMalformedBrokerSettingIsRefusedAndNothingIsStarted)
{
    for (const char* value : {"nohost:99999", "::", "0.0.0.0:47615", "", "not a host:4000", "[::]:47615",
                              "host:", ":47615", "host:0", "a\x1b[31m:1"}) {
        ::setenv("LINEHEROES_BROKER", value, 1);
        const BrokerSettings s = BrokerSettings::fromEnvironment();
        EXPECT_FALSE(s.autoStart) << value;
        EXPECT_EQ(s.brokerPath, "") << value;
        EXPECT_EQ(s.socketPath, "") << value;
        EXPECT_NE(s.problem.find("LINEHEROES_BROKER="), std::string::npos) << s.problem;
        EXPECT_NE(s.problem.find("is not HOST:PORT"), std::string::npos) << s.problem;
        if (std::string(value).find('\x1b') == std::string::npos) {
            EXPECT_NE(s.problem.find("'" + std::string(value) + "'"), std::string::npos) << s.problem;
        }
        // The message is one printable line.
        for (char c : s.problem)
            EXPECT_GE(static_cast<unsigned char>(c), 0x20) << s.problem;
    }
    ::unsetenv("LINEHEROES_BROKER");
}

// Without a named broker the game uses the user's own, on a socket file in a directory only
// that user may enter, never a port any user of the machine can listen on.
TEST(BrokerSettings, TheUsersOwnBrokerLivesInTheirRuntimeDirectory)
{
    ::unsetenv("LINEHEROES_BROKER");
    std::string runtime = ::testing::TempDir() + "runtime-XXXXXX";
    ASSERT_NE(::mkdtemp(runtime.data()), nullptr);
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    BrokerSettings s = BrokerSettings::fromEnvironment();
    EXPECT_TRUE(s.autoStart);
    EXPECT_EQ(s.problem, "");
    EXPECT_EQ(s.socketPath, runtime + "/lineheroes/broker.sock");
    EXPECT_EQ(s.brokerLogPath, runtime + "/lineheroes/broker.log");
    struct stat st;
    ASSERT_EQ(::lstat((runtime + "/lineheroes").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Opened to others meanwhile: closed again.
    ::chmod((runtime + "/lineheroes").c_str(), 0777);
    s = BrokerSettings::fromEnvironment();
    EXPECT_TRUE(s.autoStart);
    ASSERT_EQ(::lstat((runtime + "/lineheroes").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Not a directory of this user's (a link someone else placed): refused, nothing started.
    ::rmdir((runtime + "/lineheroes").c_str());
    ASSERT_EQ(::symlink("/tmp", (runtime + "/lineheroes").c_str()), 0);
    s = BrokerSettings::fromEnvironment();
    EXPECT_FALSE(s.autoStart);
    EXPECT_EQ(s.brokerPath, "");
    EXPECT_NE(s.problem.find("not a directory of this user's"), std::string::npos) << s.problem;

    if (saved)
        ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

// Without a runtime directory the place is in the shared temporary directory, where any user
// can make the name first: then it is one under the user's own data directory, said in the log,
// and online play stays on.
TEST(BrokerSettings, APlaceInTheSharedTemporariesTakenByAnotherUserIsLeftForOneOfTheUsersOwn)
{
    struct Squat
    {
        const char* what;
        std::function<void(const std::string& name)> make; // empty: nobody took the name
        bool rootOnly;                                       // makes a file of another user
    };
    const Squat squats[] = {
        {"nobody", nullptr, false},
        {"another user's directory open to all",
         [](const std::string& name) {
             ASSERT_EQ(::mkdir(name.c_str(), 0777), 0);
             ::chmod(name.c_str(), 0777);
             ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
         },
         true},
        {"another user's link", [](const std::string& name) { ASSERT_EQ(::symlink("/tmp", name.c_str()), 0); },
         false},
        {"a file", [](const std::string& name) { std::ofstream(name) << "taken\n"; }, false},
    };
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = saved ? saved : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    std::vector<std::string> logged;
    static std::vector<std::string>* s_logged = nullptr;
    s_logged = &logged;
    engine::setLogSink([](const char* line) { s_logged->push_back(line); });
    for (const Squat& squat : squats) {
        SCOPED_TRACE(squat.what);
        if (squat.rootOnly && ::geteuid() != 0)
            continue;
        logged.clear();
        const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("squat");
        const std::string shared = dir + "/tmp", data = dir + "/data";
        ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
        ::chmod(shared.c_str(), 01777);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        const std::string name = shared + "/lineheroes-" + std::to_string(::geteuid());
        if (squat.make)
            squat.make(name);
        std::string error;
        const std::string place = BrokerSettings::privateDirectory(&error, shared);
        EXPECT_EQ(error, "");
        const std::string expected = squat.make ? data + "/lineheroes-broker/run" : name;
        EXPECT_EQ(place, expected);
        struct stat st;
        ASSERT_EQ(::lstat(expected.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        if (squat.make) {
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_NE(logged[0].find(name), std::string::npos) << logged[0];
            EXPECT_NE(logged[0].find("instead"), std::string::npos) << logged[0];
            EXPECT_NE(logged[0].find(expected), std::string::npos) << logged[0];
            // The same place every time, for every game of the user.
            EXPECT_EQ(BrokerSettings::privateDirectory(&error, shared), expected);
        } else {
            EXPECT_TRUE(logged.empty());
        }
    }
    engine::setLogSink(nullptr);
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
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
    // So does a blank one: spaces of any width are no name.
    for (const char* blank : {"      ", "\xE3\x80\x80\xE3\x80\x80", " \xC2\xA0\xE2\x80\x8B"}) {
        ::setenv("LINEHEROES_PLAYER_ALIAS", blank, 1);
        EXPECT_EQ(BrokerSettings::fromEnvironment().alias, login) << blank;
    }
    ::unsetenv("LINEHEROES_PLAYER_ALIAS");
}

// An alias longer than the network carries loses whole characters at its end, never part of
// one, and the log says it was shortened.
TEST(BrokerSettings, ALongAliasIsCutBetweenWholeCharactersAndTheLogSaysSo)
{
    // "woman, ZWJ, woman, ZWJ, girl": one family of 18 bytes; a flag of 8; an accented e of 3.
    const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const std::string flag = "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3";
    const std::string accented = "e\xCC\x81";
    struct Row
    {
        const char* what;
        std::string alias;
        std::string shown;
    };
    const Row rows[] = {
        {"a family across the limit", std::string(50, 'x') + family, std::string(50, 'x')},
        {"a flag across the limit", std::string(60, 'x') + flag, std::string(60, 'x')},
        {"a mark across the limit", std::string(63, 'x') + accented, std::string(63, 'x')},
        {"a family that fits, then more", std::string(40, 'x') + family + "abcdefghij", std::string(40, 'x') + family + "abcdef"},
    };
    std::vector<std::string> logged;
    static std::vector<std::string>* s_logged = nullptr;
    s_logged = &logged;
    engine::setLogSink([](const char* line) { s_logged->push_back(line); });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        logged.clear();
        ::setenv("LINEHEROES_PLAYER_ALIAS", row.alias.c_str(), 1);
        EXPECT_EQ(BrokerSettings::fromEnvironment().alias, row.shown);
        const bool said = std::any_of(logged.begin(), logged.end(), [](const std::string& line) {
            return line.find("alias") != std::string::npos && line.find("longer than 64 bytes") != std::string::npos;
        });
        EXPECT_TRUE(said) << "no log line says the alias was shortened";
    }
    // One that fits is taken as it is, without a word.
    logged.clear();
    ::setenv("LINEHEROES_PLAYER_ALIAS", (std::string(46, 'x') + family).c_str(), 1);
    EXPECT_EQ(BrokerSettings::fromEnvironment().alias, std::string(46, 'x') + family);
    EXPECT_TRUE(std::none_of(logged.begin(), logged.end(),
                             [](const std::string& line) { return line.find("alias") != std::string::npos; }));
    engine::setLogSink(nullptr);
    ::unsetenv("LINEHEROES_PLAYER_ALIAS");
}

} // namespace

