#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "broker/wire/SignInProof.h"
#include "services/net/PlayerIdentity.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestEnvironment.h"

namespace {

std::vector<uint8_t> keyOf(uint8_t seed)
{
    return brokerwire::publicKeyFor(std::vector<uint8_t>(brokerwire::kSecretBytes, seed));
}

TEST(PlayerIdentity, ANewPlayersIdIsItsKeysOwnAndKeptPrivately)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("id");
    const std::string id = PlayerIdentity::loadOrCreate(dir, keyOf(1));
    EXPECT_TRUE(PlayerIdentity::isWellFormed(id)) << id;
    EXPECT_TRUE(brokerwire::isKeyBoundId(id)) << id;
    EXPECT_EQ(id, brokerwire::playerIdForKey(keyOf(1)));
    EXPECT_EQ(PlayerIdentity::loadOrCreate(dir + "/", keyOf(1)), id);
    EXPECT_EQ(engine_test::readFirstLine(dir + "/player-id"), id);
    struct stat st{};
    ASSERT_EQ(::stat((dir + "/player-id").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Another key is another player.
    EXPECT_NE(brokerwire::playerIdForKey(keyOf(2)), id);
    EXPECT_EQ(brokerwire::playerIdForKey({1, 2, 3}), "");
}

TEST(PlayerIdentity, ADamagedIdOrAnotherKeysIdGivesWayToTheKeysOwn)
{
    const std::string others = brokerwire::playerIdForKey(keyOf(9));
    const char* damaged[] = {"", "garbage", "P0123456789abcdef0123456789abcde", "P0123456789ABCDEF0123456789ABCDEF",
                             "X0123456789abcdef0123456789abcdef", "P0123456789abcdef0123456789abcdef0",
                             others.c_str()};
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("id");
        std::ofstream(dir + "/player-id") << text << "\n";
        const std::string id = PlayerIdentity::loadOrCreate(dir, keyOf(1));
        EXPECT_EQ(id, brokerwire::playerIdForKey(keyOf(1)));
        EXPECT_EQ(engine_test::readFirstLine(dir + "/player-id"), id);
    }
}

TEST(PlayerIdentity, AnOlderRandomIdIsKeptWithItsScores)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("id");
    const std::string stored = "P00112233445566778899aabbccddeeff";
    std::ofstream(dir + "/player-id") << stored << "\n";
    EXPECT_EQ(PlayerIdentity::loadOrCreate(dir, keyOf(1)), stored);
    EXPECT_TRUE(PlayerIdentity::isRandomId(stored));
    EXPECT_FALSE(PlayerIdentity::isRandomId(brokerwire::playerIdForKey(keyOf(1))));
}

TEST(PlayerIdentity, NoDirectoryOrNoKeyGivesNoId)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("id");
    EXPECT_EQ(PlayerIdentity::loadOrCreate(dir + "/missing", keyOf(1)), "");
    EXPECT_EQ(PlayerIdentity::loadOrCreate(dir, {}), "");
}

} // namespace
