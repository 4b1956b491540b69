#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>
#include <string>

#include "engine/base/FileUtils.h"
#include "engine/base/PropertyList.h"
#include "engine/base/Scheduler.h"
#include "engine/base/UserDefault.h"
#include "tests/engine/base/FileTestSupport.h"

using engine::FileUtils;
using engine::UserDefault;
using engine::Value;

namespace {

class UserDefaultTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writable = FileUtils::getInstance()->getWritablePath();
        legacyPath = writable + "UserDefault.xml";
        storePath = writable + "UserDefaults.plist";
    }

    void TearDown() override
    {
        UserDefault::destroyInstance();
        FileUtils::destroyInstance();
    }

    void writeLegacy(const std::string& children)
    {
        file_test::writeFile(legacyPath, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<userDefaultRoot>" + children
                                             + "</userDefaultRoot>\n");
    }

    // The saved store as a map, or NONE when the file is missing or does not parse.
    Value savedStore() const
    {
        const std::string text = file_test::readFile(storePath);
        Value root;
        engine::PropertyList::parse(text.data(), text.size(), root, engine::PropertyList::Booleans::AsBooleans);
        return root;
    }

    std::string writable;
    std::string legacyPath;
    std::string storePath;
};

// Runs body in a child process and returns its wait status.
int inChild(const std::function<void()>& body)
{
    pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

} // namespace

TEST_F(UserDefaultTest, PathsLieInTheWritableDirectory)
{
    EXPECT_EQ(UserDefault::getInstance()->getStorePath(), storePath);
    EXPECT_EQ(UserDefault::getLegacyFilePath(), legacyPath);
}

TEST_F(UserDefaultTest, MissingKeyGivesTheDefaultAndWritesNothing)
{
    UserDefault* ud = UserDefault::getInstance();
    EXPECT_EQ(ud->getIntegerForKey("STARTAPP_COUNT"), 0);
    EXPECT_EQ(ud->getIntegerForKey("STARTAPP_COUNT", 4), 4);
    EXPECT_FALSE(ud->getBoolForKey("IS_SHARED"));
    EXPECT_TRUE(ud->getBoolForKey("IS_SHARED", true));
    EXPECT_EQ(ud->getFloatForKey("f"), 0.0f);
    EXPECT_EQ(ud->getFloatForKey("f", 1.5f), 1.5f);
    EXPECT_EQ(ud->getDoubleForKey("d"), 0.0);
    EXPECT_EQ(ud->getDoubleForKey("d", 2.5), 2.5);
    EXPECT_EQ(ud->getStringForKey("s"), "");
    EXPECT_EQ(ud->getStringForKey("s", "anon"), "anon");
    ud->flush();
    UserDefault::destroyInstance();
    EXPECT_FALSE(file_test::exists(storePath));
}

TEST_F(UserDefaultTest, NullKeysGiveDefaultsAndChangeNothing)
{
    UserDefault* ud = UserDefault::getInstance();
    ud->setIntegerForKey(nullptr, 3);
    EXPECT_EQ(ud->getIntegerForKey(nullptr, 9), 9);
    EXPECT_EQ(ud->getStringForKey(nullptr, "x"), "x");
    UserDefault::destroyInstance();
    EXPECT_FALSE(file_test::exists(storePath));
}

TEST_F(UserDefaultTest, ValuesSurviveDestroyInstance)
{
    UserDefault* ud = UserDefault::getInstance();
    ud->setBoolForKey("IS_SOUND_ON", true);
    ud->setIntegerForKey("STARTAPP_COUNT", 12);
    ud->setFloatForKey("BEST", 20.25f);
    ud->setDoubleForKey("BEST_D", 40.125);
    ud->setStringForKey("NAME", "H\xC3\xA9ro");
    // Setters only mark the store; nothing is written until a save point.
    EXPECT_FALSE(file_test::exists(storePath));

    UserDefault::destroyInstance();
    ASSERT_TRUE(file_test::exists(storePath));

    ud = UserDefault::getInstance();
    EXPECT_TRUE(ud->getBoolForKey("IS_SOUND_ON"));
    EXPECT_EQ(ud->getIntegerForKey("STARTAPP_COUNT"), 12);
    EXPECT_EQ(ud->getFloatForKey("BEST"), 20.25f);
    EXPECT_EQ(ud->getDoubleForKey("BEST_D"), 40.125);
    EXPECT_EQ(ud->getStringForKey("NAME"), "H\xC3\xA9ro");
}

