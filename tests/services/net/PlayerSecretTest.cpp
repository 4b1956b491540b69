#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <fstream>
#include <string>

#include "broker/wire/BrokerWire.h"
#include "broker/wire/SignInProof.h"
#include "services/net/PlayerSecret.h"
#include "services/net/PrivateFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/TestEnvironment.h"

namespace {

TEST(PlayerSecret, IsMadeOnceKeptForTheUserAloneAndSignsForItsKey)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("key");
    const std::vector<uint8_t> secret = PlayerSecret::loadOrCreate(dir);
    ASSERT_EQ(secret.size(), brokerwire::kSecretBytes);
    EXPECT_EQ(PlayerSecret::loadOrCreate(dir + "/"), secret);
    struct stat st{};
    ASSERT_EQ(::stat((dir + "/player-key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(engine_test::readFirstLine(dir + "/player-key").size(), 2 * brokerwire::kSecretBytes);
    const std::string other = engine_test::TestEnvironment::instance().makeTempDir("key");
    EXPECT_NE(PlayerSecret::loadOrCreate(other), secret);

    const std::vector<uint8_t> nonce(brokerwire::kNonceBytes, 7);
    const std::vector<uint8_t> key = brokerwire::publicKeyFor(secret);
    EXPECT_TRUE(brokerwire::checkChallenge(key, nonce, "P1", brokerwire::signChallenge(secret, nonce, "P1")));
    EXPECT_FALSE(brokerwire::checkChallenge(key, nonce, "P2", brokerwire::signChallenge(secret, nonce, "P1")));
    EXPECT_FALSE(brokerwire::checkChallenge(brokerwire::publicKeyFor(PlayerSecret::loadOrCreate(other)), nonce, "P1",
                                            brokerwire::signChallenge(secret, nonce, "P1")));
}

mode_t modeOf(const std::string& path)
{
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST(PlayerSecret, AKeyOthersCouldReadIsMadePrivateAndKept)
{
    const std::string good(2 * brokerwire::kSecretBytes, 'a');
    for (mode_t mode : {0640, 0644, 0604, 0660}) {
        SCOPED_TRACE(mode);
        const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("key");
        const std::string path = dir + "/player-key";
        std::ofstream(path) << good << "\n";
        ::chmod(path.c_str(), mode);
        EXPECT_EQ(PlayerSecret::loadOrCreate(dir), std::vector<uint8_t>(brokerwire::kSecretBytes, 0xAA));
        EXPECT_EQ(engine_test::readFirstLine(path), good);
        EXPECT_EQ(modeOf(path) & 0777, 0600u);
    }
}

// What an editor or a copy and paste makes of the key is the same key: read as it is, left as it
// is, and nothing moved aside or made anew.
TEST(PlayerSecret, AKeyWithBlanksAroundItOrCapitalDigitsIsTheSameKey)
{
    std::string lower;
    for (size_t i = 0; i < brokerwire::kSecretBytes; ++i)
        lower += "c3";
    std::string upper = lower;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string mixed = lower;
    mixed[0] = 'C';
    const std::string cases[] = {
        lower + "\n",
        lower,
        lower + " ",
        lower + " \n",
        lower + "\r\n",
        lower + "\n\n",
        "  " + lower + "\t\n",
        upper + "\n",
        upper,
        mixed + "\n",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE("'" + text + "'");
        const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("key");
        const std::string path = dir + "/player-key";
        std::ofstream(path) << text;
        ::chmod(path.c_str(), 0600);
        EXPECT_EQ(PlayerSecret::loadOrCreate(dir), std::vector<uint8_t>(brokerwire::kSecretBytes, 0xC3));
        EXPECT_EQ(engine_test::readText(path), text);
        EXPECT_EQ(modeOf(path + ".unusable-1"), 0u);
    }
}

TEST(PlayerSecret, AKeyThatCannotBeReadIsMovedAsideNotOverwritten)
{
    struct Case
    {
        const char* what;
        std::string text;
    };
    const std::string good(2 * brokerwire::kSecretBytes, 'a');
    const Case cases[] = {
        {"empty", ""},
        {"short", good.substr(1)},
        {"not hexadecimal", "z" + good.substr(1)},
        {"something after it", good + "x"},
        {"a blank inside it", good.substr(0, 10) + " " + good.substr(10)},
        {"two keys", good + " " + good},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("key");
        const std::string path = dir + "/player-key";
        std::ofstream(path) << c.text << "\n";
        ::chmod(path.c_str(), 0640);
        const std::vector<uint8_t> secret = PlayerSecret::loadOrCreate(dir);
        ASSERT_EQ(secret.size(), brokerwire::kSecretBytes);
        // The old file is beside it, as it was, for the player to put back.
        EXPECT_EQ(engine_test::readFirstLine(path + ".unusable-1"), c.text);
        EXPECT_NE(engine_test::readFirstLine(path), c.text);
        EXPECT_EQ(modeOf(path) & 0777, 0600u);
        EXPECT_EQ(PlayerSecret::loadOrCreate(dir), secret);
    }

    // Not a file at all: a directory under the name is moved aside too; a second one finds the
    // first name taken.
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("key");
    ASSERT_EQ(::mkdir((dir + "/player-key.unusable-1").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir + "/player-key").c_str(), 0700), 0);
    EXPECT_EQ(PlayerSecret::loadOrCreate(dir).size(), brokerwire::kSecretBytes);
    EXPECT_TRUE(S_ISDIR(modeOf(dir + "/player-key.unusable-2")));
    EXPECT_TRUE(S_ISREG(modeOf(dir + "/player-key")));
}

// No key can be kept: what the player is told depends on why. A folder that cannot be written
// to is not a full disk.
TEST(PlayerSecret, AKeyThatCannotBeKeptSaysWhetherTheFolderIsReadOnlyOrTheDiskFull)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("key");
    ASSERT_EQ(::chown(dir.c_str(), engine_test::ordinaryUid(), static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0500), 0);
    const int readOnly = engine_test::runAsOrdinaryUserIn(dir, [] {
        PlayerSecret::Problem problem = PlayerSecret::Problem::None;
        const bool none = PlayerSecret::loadOrCreate(".", &problem).empty();
        return none ? static_cast<int>(problem) : 100;
    });
    EXPECT_EQ(readOnly, static_cast<int>(PlayerSecret::Problem::FolderNotWritable));
    ::chmod(dir.c_str(), 0700);

    // A full disk, where the key's bytes cannot be written out.
    PrivateFile::setSyncCallForTesting([](int) {
        errno = ENOSPC;
        return -1;
    });
    PlayerSecret::Problem problem = PlayerSecret::Problem::None;
    EXPECT_TRUE(PlayerSecret::loadOrCreate(dir, &problem).empty());
    PrivateFile::setSyncCallForTesting(nullptr);
    EXPECT_EQ(problem, PlayerSecret::Problem::NotSaved);
}

// A link the user made to their key (kept in a safe place, say) is followed; a link to anything
// else is refused as it is: not moved aside, not replaced, and no new key made for it.
TEST(PlayerSecret, AKeyBehindALinkIsFollowedOnlyToAPrivateFileOfTheUsers)
{
    struct LinkCase
    {
        const char* what;
        std::string target; // written to the file the link names; "dir:" a directory; "none:" nothing
        mode_t mode;
        bool followed;
    };
    const std::string good(2 * brokerwire::kSecretBytes, 'b');
    const LinkCase cases[] = {
        {"a private key", good + "\n", 0600, true},
        {"a key others may read", good + "\n", 0644, false},
        {"a key the group may read", good + "\n", 0640, false},
        {"a private file that holds no key", "not a key\n", 0600, false},
        {"nothing", "none:", 0, false},
        {"a directory", "dir:", 0700, false},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("key");
        const std::string elsewhere = engine_test::TestEnvironment::instance().makeTempDir("key") + "/theirs";
        if (c.target == "dir:") {
            ASSERT_EQ(::mkdir(elsewhere.c_str(), c.mode), 0);
        } else if (c.target != "none:") {
            std::ofstream(elsewhere) << c.target;
            ::chmod(elsewhere.c_str(), c.mode);
        }
        ASSERT_EQ(::symlink(elsewhere.c_str(), (dir + "/player-key").c_str()), 0);
        const std::vector<uint8_t> secret = PlayerSecret::loadOrCreate(dir);
        if (c.followed) {
            EXPECT_EQ(secret, std::vector<uint8_t>(brokerwire::kSecretBytes, 0xBB));
        } else {
            EXPECT_TRUE(secret.empty());
        }
        EXPECT_EQ(PlayerSecret::loadOrCreate(dir), secret);
        // The link and what it leads to are as they were; nothing is beside them.
        EXPECT_TRUE(S_ISLNK(modeOf(dir + "/player-key")));
        EXPECT_EQ(modeOf(dir + "/player-key.unusable-1"), 0u);
        if (c.target != "dir:" && c.target != "none:") {
            EXPECT_EQ(engine_test::readFirstLine(elsewhere) + "\n", c.target);
            EXPECT_EQ(modeOf(elsewhere) & 0777, c.mode);
        }
        if (c.target == "none:") {
            EXPECT_EQ(modeOf(elsewhere), 0u);
        }
    }
}

} // namespace
