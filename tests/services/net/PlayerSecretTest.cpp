#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "broker/wire/BrokerWire.h"
#include "broker/wire/SignInProof.h"
#include "services/net/PlayerSecret.h"
#include "tests/support/ChildProcess.h"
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

TEST(PlayerSecret, ADamagedOrReadableSecretIsReplaced)
{
    struct Case
    {
        const char* what;
        std::string text;
        mode_t mode;
    };
    const std::string good(2 * brokerwire::kSecretBytes, 'a');
    const Case cases[] = {
        {"empty", "", 0600},
        {"short", good.substr(1), 0600},
        {"not hexadecimal", "z" + good.substr(1), 0600},
        {"upper case", std::string(2 * brokerwire::kSecretBytes, 'A'), 0600},
        {"readable by others", good, 0644},
        {"readable by the group", good, 0640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("key");
        const std::string path = dir + "/player-key";
        std::ofstream(path) << c.text << "\n";
        ::chmod(path.c_str(), c.mode);
        const std::vector<uint8_t> secret = PlayerSecret::loadOrCreate(dir);
        ASSERT_EQ(secret.size(), brokerwire::kSecretBytes);
        EXPECT_NE(engine_test::readFirstLine(path), c.text);
        struct stat st{};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(PlayerSecret::loadOrCreate(dir), secret);
    }
    // The control: a private, well-formed secret is kept as it is.
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("key");
    std::ofstream(dir + "/player-key") << good << "\n";
    ::chmod((dir + "/player-key").c_str(), 0600);
    EXPECT_EQ(PlayerSecret::loadOrCreate(dir), std::vector<uint8_t>(brokerwire::kSecretBytes, 0xAA));
}

} // namespace
