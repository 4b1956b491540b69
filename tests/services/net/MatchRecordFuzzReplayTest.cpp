#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/MatchRecordFuzz.h"

namespace {

std::vector<uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The fuzzer's seed corpus runs through the same entry as the fuzzer, under the sanitizers.
TEST(MatchRecordFuzzReplay, EverySeedRunsCleanly)
{
    std::vector<std::filesystem::path> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(MATCH_FUZZ_SEEDS))
        seeds.push_back(entry.path());
    std::sort(seeds.begin(), seeds.end());
    ASSERT_GE(seeds.size(), 10u);
    for (const auto& seed : seeds) {
        const std::vector<uint8_t> bytes = readFile(seed);
        ASSERT_FALSE(bytes.empty()) << seed;
        EXPECT_EQ(match_fuzz::run(bytes.data(), bytes.size()), 0) << seed;
        // Every prefix too: a record cut anywhere must be dropped cleanly.
        for (size_t n = 0; n < bytes.size(); ++n)
            match_fuzz::run(bytes.data(), n);
    }
}

// The replay's checks are live: a record that breaks a rule stops the run.
TEST(MatchRecordFuzzReplayDeathTest, AnAcceptedRecordBreakingARuleStopsTheRun)
{
    MatchRecords::Context context;
    context.difficulty = 4;
    MatchRecords::Record bad;
    bad.type = kPacketMoveHero;
    bad.heroIndex = 4;
    EXPECT_DEATH(match_fuzz::checkAccepted(bad, context, 12), "");
    bad.heroIndex = 3;
    match_fuzz::checkAccepted(bad, context, 12);
}

// The checks follow the decoder's own rules: what it accepts by design never stops a run. An
// invited player may still be in a single-player mode when it sends its hero.
TEST(MatchRecordFuzzReplayDeathTest, ARandomRecordIsCheckedByTheDecodersRules)
{
    MatchRecords::Context context;
    context.difficulty = 4;
    struct Row
    {
        int mode;
        int difficulty;
        bool accepted;
    };
    for (const Row& row : {Row{0, 4, true}, Row{1, 3, true}, Row{2, 6, true}, Row{100, 2, true}, Row{3, 4, false},
                           Row{1, 7, false}}) {
        SCOPED_TRACE(row.mode);
        const std::vector<uint8_t> bytes = MatchRecords::random(7, 5, row.mode, row.difficulty);
        MatchRecords::Record record;
        std::string why;
        EXPECT_EQ(MatchRecords::decode(bytes.data(), bytes.size(), context, record, why), row.accepted) << why;
        if (row.accepted) {
            match_fuzz::checkAccepted(record, context, bytes.size());
        } else {
            record.type = kPacketRandom;
            record.hero = 5;
            record.mode = row.mode;
            record.difficulty = row.difficulty;
            EXPECT_DEATH(match_fuzz::checkAccepted(record, context, bytes.size()), "");
        }
    }
}

} // namespace
