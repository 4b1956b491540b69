#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "services/net/PastOpponents.h"
#include "tests/support/TestEnvironment.h"

namespace {

std::string pastOpponentsDir()
{
    return engine_test::TestEnvironment::instance().makeTempDir("past");
}

std::string pastOpponentsText(const std::vector<NetPlayer>& players)
{
    std::string all;
    for (const NetPlayer& p : players)
        all += p.playerId + ":" + p.alias + " ";
    return all;
}

TEST(PastOpponents, NewestFirstEachPlayerOnceWithItsLatestAliasAndPrivate)
{
    const std::string dir = pastOpponentsDir();
    EXPECT_TRUE(PastOpponents::load(dir).empty());
    EXPECT_TRUE(PastOpponents::remember(dir, {"Pa", "Ann"}));
    EXPECT_TRUE(PastOpponents::remember(dir, {"Pb", "李雷"}));
    EXPECT_TRUE(PastOpponents::remember(dir, {"Pa", "Annie"}));
    EXPECT_EQ(pastOpponentsText(PastOpponents::load(dir)), "Pa:Annie Pb:李雷 ");
    EXPECT_TRUE(PastOpponents::contains(dir, "Pb"));
    EXPECT_FALSE(PastOpponents::contains(dir, "Pc"));
    struct stat st{};
    ASSERT_EQ(::stat((dir + "/past-opponents").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing is kept of a player the wire would not carry.
    EXPECT_FALSE(PastOpponents::remember(dir, {"a b", "x"}));
    EXPECT_FALSE(PastOpponents::remember(dir, {"Pd", "tab\there"}));
    EXPECT_EQ(PastOpponents::load(dir).size(), 2u);
}

TEST(PastOpponents, KeepsOnlyTheNewestFew)
{
    const std::string dir = pastOpponentsDir();
    for (size_t i = 0; i < PastOpponents::kMaxPlayers + 5; ++i)
        ASSERT_TRUE(PastOpponents::remember(dir, {"P" + std::to_string(i), "n" + std::to_string(i)}));
    const std::vector<NetPlayer> players = PastOpponents::load(dir);
    ASSERT_EQ(players.size(), PastOpponents::kMaxPlayers);
    EXPECT_EQ(players.front().playerId, "P" + std::to_string(PastOpponents::kMaxPlayers + 4));
    EXPECT_EQ(players.back().playerId, "P5");
}

TEST(PastOpponents, ADamagedOrOversizedFileGivesOnlyItsSoundLines)
{
    const std::string dir = pastOpponentsDir();
    std::ofstream(dir + "/past-opponents") << "Pa\tAnn\n"
                                           << "no tab here\n"
                                           << "bad id\tX\n"
                                           << "Pb\tbell\x07\n"
                                           << "Pa\tAgain\n"
                                           << "\tNoId\n"
                                           << "Pc\t\xC3\x28\n"
                                           << "Pd\tDee\n"
                                           << "Pe\tcut short";
    ASSERT_EQ(::chmod((dir + "/past-opponents").c_str(), 0600), 0);
    EXPECT_EQ(pastOpponentsText(PastOpponents::load(dir)), "Pa:Ann Pd:Dee ");

    // A huge file is read only as far as the bound and never past the players it may hold.
    std::ostringstream big;
    for (int i = 0; i < 5000; ++i)
        big << "P" << i << "\tname" << i << "\n";
    std::ofstream(dir + "/past-opponents", std::ios::trunc) << big.str();
    ASSERT_EQ(::chmod((dir + "/past-opponents").c_str(), 0600), 0);
    const std::vector<NetPlayer> players = PastOpponents::load(dir);
    EXPECT_EQ(players.size(), PastOpponents::kMaxPlayers);
    EXPECT_EQ(players.front().playerId, "P0");
    // Remembering rewrites it within bounds.
    ASSERT_TRUE(PastOpponents::remember(dir, {"Pz", "Zed"}));
    struct stat st{};
    ASSERT_EQ(::stat((dir + "/past-opponents").c_str(), &st), 0);
    EXPECT_LE(static_cast<size_t>(st.st_size), PastOpponents::kMaxFileBytes);
    EXPECT_EQ(PastOpponents::load(dir).front().playerId, "Pz");

    // What is not a plain file of the player's own (a pipe would never end) is not read.
    ASSERT_EQ(::unlink((dir + "/past-opponents").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir + "/past-opponents").c_str(), 0600), 0);
    EXPECT_TRUE(PastOpponents::load(dir).empty());
}

// An alias longer than the wire carries (a local one) still puts its player on the list, with
// the alias cut to its first whole characters within the wire's bound.
TEST(PastOpponents, ALongAliasIsKeptCutToWholeCharacters)
{
    const std::string dir = pastOpponentsDir();
    std::string latin;
    while (latin.size() < 100)
        latin += "Bartholomew ";
    latin.resize(100);
    std::string chinese;
    while (chinese.size() < 100)
        chinese += "长";
    EXPECT_TRUE(PastOpponents::remember(dir, {"Pa", latin}));
    EXPECT_TRUE(PastOpponents::remember(dir, {"Pb", chinese}));
    const std::vector<NetPlayer> players = PastOpponents::load(dir);
    ASSERT_EQ(players.size(), 2u);
    EXPECT_EQ(players[1].alias, latin.substr(0, 64));
    EXPECT_EQ(players[0].alias, chinese.substr(0, 63));
    // Broken text or a control character anywhere, however far in, is still refused.
    EXPECT_FALSE(PastOpponents::remember(dir, {"Pc", latin + "\x01"}));
    EXPECT_FALSE(PastOpponents::remember(dir, {"Pd", latin + "\xC3"}));
    EXPECT_EQ(PastOpponents::load(dir).size(), 2u);
}

} // namespace
