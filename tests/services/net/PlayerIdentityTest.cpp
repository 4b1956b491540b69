/*
 * Tests PlayerIdentity::loadOrCreate, which yields the id kept in a folder's "player-id" file or,
 * failing that, the id brokerwire::playerIdForKey derives from the given public key, writing it
 * with mode 0600. An id that is damaged or belongs to another key is replaced with the key's own.
 * A well-formed random id is kept. A folder at the file's name gives no id and is left in place.
 * Each refusal is logged with the file's path, and a missing directory or an empty key gives no
 * id.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "broker/wire/SignInProof.h"
#include "engine/base/Log.h"
#include "services/net/PlayerIdentity.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestEnvironment.h"

namespace {

std::vector<uint8_t> keyOf(uint8_t seed)
{
    // The secret is kSecretBytes copies of the seed, so the same seed always gives the same public
    // key and the same id.
    return brokerwire::publicKeyFor(std::vector<uint8_t>(brokerwire::kSecretBytes, seed));
}

TEST(PlayerIdentity, ANewPlayersIdIsItsKeysOwnAndKeptPrivately)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("id");
    const std::string id = PlayerIdentity::loadOrCreate(dir, keyOf(1));
    EXPECT_TRUE(PlayerIdentity::isWellFormed(id)) << id;
    EXPECT_TRUE(brokerwire::isKeyBoundId(id)) << id;
    EXPECT_EQ(id, brokerwire::playerIdForKey(keyOf(1)));
    // The trailing "/" must give the same path, and this second call reads the file the first one
    // wrote.
    EXPECT_EQ(PlayerIdentity::loadOrCreate(dir + "/", keyOf(1)), id);
    EXPECT_EQ(engine_test::readFirstLine(dir + "/player-id"), id);
    struct stat st{};
    ASSERT_EQ(::stat((dir + "/player-id").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Another key is another player.
    EXPECT_NE(brokerwire::playerIdForKey(keyOf(2)), id);
    // A three-byte key, which is not a public key's length, gives no id.
    EXPECT_EQ(brokerwire::playerIdForKey({1, 2, 3}), "");
}

TEST(PlayerIdentity, ADamagedIdOrAnotherKeysIdGivesWayToTheKeysOwn)
{
    const std::string others = brokerwire::playerIdForKey(keyOf(9));
    // The list holds an empty id, non-hex text, 31 hex digits, capital hex, a wrong first letter,
    // 33 digits, and a well-formed id of another key.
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
    // "P" and 32 lowercase hex digits: well formed, yet not derived from the key, and still kept.
    const std::string stored = "P00112233445566778899aabbccddeeff";
    std::ofstream(dir + "/player-id") << stored << "\n";
    EXPECT_EQ(PlayerIdentity::loadOrCreate(dir, keyOf(1)), stored);
    EXPECT_TRUE(PlayerIdentity::isRandomId(stored));
    // A key-derived id never counts as random, so the two kinds can be told apart.
    EXPECT_FALSE(PlayerIdentity::isRandomId(brokerwire::playerIdForKey(keyOf(1))));
}

// Whatever the log says of a stored id it cannot use names the file, so the player can find it.
TEST(PlayerIdentity, AStoredIdItCannotUseIsLoggedWithItsPath)
{
    struct Case
    {
        const char* what;
        const char* said;
        bool folder;
        std::string text;
    };
    const std::string others = brokerwire::playerIdForKey(keyOf(9));
    const Case cases[] = {
        {"a folder", "is a folder, not a file", true, ""},
        {"damaged", "is damaged", false, "garbage\n"},
        {"another key's", "belongs to another key", false, others + "\n"},
    };
    // The vector is static so that a lambda without captures can fill it from the log sink.
    static std::vector<std::string> lines;
    engine::setLogSink([](const char* line) { lines.emplace_back(line); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lines.clear();
        const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("id");
        const std::string path = dir + "/player-id";
        if (c.folder)
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        else
            std::ofstream(path) << c.text;
        const std::string id = PlayerIdentity::loadOrCreate(dir, keyOf(1));
        // A folder gives no id; a damaged file or another key's id gives the key's own id.
        EXPECT_EQ(id, c.folder ? std::string() : brokerwire::playerIdForKey(keyOf(1)));
        bool named = false;
        for (const std::string& line : lines)
            named = named || (line.find(path) != std::string::npos && line.find(c.said) != std::string::npos);
        EXPECT_TRUE(named) << testing::PrintToString(lines);
        // A folder is left as it is, with what it holds.
        struct stat st{};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0);
        // The path still exists afterwards, and it is a directory only in the folder case.
        EXPECT_EQ(S_ISDIR(st.st_mode), c.folder);
    }
    // Clears the sink so that later tests do not log into this test's static vector.
    engine::setLogSink(nullptr);
}

TEST(PlayerIdentity, NoDirectoryOrNoKeyGivesNoId)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("id");
    EXPECT_EQ(PlayerIdentity::loadOrCreate(dir + "/missing", keyOf(1)), "");
    // An empty key gives no id even in a folder that exists.
    EXPECT_EQ(PlayerIdentity::loadOrCreate(dir, {}), "");
}

} // namespace
