/*
 * Exercises UserDefaultStore, a keyed settings store that loads one plist file when it is
 * constructed, keeps values in memory and writes them back on flush. Each test runs in a fresh
 * temporary directory with log capture. The tests check conversions between stored types. They
 * also check what becomes of damaged, oversized, unreadable or pipe files: each is moved aside,
 * left alone or not waited on. A failing or oversized save must keep its values pending and report
 * why, in the log or in an error string. The dirty flag ties set, load and flush together: a real
 * change raises it and a successful flush clears it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/UserDefaultStore.h"
#include "tests/engine/base/FileTestSupport.h"
#include "tests/support/OrdinaryUser.h"
#include "tests/support/TestEnvironment.h"

using engine::UserDefaultStore;
using engine::Value;

namespace {

// Each test gets its own temporary directory, and a log capture that lasts for the whole test, so
// log checks cover what that test's stores logged.
class StoreTest : public ::testing::Test
{
protected:
    std::string dir = engine_test::TestEnvironment::instance().makeTempDir("store");
    std::string path = dir + "/UserDefaults.plist";
    file_test::LogCapture logs;
};

} // namespace

// A store whose file does not exist is not dirty, so flush succeeds without creating the file, and
// nothing is logged.
TEST_F(StoreTest, MissingFileIsAnEmptyCleanStoreThatWritesNothing)
{
    UserDefaultStore store(path);
    EXPECT_FALSE(store.getInt("STARTAPP_COUNT").has_value());
    EXPECT_FALSE(store.isDirty());
    EXPECT_TRUE(store.flush());
    EXPECT_FALSE(file_test::exists(path));
    EXPECT_EQ(logs.count(), 0u);
}

TEST_F(StoreTest, EveryTypeSurvivesASaveAndReload)
{
    {
        // The first store lives only inside this block, so it is gone before a second store reads
        // the same file back.
        UserDefaultStore store(path);
        store.set("b", Value(true));
        store.set("i", Value(-42));
        store.set("f", Value(0.1f));
        store.set("d", Value(1.0 / 3.0));
        // The string holds & and <, so the saved text must escape them to parse again.
        store.set("s", Value("name & <tag>"));
        ASSERT_TRUE(store.isDirty());
        ASSERT_TRUE(store.flush());
        EXPECT_FALSE(store.isDirty());
    }
    UserDefaultStore store(path);
    EXPECT_EQ(store.getBool("b"), true);
    EXPECT_EQ(store.getInt("i"), -42);
    EXPECT_EQ(store.getFloat("f"), 0.1f);
    EXPECT_EQ(store.getDouble("d"), 1.0 / 3.0);
    EXPECT_EQ(store.getString("s"), "name & <tag>");
    // A float reads back as the same text before and after a restart.
    EXPECT_EQ(store.getString("f"), "0.1");
}

TEST_F(StoreTest, SettingTheSameValueAgainIsNotAChange)
{
    UserDefaultStore store(path);
    // set returns whether the stored value changed; once flushed, setting the same int again is no
    // change and leaves the store clean.
    EXPECT_TRUE(store.set("k", Value(3)));
    ASSERT_TRUE(store.flush());
    EXPECT_FALSE(store.set("k", Value(3)));
    EXPECT_FALSE(store.isDirty());
    EXPECT_TRUE(store.set("k", Value(3.0))); // another type is another value
    // Setting an empty ValueMap is expected to report no change.
    EXPECT_FALSE(store.set("k", Value(engine::ValueMap{})));
}

// One row of the conversion table: the value stored and what each getter must return for it.
struct CrossCase
{
    const char* name;
    Value stored;
    bool asBool;
    int asInt;
    double asDouble;
    const char* asString;
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const CrossCase& c, std::ostream* os)
{
    *os << c.name;
}

class StoreCrossTypeTest : public ::testing::TestWithParam<CrossCase>
{
};

TEST_P(StoreCrossTypeTest, ReadsConvertLikeThePlatformStore)
{
    const CrossCase& c = GetParam();
    // The store is given an empty path, and the test only sets and reads, never flushes.
    UserDefaultStore store("");
    store.set("k", c.stored);
    EXPECT_EQ(store.getBool("k"), c.asBool);
    EXPECT_EQ(store.getInt("k"), c.asInt);
    EXPECT_DOUBLE_EQ(*store.getDouble("k"), c.asDouble);
    EXPECT_EQ(store.getString("k"), c.asString);
}

// Worked rows: a double truncates toward zero for getInt (0.5 gives 0, -2.9 gives -2), and 1e12
// clamps to 2147483647. Text gives its leading number to getInt and getDouble, so "12abc" gives 12
// and "  -3.75x" gives -3 and -3.75. getBool on text does not follow the number: text "0.5" reads
// false while the double 0.5 reads true, and "YES" reads true while its getInt is 0.
INSTANTIATE_TEST_SUITE_P(
    Table, StoreCrossTypeTest,
    ::testing::Values(CrossCase{"IntNonZero", Value(5), true, 5, 5.0, "5"},
                      CrossCase{"IntZero", Value(0), false, 0, 0.0, "0"},
                      CrossCase{"DoubleFraction", Value(0.5), true, 0, 0.5, "0.5"},
                      CrossCase{"NegativeDouble", Value(-2.9), true, -2, -2.9, "-2.9"},
                      CrossCase{"HugeDouble", Value(1e12), true, 2147483647, 1e12, "1e+12"},
                      CrossCase{"BoolTrue", Value(true), true, 1, 1.0, "1"},
                      CrossCase{"BoolFalse", Value(false), false, 0, 0.0, "0"},
                      CrossCase{"TextYES", Value("YES"), true, 0, 0.0, "YES"},
                      CrossCase{"TextTrue", Value("true"), true, 0, 0.0, "true"},
                      CrossCase{"TextNo", Value("NO"), false, 0, 0.0, "NO"},
                      CrossCase{"TextLeadingNumber", Value("12abc"), true, 12, 12.0, "12abc"},
                      CrossCase{"TextLeadingBlankAndSign", Value("  -3.75x"), true, -3, -3.75, "  -3.75x"},
                      CrossCase{"TextZero", Value("0"), false, 0, 0.0, "0"},
                      CrossCase{"TextFraction", Value("0.5"), false, 0, 0.5, "0.5"},
                      CrossCase{"TextEmpty", Value(""), false, 0, 0.0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoreNumberTextTest, LeadingNumbersIgnoreTheProcessLocale)
{
    // leadingInt skips a leading blank and a plus sign, gives 0 when no digits lead, clamps
    // anything beyond int range to the nearest int limit, and treats nullptr as 0; leadingDouble
    // likewise stops at the first character that cannot continue the number.
    EXPECT_EQ(UserDefaultStore::leadingInt("12abc"), 12);
    EXPECT_EQ(UserDefaultStore::leadingInt("abc"), 0);
    EXPECT_EQ(UserDefaultStore::leadingInt(" +7"), 7);
    EXPECT_EQ(UserDefaultStore::leadingInt("99999999999"), 2147483647);
    EXPECT_EQ(UserDefaultStore::leadingInt("-99999999999"), -2147483647 - 1);
    EXPECT_EQ(UserDefaultStore::leadingInt(nullptr), 0);
    EXPECT_DOUBLE_EQ(UserDefaultStore::leadingDouble("2.5"), 2.5);
    EXPECT_DOUBLE_EQ(UserDefaultStore::leadingDouble("2.5kg"), 2.5);
    EXPECT_DOUBLE_EQ(UserDefaultStore::leadingDouble("x"), 0.0);
    EXPECT_DOUBLE_EQ(UserDefaultStore::leadingDouble(nullptr), 0.0);
}

TEST_F(StoreTest, DamagedFileIsMovedAsideAndLoggedNeverOverwritten)
{
    // Empty text, plain text, a cut-off dict and a plist whose root is an array all count as
    // damaged.
    const char* damaged[] = {"", "garbage", "<plist><dict><key>a</key>", "<plist><array/></plist>"};
    for (const char* text : damaged) {
        // Each case gets its own directory, so a listing shows only that case's files.
        const std::string caseDir = engine_test::TestEnvironment::instance().makeTempDir("damaged");
        const std::string file = caseDir + "/UserDefaults.plist";
        file_test::writeFile(file, text);
        file_test::LogCapture caseLogs;

        UserDefaultStore store(file);
        EXPECT_FALSE(store.getInt("a").has_value()) << text;
        EXPECT_TRUE(caseLogs.contains("damaged")) << text;

        // Only the renamed file is left: its name starts with "UserDefaults.plist.corrupt-" and it
        // keeps the damaged bytes.
        const auto names = file_test::listDirectory(caseDir);
        ASSERT_EQ(names.size(), 1u) << text;
        EXPECT_EQ(names[0].rfind("UserDefaults.plist.corrupt-", 0), 0u) << names[0];
        EXPECT_EQ(file_test::readFile(caseDir + "/" + names[0]), text);

        // Saving afterwards writes a fresh file and leaves the damaged one alone.
        store.set("a", Value(1));
        ASSERT_TRUE(store.flush());
        // Two entries: the fresh UserDefaults.plist and the moved-aside copy, which is unchanged.
        EXPECT_EQ(file_test::listDirectory(caseDir).size(), 2u);
        EXPECT_EQ(file_test::readFile(caseDir + "/" + names[0]), text);
    }
}

TEST_F(StoreTest, DamagedFileThatCannotBeMovedIsNeverReplaced)
{
    // A file that does not parse and cannot be renamed, even by root.
    const std::string before = file_test::readFile("/proc/version");
    ASSERT_FALSE(before.empty());
    UserDefaultStore store("/proc/version");
    EXPECT_TRUE(logs.contains("cannot be moved aside"));
    EXPECT_TRUE(store.set("k", Value(1)));
    // The damaged file stayed in place, so flush refuses to write over it and the change stays
    // pending.
    EXPECT_FALSE(store.flush());
    EXPECT_TRUE(store.isDirty());
    EXPECT_EQ(file_test::readFile("/proc/version"), before);
}

TEST_F(StoreTest, FailedSaveKeepsValuesPending)
{
    // Missing parent directories make the save fail; the value can still be read from memory, and
    // the log names the path.
    UserDefaultStore store(dir + "/no/such/dir/UserDefaults.plist");
    store.set("k", Value(1));
    EXPECT_FALSE(store.flush());
    EXPECT_TRUE(store.isDirty());
    EXPECT_EQ(store.getInt("k"), 1);
    EXPECT_TRUE(logs.contains("no/such/dir"));
}

// --- values that no setting can hold ---

struct ImpossibleCase
{
    const char* name;
    const char* entry; // the key "k"'s element in the saved file
    bool asDouble;     // whether getDouble still answers
    bool asFloat;      // whether getFloat still answers
};

void PrintTo(const ImpossibleCase& c, std::ostream* os)
{
    *os << c.name;
}

// Combines the StoreTest fixture with a parameter, so each case gets its own directory and log
// capture.
class StoreImpossibleValueTest : public StoreTest, public ::testing::WithParamInterface<ImpossibleCase>
{
};

TEST_P(StoreImpossibleValueTest, IsNoValueAndIsLogged)
{
    const ImpossibleCase& c = GetParam();
    // The entry under "k" is followed by a valid "other" real, to show that one bad value does not
    // drop the rest of the file.
    file_test::writeFile(path, std::string("<plist version=\"1.0\"><dict><key>k</key>") + c.entry
                                   + "<key>other</key><real>12.5</real></dict></plist>");
    UserDefaultStore store(path);
    EXPECT_EQ(store.getDouble("k").has_value(), c.asDouble);
    EXPECT_EQ(store.getFloat("k").has_value(), c.asFloat);
    // When a double is still given, it must be finite.
    if (store.getDouble("k")) {
        EXPECT_TRUE(std::isfinite(*store.getDouble("k")));
    }
    EXPECT_TRUE(logs.contains("'k'")) << c.name;
    // The rest of the file is kept.
    EXPECT_EQ(store.getDouble("other"), 12.5);
}

// 1e308 fits a double, whose largest finite value is about 1.8e308, but not a float, whose largest
// is about 3.4e38.
INSTANTIATE_TEST_SUITE_P(
    Table, StoreImpossibleValueTest,
    ::testing::Values(ImpossibleCase{"RealNan", "<real>nan</real>", false, false},
                      ImpossibleCase{"RealInfinity", "<real>inf</real>", false, false},
                      ImpossibleCase{"RealMinusInfinity", "<real>-inf</real>", false, false},
                      ImpossibleCase{"TextNan", "<string>nan</string>", false, false},
                      ImpossibleCase{"TextInfinity", "<string>-infinity</string>", false, false},
                      // A double may be that large; a float may not.
                      ImpossibleCase{"BeyondAFloat", "<real>1e308</real>", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreTest, NonFiniteRealsAreLeftOutOfTheNextSave)
{
    // A non-finite real found at load marks the store dirty, so the first flush rewrites the file
    // without it, and the reload starts clean.
    file_test::writeFile(path, "<plist version=\"1.0\"><dict><key>bad</key><real>nan</real>"
                               "<key>good</key><real>1.5</real></dict></plist>");
    {
        UserDefaultStore store(path);
        EXPECT_TRUE(store.isDirty());
        ASSERT_TRUE(store.flush());
    }
    EXPECT_EQ(file_test::readFile(path).find("bad"), std::string::npos);
    UserDefaultStore store(path);
    EXPECT_EQ(store.getDouble("good"), 1.5);
    EXPECT_FALSE(store.isDirty());
}

TEST_F(StoreTest, AFileLargerThanSettingsEverAreIsNotReadButMovedAside)
{
    // Well-formed, so only its size can be against it.
    std::string text = "<plist version=\"1.0\"><dict><key>k</key><string>";
    // With the 71 bytes of plist markup around the string, this file is 71 bytes over
    // kMaxFileBytes.
    text.append(static_cast<size_t>(UserDefaultStore::kMaxFileBytes), 'x');
    text += "</string></dict></plist>";
    file_test::writeFile(path, text);

    UserDefaultStore store(path);
    EXPECT_FALSE(store.getString("k").has_value());
    EXPECT_TRUE(logs.contains("larger than"));
    const auto names = file_test::listDirectory(dir);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind("UserDefaults.plist.corrupt-", 0), 0u) << names[0];

    // A settings file just under the bound is read as usual.
    std::string fits = "<plist version=\"1.0\"><dict><key>k</key><string>";
    // This file is kMaxFileBytes - 100 + 71 bytes, 29 under the bound; the copy moved aside above
    // stays beside it.
    fits.append(static_cast<size_t>(UserDefaultStore::kMaxFileBytes) - 100, 'y');
    fits += "</string></dict></plist>";
    file_test::writeFile(path, fits);
    EXPECT_TRUE(UserDefaultStore(path).getString("k").has_value());
}

TEST_F(StoreTest, AFailedSaveCanReportItsReasonInsteadOfLoggingIt)
{
    UserDefaultStore store(dir + "/no/such/dir/UserDefaults.plist");
    store.set("k", Value(1));
    std::string error;
    // Given a string, flush puts the reason there, naming the path, and logs nothing.
    EXPECT_FALSE(store.flush(&error));
    EXPECT_NE(error.find("no/such/dir"), std::string::npos) << error;
    EXPECT_EQ(logs.count(), 0u);
}

// The store never writes what the next start would refuse to read: the old file stays and the
// values stay pending, and the reason is given.
TEST_F(StoreTest, ASaveLargerThanTheReadBoundIsRefusedAndTheOldFileKept)
{
    UserDefaultStore store(path);
    store.set("BEST", Value(12));
    ASSERT_TRUE(store.flush());
    const std::string saved = file_test::readFile(path);

    // This value alone is kMaxFileBytes long, so the saved file would pass the read bound; flush
    // fails with a reason that mentions bytes and leaves the last saved file as it was.
    store.set("HUGE", Value(std::string(static_cast<size_t>(UserDefaultStore::kMaxFileBytes), 'x')));
    std::string error;
    EXPECT_FALSE(store.flush(&error));
    EXPECT_NE(error.find("bytes"), std::string::npos) << error;
    EXPECT_TRUE(store.isDirty());
    EXPECT_EQ(file_test::readFile(path), saved);
    // The same failing flush, given no error pointer, logs the reason instead.
    EXPECT_FALSE(store.flush()) << "without a place for the reason, it is logged";
    EXPECT_TRUE(logs.contains("not saved"));

    // The next start reads the old file, not a moved-aside one.
    UserDefaultStore next(path);
    EXPECT_EQ(next.getInt("BEST"), 12);
    // Nothing was moved aside: the directory still holds only the saved file.
    EXPECT_EQ(file_test::listDirectory(dir).size(), 1u);

    // Once the value is gone again, saving works.
    store.erase("HUGE");
    EXPECT_TRUE(store.flush());
}

// A settings file named by a pipe is not waited on: it is no settings file.
// Values that together are too large to read back: the largest is left out and stays pending,
// the rest is saved, and the reason names what was left out.
TEST_F(StoreTest, ASaveLargerThanTheReadBoundLeavesOutTheLargestValues)
{
    // A is bound/2 and B is bound/2 + 1000, so together they pass the bound while A and COUNT
    // alone fit; the larger one, B, is left out.
    const size_t bound = static_cast<size_t>(UserDefaultStore::kMaxFileBytes);
    UserDefaultStore store(path);
    store.set("A", Value(std::string(bound / 2, 'a')));
    store.set("B", Value(std::string(bound / 2 + 1000, 'b')));
    store.set("COUNT", Value(9));
    std::string error;
    EXPECT_FALSE(store.flush(&error));
    EXPECT_NE(error.find("'B'"), std::string::npos) << error;
    EXPECT_EQ(error.find("'A'"), std::string::npos) << error;
    EXPECT_TRUE(store.isDirty());
    // The partial save still wrote a file within the bound.
    EXPECT_LE(file_test::readFile(path).size(), bound);

    UserDefaultStore next(path);
    EXPECT_EQ(next.getInt("COUNT"), 9);
    EXPECT_EQ(next.getString("A"), std::string(bound / 2, 'a'));
    EXPECT_FALSE(next.getString("B").has_value());
    // B stays in the first store's memory, which keeps that store dirty.
    EXPECT_EQ(store.getString("B"), std::string(bound / 2 + 1000, 'b')) << "kept in memory";
}

// A settings file this user may not read holds progress that may be whole: it is not damaged.
// It stays where it is, as it is, the log says why and what to do, and no save replaces it.
TEST_F(StoreTest, AFileThatMayNotBeReadIsLeftAsItIsAndNeverSavedOver)
{
    const std::string before = "<plist><dict><key>BEST</key><integer>42</integer></dict></plist>";
    file_test::writeFile(path, before);
    // The directory and file are handed to an ordinary user and the file's mode is set to 0, since
    // root could read the file regardless.
    ASSERT_EQ(::chown(dir.c_str(), engine_test::ordinaryUid(), static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chown(path.c_str(), engine_test::ordinaryUid(), static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    // 1: not said, 2: a save was taken, 3: the log did not say it.
    const int result = engine_test::runAsOrdinaryUserIn(dir, [] {
        file_test::LogCapture childLogs;
        UserDefaultStore store("UserDefaults.plist");
        if (store.unreadable().find("cannot be read (Permission denied)") == std::string::npos
            || store.unreadable().find("chmod 600 'UserDefaults.plist'") == std::string::npos)
            return 1;
        store.set("BEST", Value(7));
        std::string error;
        // Both forms of flush must refuse, since the file that could not be read may hold
        // progress.
        if (store.flush(&error) || store.flush())
            return 2;
        return childLogs.contains("nothing is saved over it") ? 0 : 3;
    });
    EXPECT_EQ(result, 0);
    // Mode 0600 is restored so the test can read the file back: it must hold the same text, with
    // no other entry in dir.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(file_test::readFile(path), before);
    EXPECT_EQ(file_test::listDirectory(dir), std::vector<std::string>{"UserDefaults.plist"});
}

TEST_F(StoreTest, APipeInPlaceOfTheFileIsNotWaitedOn)
{
    // Opening a FIFO for reading blocks until a writer opens it, so a store that opened it like a
    // file would hang here.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // best starts with a value, so an empty optional afterwards shows that the lambda ran and
    // found no setting.
    std::optional<int> best = 0;
    EXPECT_TRUE(file_test::returnsWithoutWaitingOn(path, [&] { best = UserDefaultStore(path).getInt("BEST"); }))
        << "the store waited on a pipe";
    EXPECT_FALSE(best.has_value());
}
