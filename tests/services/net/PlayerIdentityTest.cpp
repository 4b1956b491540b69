#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "services/net/PlayerIdentity.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestEnvironment.h"

namespace {

TEST(PlayerIdentity, IsMadeOnceAndKeptPrivately)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("id");
    const std::string id = PlayerIdentity::loadOrCreate(dir);
    EXPECT_TRUE(PlayerIdentity::isWellFormed(id)) << id;
    EXPECT_EQ(PlayerIdentity::loadOrCreate(dir + "/"), id);
    EXPECT_EQ(engine_test::readFirstLine(dir + "/player-id"), id);
    struct stat st{};
    ASSERT_EQ(::stat((dir + "/player-id").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Another home is another player.
    const std::string other = engine_test::TestEnvironment::instance().makeTempDir("id");
    EXPECT_NE(PlayerIdentity::loadOrCreate(other), id);
}

TEST(PlayerIdentity, ADamagedIdIsReplacedAndTheNewOneKept)
{
    const char* damaged[] = {"", "garbage", "P0123456789abcdef0123456789abcde", "P0123456789ABCDEF0123456789ABCDEF",
                             "X0123456789abcdef0123456789abcdef", "P0123456789abcdef0123456789abcdef0"};
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("id");
        std::ofstream(dir + "/player-id") << text << "\n";
        const std::string id = PlayerIdentity::loadOrCreate(dir);
        EXPECT_TRUE(PlayerIdentity::isWellFormed(id));
        EXPECT_NE(id, text);
        EXPECT_EQ(PlayerIdentity::loadOrCreate(dir), id);
    }
}

TEST(PlayerIdentity, AStoredIdIsReadBack)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("id");
    const std::string stored = "P00112233445566778899aabbccddeeff";
    std::ofstream(dir + "/player-id") << stored << "\n";
    EXPECT_EQ(PlayerIdentity::loadOrCreate(dir), stored);
}

TEST(PlayerIdentity, NoDirectoryGivesNoId)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("id") + "/missing";
    EXPECT_EQ(PlayerIdentity::loadOrCreate(dir), "");
}

} // namespace