TEST_F(UserDefaultTest, FlushWritesAtOnceAndAtomically)
{
    UserDefault* ud = UserDefault::getInstance();
    ud->setIntegerForKey("A", 1);
    ud->flush();
    ASSERT_TRUE(file_test::exists(storePath));
    const ino_t first = file_test::inodeOf(storePath);
    ud->setIntegerForKey("A", 2);
    ud->flush();
    EXPECT_NE(file_test::inodeOf(storePath), first);
    EXPECT_EQ(savedStore().asValueMap().at("A").asInt(), 2);
    EXPECT_EQ(file_test::listDirectory(writable), std::vector<std::string>{"UserDefaults.plist"});
}

TEST_F(UserDefaultTest, ValuesSurviveANewProcess)
{
    // One child leaves through exit() without saving itself: the exit hook saves.
    int status = inChild([] {
        UserDefault::getInstance()->setIntegerForKey("STARTAPP_COUNT", 3);
        UserDefault::getInstance()->setStringForKey("PLAYER", "p1");
        std::exit(0);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // Another is torn down the way the director's purge does it, then ends abruptly.
    status = inChild([] {
        UserDefault::getInstance()->setBoolForKey("IS_SHARED", true);
        UserDefault::destroyInstance();
    });
    ASSERT_TRUE(WIFEXITED(status));

    UserDefault* ud = UserDefault::getInstance();
    EXPECT_EQ(ud->getIntegerForKey("STARTAPP_COUNT"), 3);
    EXPECT_EQ(ud->getStringForKey("PLAYER"), "p1");
    EXPECT_TRUE(ud->getBoolForKey("IS_SHARED"));
}

TEST_F(UserDefaultTest, UnsavedChangesDieWithAKilledProcess)
{
    // The counterpart of the test above: only the save points write.
    int status = inChild([] {
        UserDefault::getInstance()->setIntegerForKey("LOST", 1);
        raise(SIGKILL);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("LOST", -1), -1);
}

TEST_F(UserDefaultTest, KilledWhileSavingLeavesTheOldOrTheNewFile)
{
    const size_t payloadSize = 256 * 1024;
    for (int round = 0; round < 6; ++round) {
        pid_t pid = fork();
        if (pid == 0) {
            UserDefault* ud = UserDefault::getInstance();
            for (int i = 1; i < 1000000; ++i) {
                ud->setIntegerForKey("first", i);
                ud->setStringForKey("payload", std::string(payloadSize, static_cast<char>('a' + i % 26)));
                ud->setIntegerForKey("last", i);
                ud->flush();
            }
            _exit(1);
        }
        ASSERT_GT(pid, 0);

        // Let the child save a few times, then kill it at a different moment each round.
        int seen = 0;
        for (int wait = 0; wait < 20000 && seen < 2 + round; ++wait) {
            Value saved = savedStore();
            if (saved.getType() == Value::Type::MAP)
                seen = saved.asValueMap()["last"].asInt();
            usleep(500);
        }
        usleep(static_cast<useconds_t>(round * 700));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_GE(seen, 2 + round) << "the writer made no progress";

        Value saved = savedStore();
        ASSERT_EQ(saved.getType(), Value::Type::MAP) << "round " << round;
        const engine::ValueMap& map = saved.asValueMap();
        const int first = map.at("first").asInt();
        EXPECT_EQ(map.at("last").asInt(), first);
        EXPECT_EQ(map.at("payload").asString(), std::string(payloadSize, static_cast<char>('a' + first % 26)));
    }
    // Temporary files a killed writer left behind do not disturb the next start.
    UserDefault* ud = UserDefault::getInstance();
    EXPECT_EQ(ud->getIntegerForKey("last"), ud->getIntegerForKey("first"));
    EXPECT_GT(ud->getIntegerForKey("last"), 0);
}

TEST_F(UserDefaultTest, SavesShortlyAfterAChangeOnTheAttachedScheduler)
{
    auto* scheduler = new engine::Scheduler();
    UserDefault* ud = UserDefault::getInstance();
    ud->setFlushScheduler(scheduler);

    scheduler->update(5.0f); // nothing changed: nothing to save
    EXPECT_FALSE(file_test::exists(storePath));

    ud->setIntegerForKey("SCORE", 1);
    scheduler->update(0.5f);
    EXPECT_FALSE(file_test::exists(storePath));
    ud->setIntegerForKey("SCORE", 2); // a later change does not push the save back
    scheduler->update(0.6f);
    ASSERT_TRUE(file_test::exists(storePath));
    EXPECT_EQ(savedStore().asValueMap().at("SCORE").asInt(), 2);

    // The next change starts a new countdown.
    ud->setIntegerForKey("SCORE", 3);
    scheduler->update(0.9f);
    EXPECT_EQ(savedStore().asValueMap().at("SCORE").asInt(), 2);
    scheduler->update(0.2f);
    EXPECT_EQ(savedStore().asValueMap().at("SCORE").asInt(), 3);

    // A save by other means cancels the countdown.
    ud->setIntegerForKey("SCORE", 4);
    ud->flush();
    const ino_t saved = file_test::inodeOf(storePath);
    scheduler->update(2.0f);
    EXPECT_EQ(file_test::inodeOf(storePath), saved);

    UserDefault::destroyInstance(); // detaches from the scheduler
    EXPECT_EQ(scheduler->getReferenceCount(), 1u);
    scheduler->update(2.0f);
    scheduler->release();
}

// --- migration out of the legacy file ---

struct MigrationCase
{
    const char* name;
    const char* text;
    std::function<std::string(UserDefault*)> read; // the value read, as text
    std::string expected;
};

void PrintTo(const MigrationCase& c, std::ostream* os)
{
    *os << c.name;
}

class LegacyMigrationTest : public UserDefaultTest, public ::testing::WithParamInterface<MigrationCase>
{
};

TEST_P(LegacyMigrationTest, ConvertsMovesIntoTheStoreAndRemovesTheElement)
{
    const MigrationCase& c = GetParam();
    writeLegacy(std::string("<KEY>") + c.text + "</KEY><OTHER>7</OTHER>");
    UserDefault* ud = UserDefault::getInstance();

    EXPECT_EQ(c.read(ud), c.expected);

    // Gone from the legacy file, which still holds the other key.
    const std::string legacy = file_test::readFile(legacyPath);
    EXPECT_EQ(legacy.find("KEY>"), std::string::npos) << legacy;
    EXPECT_NE(legacy.find("<OTHER>7</OTHER>"), std::string::npos) << legacy;
    // On disk in the store before the legacy copy went away.
    ASSERT_EQ(savedStore().getType(), Value::Type::MAP);
    EXPECT_EQ(savedStore().asValueMap().count("KEY"), 1u);

    // A fresh start reads the migrated value from the store alone.
    UserDefault::destroyInstance();
    EXPECT_EQ(c.read(UserDefault::getInstance()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LegacyMigrationTest,
    ::testing::Values(
        MigrationCase{"TrueIsTrue", "true", [](UserDefault* u) { return std::to_string(u->getBoolForKey("KEY")); },
                      "1"},
        MigrationCase{"OneIsNotTrue", "1", [](UserDefault* u) { return std::to_string(u->getBoolForKey("KEY", true)); },
                      "0"},
        MigrationCase{"IntegerTakesLeadingDigits", "12abc",
                      [](UserDefault* u) { return std::to_string(u->getIntegerForKey("KEY")); }, "12"},
        MigrationCase{"Float", "2.5", [](UserDefault* u) { return std::to_string(u->getFloatForKey("KEY")); },
                      std::to_string(2.5f)},
        MigrationCase{"Double", "-0.125", [](UserDefault* u) { return std::to_string(u->getDoubleForKey("KEY")); },
                      std::to_string(-0.125)},
        MigrationCase{"String", "Line &amp; Hero", [](UserDefault* u) { return u->getStringForKey("KEY", "x"); },
                      "Line & Hero"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UserDefaultTest, IsSharedMigratesAsTrueAndTheFileIsReplacedNotRewritten)
{
    writeLegacy("<IS_SHARED>true</IS_SHARED><BEST>30</BEST>");
    const ino_t before = file_test::inodeOf(legacyPath);
    UserDefault* ud = UserDefault::getInstance();
    EXPECT_TRUE(ud->getBoolForKey("IS_SHARED"));
    EXPECT_NE(file_test::inodeOf(legacyPath), before);
    EXPECT_EQ(savedStore().asValueMap().at("IS_SHARED").getType(), Value::Type::BOOLEAN);

    // The remaining file is still a document the next access can parse.
    EXPECT_EQ(ud->getIntegerForKey("BEST"), 30);
    // Now empty: the next access of any key deletes it.
    EXPECT_TRUE(file_test::exists(legacyPath));
    EXPECT_EQ(ud->getIntegerForKey("ANYTHING"), 0);
    EXPECT_FALSE(file_test::exists(legacyPath));
}

TEST_F(UserDefaultTest, LegacyValueWinsOverTheStore)
{
    UserDefault::getInstance()->setIntegerForKey("BEST", 5);
    UserDefault::destroyInstance();
    writeLegacy("<BEST>9</BEST>");
    EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("BEST"), 9);
    EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("BEST"), 9);
    EXPECT_EQ(savedStore().asValueMap().at("BEST").asInt(), 9);
}

TEST_F(UserDefaultTest, SetterRemovesTheKeyFromTheLegacyFile)
{
    writeLegacy("<SCORE>3</SCORE><KEEP>1</KEEP>");
    UserDefault* ud = UserDefault::getInstance();
    ud->setIntegerForKey("SCORE", 8);
    EXPECT_EQ(file_test::readFile(legacyPath).find("SCORE"), std::string::npos);
    EXPECT_EQ(ud->getIntegerForKey("SCORE"), 8);
    // The store was saved before the legacy copy was dropped, so a crash now loses nothing.
    EXPECT_EQ(savedStore().asValueMap().at("SCORE").asInt(), 8);
}

TEST_F(UserDefaultTest, LegacyFileWithAnEmptyRootIsDeletedOnFirstAccess)
{
    writeLegacy("");
    EXPECT_EQ(UserDefault::getInstance()->getStringForKey("X", "d"), "d");
    EXPECT_FALSE(file_test::exists(legacyPath));
}

TEST_F(UserDefaultTest, LegacyElementWithoutTextIsDroppedAndTheStoreAnswers)
{
    UserDefault::getInstance()->setIntegerForKey("N", 4);
    writeLegacy("<N/><M>2</M>");
    EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("N"), 4);
    const std::string legacy = file_test::readFile(legacyPath);
    EXPECT_EQ(legacy.find("<N"), std::string::npos);
    EXPECT_NE(legacy.find("<M>2</M>"), std::string::npos);
}

TEST_F(UserDefaultTest, UnreadableLegacyFilesAreLoggedLeftInPlaceAndIgnored)
{
    struct Case
    {
        const char* contents;
        const char* message;
    } cases[] = {{"", "can not read xml file"}, {"<<< not xml", "read root node error"}};
    for (const Case& c : cases) {
        file_test::writeFile(legacyPath, c.contents);
        file_test::LogCapture logs;
        UserDefault* ud = UserDefault::getInstance();
        ud->setIntegerForKey("K", 1);
        EXPECT_EQ(ud->getIntegerForKey("K"), 1);
        EXPECT_TRUE(logs.contains(c.message)) << c.contents;
        EXPECT_EQ(file_test::readFile(legacyPath), c.contents);
        UserDefault::destroyInstance();
    }
}

TEST_F(UserDefaultTest, ALegacyFileThatCannotBeRewrittenNeverBringsBackAStaleValue)
{
    // Many empty elements make the rewrite far larger than the store, so a file-size limit
    // between the two fails only the rewrite (as a full disk might).
    std::string empties;
    for (int i = 0; i < 200; ++i)
        empties += "<EMPTY" + std::to_string(i) + "/>";
    writeLegacy("<BEST>9</BEST><NAME>ann</NAME>" + empties);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1500;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    UserDefault* defaults = UserDefault::getInstance();
    EXPECT_EQ(defaults->getIntegerForKey("BEST"), 9);
    defaults->setIntegerForKey("BEST", 12);
    EXPECT_EQ(defaults->getIntegerForKey("BEST"), 12) << "the stale legacy element came back";
    EXPECT_EQ(defaults->getStringForKey("NAME"), "ann") << "the rest of the legacy file moved over";

    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    UserDefault::destroyInstance();
    EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("BEST"), 12) << "after a restart too";
    EXPECT_EQ(UserDefault::getInstance()->getStringForKey("NAME"), "ann");
    EXPECT_FALSE(file_test::exists(legacyPath));
}

// A pipe where the legacy file should be would hold the game at its start for good if it were
// opened for reading like a file.
TEST_F(UserDefaultTest, ALegacyPipeIsNotWaitedOnButLoggedAndIgnored)
{
    ASSERT_EQ(::mkfifo(legacyPath.c_str(), 0600), 0);
    file_test::LogCapture logs;
    int best = 0;
    ASSERT_TRUE(file_test::returnsWithoutWaitingOn(
        legacyPath, [&best] { best = UserDefault::getInstance()->getIntegerForKey("BEST", 3); }))
        << "the settings waited on a pipe";
    EXPECT_EQ(best, 3);
    EXPECT_TRUE(logs.contains("can not read xml file"));
    UserDefault::getInstance()->setIntegerForKey("BEST", 4);
    EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("BEST", 3), 4);
    std::filesystem::remove(legacyPath);
}

// The legacy file held the same few settings as the store: one far larger is not read (nor
// parsed) but left alone, and an unreadable file is read, and said to be, once per version of
// it rather than on every access.
TEST_F(UserDefaultTest, ALegacyFileIsBoundedAndReadOncePerVersion)
{
    std::string padding;
    while (padding.size() <= 2u << 20)
        padding += "<PAD" + std::to_string(padding.size()) + ">filler text</PAD" + std::to_string(padding.size()) + ">";
    writeLegacy("<BEST>9</BEST>" + padding);
    const std::string before = file_test::readFile(legacyPath);
    {
        file_test::LogCapture logs;
        UserDefault* ud = UserDefault::getInstance();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ud->getIntegerForKey("BEST", 1), 1) << "a legacy file past the bound was read";
        size_t said = 0;
        for (const auto& line : file_test::loggedLines())
            said += line.find("larger than") != std::string::npos;
        EXPECT_EQ(said, 1u);
        EXPECT_EQ(file_test::readFile(legacyPath), before) << "left in place";
    }

    file_test::writeFile(legacyPath, "");
    file_test::LogCapture logs;
    UserDefault* ud = UserDefault::getInstance();
    for (int i = 0; i < 5; ++i)
        ud->getIntegerForKey("BEST", 1);
    size_t said = 0;
    for (const auto& line : file_test::loggedLines())
        said += line.find("can not read xml file") != std::string::npos;
    EXPECT_EQ(said, 1u) << "read again on every access";

    // A new version of the file is read again.
    writeLegacy("<BEST>9</BEST>");
    EXPECT_EQ(ud->getIntegerForKey("BEST", 1), 9);
}

// A legacy number that is not a usable number is not copied into the store: the read goes on
// as for an element without text, to the store and then the default.
TEST_F(UserDefaultTest, ALegacyNumberThatIsNotFiniteGivesTheDefaultAndIsNotStored)
{
    for (const char* text : {"nan", "inf", "-infinity", "1e400", "-1e999"}) {
        SCOPED_TRACE(text);
        writeLegacy(std::string("<D>") + text + "</D><F>" + text + "</F><KEEP>2</KEEP>");
        UserDefault* ud = UserDefault::getInstance();
        EXPECT_EQ(ud->getDoubleForKey("D", 7.5), 7.5);
        EXPECT_EQ(ud->getFloatForKey("F", 1.5f), 1.5f);
        ud->flush();
        const Value saved = savedStore();
        if (saved.getType() == Value::Type::MAP) {
            EXPECT_EQ(saved.asValueMap().count("D"), 0u);
            EXPECT_EQ(saved.asValueMap().count("F"), 0u);
        }
        const std::string legacy = file_test::readFile(legacyPath);
        EXPECT_EQ(legacy.find("<D>"), std::string::npos) << legacy;
        EXPECT_EQ(legacy.find("<F>"), std::string::npos) << legacy;
        EXPECT_NE(legacy.find("<KEEP>2</KEEP>"), std::string::npos) << legacy;
        UserDefault::destroyInstance();
    }
    // Beyond a float but within a double: a double still, no float.
    writeLegacy("<D>1e39</D><F>1e39</F>");
    EXPECT_EQ(UserDefault::getInstance()->getDoubleForKey("D", 7.5), 1e39);
    EXPECT_EQ(UserDefault::getInstance()->getFloatForKey("F", 1.5f), 1.5f);
    // A value already in the store answers when the legacy one is unusable.
    UserDefault::getInstance()->setDoubleForKey("S", 4.25);
    writeLegacy("<S>nan</S>");
    EXPECT_EQ(UserDefault::getInstance()->getDoubleForKey("S", 7.5), 4.25);
}

// A save that wrote everything but a value too large to read back kept the progress: the log
// names the value left out, and the player is not told progress is lost. A save that wrote
// nothing still is a failure, said once in the log and to the game.
TEST_F(UserDefaultTest, AValueLeftOutOfASaveIsNamedAndOnlyASaveThatFailedIsToldAsOne)
{
    struct Case
    {
        const char* what;
        bool folderInPlaceOfTheFile;
        const char* logged;
        size_t told;
    };
    const Case cases[] = {
        {"one value too large", false, "settings saved without 'NAME': ", 0},
        {"nothing can be written", true, "settings cannot be saved, progress is not kept", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        file_test::LogCapture logs;
        std::filesystem::remove_all(storePath);
        UserDefault* ud = UserDefault::getInstance();
        ud->setIntegerForKey("BEST", 12);
        ud->flush();
        if (c.folderInPlaceOfTheFile) {
            std::filesystem::remove(storePath);
            std::filesystem::create_directory(storePath);
        }
        std::vector<std::string> told;
        ud->setSaveFailureHandler([&told](const std::string& reason) { told.push_back(reason); });
        ud->setIntegerForKey("BEST", 15);
        ud->setStringForKey("NAME", std::string(static_cast<size_t>(engine::UserDefaultStore::kMaxFileBytes), 'n'));
        ud->flush();
        ud->flush(); // tried again: said once
        EXPECT_EQ(told.size(), c.told);
        EXPECT_TRUE(ud->isSaveFailing());
        size_t said = 0;
        for (const auto& line : file_test::loggedLines())
            said += line.find(c.logged) != std::string::npos;
        EXPECT_EQ(said, 1u);
        if (!c.folderInPlaceOfTheFile) {
            EXPECT_FALSE(logs.contains("cannot be saved"));
            EXPECT_EQ(savedStore().asValueMap().at("BEST").asInt(), 15) << "the best time is in the file";
        }
        ud->setSaveFailureHandler(nullptr);
        UserDefault::destroyInstance();
        std::filesystem::remove_all(storePath);
    }
}

// A value too large to read back at start is left out of the save, not every change with it:
// a launch count saved at each launch survives a restart whatever else was set meanwhile.
TEST_F(UserDefaultTest, AValueTooLargeToReadBackLosesNoOtherChange)
{
    UserDefault* ud = UserDefault::getInstance();
    const std::string photo(static_cast<size_t>(engine::UserDefaultStore::kMaxFileBytes), 'p');
    for (int launch = 1; launch <= 9; ++launch) {
        if (launch == 4)
            ud->setStringForKey("PHOTO", photo);
        ud->setIntegerForKey("LAUNCHES", launch);
        ud->flush();
    }
    EXPECT_TRUE(ud->isSaveFailing()) << "the value left out is still pending";
    UserDefault::destroyInstance();
    EXPECT_EQ(UserDefault::getInstance()->getIntegerForKey("LAUNCHES"), 9);
    EXPECT_EQ(UserDefault::getInstance()->getStringForKey("PHOTO", "none"), "none");
}

// --- a home where nothing can be saved ---

TEST_F(UserDefaultTest, ASaveThatKeepsFailingIsToldOnceAndTriedLessOften)
{
    file_test::LogCapture logs;
    auto* scheduler = new engine::Scheduler();
    UserDefault* ud = UserDefault::getInstance();
    // A directory where the file should be: every save fails at its last step.
    std::filesystem::create_directory(storePath);
    std::vector<std::string> told;
    ud->setSaveFailureHandler([&told](const std::string& reason) { told.push_back(reason); });
    ud->setFlushScheduler(scheduler);

    // A hundred seconds of play, a change every second.
    for (int second = 0; second < 100; ++second) {
        ud->setIntegerForKey("SCORE", second);
        for (int frame = 0; frame < 4; ++frame)
            scheduler->update(0.25f);
    }
    ud->flush(); // a save asked for by the game fails the same way
    size_t failures = 0;
    for (const auto& line : file_test::loggedLines())
        failures += line.find("cannot be saved") != std::string::npos;
    EXPECT_EQ(failures, 1u);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("UserDefaults.plist"), std::string::npos) << told[0];
    EXPECT_TRUE(ud->isSaveFailing());

    // Once the disk takes it again, the values get there within the longest wait, and that is
    // said too.
    std::filesystem::remove(storePath);
    for (int frame = 0; frame < 4 * static_cast<int>(UserDefault::kFlushRetryMax) + 4; ++frame)
        scheduler->update(0.25f);
    ASSERT_TRUE(file_test::exists(storePath));
    EXPECT_EQ(savedStore().asValueMap().at("SCORE").asInt(), 99);
    EXPECT_FALSE(ud->isSaveFailing());
    EXPECT_TRUE(logs.contains("saved again"));
    EXPECT_EQ(told.size(), 1u);

    UserDefault::destroyInstance();
    scheduler->release();
}

TEST_F(UserDefaultTest, AFailingSaveIsRetriedAtGrowingIntervals)
{
    auto* scheduler = new engine::Scheduler();
    UserDefault* ud = UserDefault::getInstance();
    std::filesystem::create_directory(storePath);
    ud->setFlushScheduler(scheduler);
    ud->setIntegerForKey("SCORE", 1);
    // The disk takes the save again at a known moment: how long the game waits for its next try
    // shows the interval.
    scheduler->update(1.0f); // the first try fails
    ASSERT_TRUE(ud->isSaveFailing());
    std::filesystem::remove(storePath);
    scheduler->update(1.0f); // a second later is too soon: the next try waits two seconds
    EXPECT_FALSE(file_test::exists(storePath));
    scheduler->update(1.0f);
    EXPECT_TRUE(file_test::exists(storePath));
    UserDefault::destroyInstance();
    scheduler->release();
}

TEST_F(UserDefaultTest, DeletedValueGivesTheDefaultAndLeavesTheFile)
{
    UserDefault* ud = UserDefault::getInstance();
    ud->setDoubleForKey("BEST", 12.0);
    ud->setDoubleForKey("KEEP", 3.0);
    ud->flush();
    ud->deleteValueForKey("BEST");
    ud->deleteValueForKey(nullptr);
    EXPECT_EQ(ud->getDoubleForKey("BEST", -1.0), -1.0);
    ud->flush();
    EXPECT_EQ(savedStore().asValueMap().count("BEST"), 0u);
    EXPECT_EQ(savedStore().asValueMap().at("KEEP").asDouble(), 3.0);
}
