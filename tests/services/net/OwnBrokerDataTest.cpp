/*
 * Tests OwnBrokerData::prepare, which moves a database file and its "-wal" log from a former path
 * to a new one and reports whether it moved anything. Each TakeOverCase builds files, folders and
 * symbolic links under a fresh temporary root and then calls prepare. The test then checks
 * prepare's answer, checks that the new folder exists with no group or other permission bits, and
 * checks what each listed path holds. The cases cover the situations in which the former file is
 * left alone.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "services/net/OwnBrokerData.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// Writes the text as given, replacing any earlier contents; the temporary stream closes at the end
// of the statement.
void putFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads every byte as is, so "db" must match exactly with no added newline.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool anythingAt(const std::string& path)
{
    struct stat st;
    // Uses lstat so that a symbolic link counts as present without its target being followed.
    return ::lstat(path.c_str(), &st) == 0;
}

// Files before (name -> contents; "dir:" makes a directory, "link:" a symbolic link), then
// what prepare says and the files after (absent: "").
struct TakeOverCase
{
    const char* name;
    std::vector<std::pair<std::string, std::string>> before;
    // The value prepare is expected to return: true when it took the former file over.
    bool moved;
    // An empty text means nothing at all may exist at that path, not even an empty file.
    std::vector<std::pair<std::string, std::string>> after;
};

// Lets gtest show the case name in failure messages instead of the raw bytes of the struct.
void PrintTo(const TakeOverCase& c, std::ostream* os)
{
    *os << c.name;
}

class OwnBrokerDataPrepare : public ::testing::TestWithParam<TakeOverCase>
{
};

// "old/" stands for the default settings folder, "new/" for the broker's one place (made by
// prepare, two levels deep).
TEST_P(OwnBrokerDataPrepare, MovesTheFormerFileOnlyWhenNoneIsThereYet)
{
    const TakeOverCase& c = GetParam();
    // The root ends in "/" so that case names can be appended to it directly.
    const std::string root = engine_test::TestEnvironment::instance().makeTempDir("own-data") + "/";
    // The former folder exists in every case, even when a case lists nothing before.
    fs::create_directory(root + "old");
    for (const auto& [name, text] : c.before) {
        const fs::path parent = fs::path(root + name).parent_path();
        // Both the parent and the grandparent are made owner-only, e.g.
        // "new/place/data.sqlite-wal" gives private "new/place" and "new", so a folder laid out in
        // advance passes the later mode check.
        fs::create_directories(parent);
        ::chmod(parent.c_str(), 0700);
        ::chmod(parent.parent_path().c_str(), 0700);
        // A "link:" text names its target relative to root: "link:elsewhere.sqlite" links to root
        // + "elsewhere.sqlite" (substr(5) drops the prefix).
        if (text == "dir:")
            fs::create_directory(root + name);
        else if (text.rfind("link:", 0) == 0)
            fs::create_symlink(root + text.substr(5), root + name);
        else
            putFile(root + name, text);
    }
    EXPECT_EQ(OwnBrokerData::prepare(root + "new/place/data.sqlite", root + "old/broker.sqlite"), c.moved);
    struct stat st;
    // The new folder must exist after every case, including those where nothing moved.
    ASSERT_EQ(::stat((root + "new/place").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // No group or other bits (mask 077) may be set on the new folder.
    EXPECT_EQ(st.st_mode & 077, 0u);
    for (const auto& [name, text] : c.after) {
        if (text.empty())
            EXPECT_FALSE(anythingAt(root + name)) << name;
        else
            EXPECT_EQ(fileText(root + name), text) << name;
    }
}

// The name generator turns each case's name into its test name, so the names must stay unique and
// usable as identifiers.
INSTANTIATE_TEST_SUITE_P(
    Table, OwnBrokerDataPrepare,
    ::testing::Values(
        TakeOverCase{"NothingToTakeOver", {}, false, {{"new/place/data.sqlite", ""}}},
        TakeOverCase{"TheFormerFileWithItsLog",
             {{"old/broker.sqlite", "db"}, {"old/broker.sqlite-wal", "log"}, {"old/broker.sqlite-shm", "index"}},
             true,
             {{"new/place/data.sqlite", "db"},
              {"new/place/data.sqlite-wal", "log"},
              {"old/broker.sqlite", ""},
              {"old/broker.sqlite-wal", ""},
              {"old/broker.sqlite-shm", ""}}},
        TakeOverCase{"AFileThereAlreadyIsKeptAndTheFormerLeft",
             {{"old/broker.sqlite", "old db"}, {"old/broker.sqlite-wal", "old log"}, {"new/place/data.sqlite", "db"}},
             false,
             {{"new/place/data.sqlite", "db"},
              {"new/place/data.sqlite-wal", ""},
              {"old/broker.sqlite", "old db"},
              {"old/broker.sqlite-wal", "old log"}}},
        // A start cut off after moving the log: the file follows it.
        TakeOverCase{"AMoveCutOffBetweenLogAndFile",
             {{"old/broker.sqlite", "db"}, {"new/place/data.sqlite-wal", "log"}},
             true,
             {{"new/place/data.sqlite", "db"}, {"new/place/data.sqlite-wal", "log"}, {"old/broker.sqlite", ""}}},
        // A broker another game started in the meantime made its log there: it is never replaced.
        TakeOverCase{"ALogThereAlreadyIsKeptAndTheFormerLeft",
             {{"old/broker.sqlite", "old db"}, {"old/broker.sqlite-wal", "old log"},
              {"new/place/data.sqlite-wal", "live log"}},
             false,
             {{"new/place/data.sqlite", ""},
              {"new/place/data.sqlite-wal", "live log"},
              {"old/broker.sqlite", "old db"},
              {"old/broker.sqlite-wal", "old log"}}},
        TakeOverCase{"NotAFileIsLeft",
             {{"old/broker.sqlite", "dir:"}},
             false,
             {{"new/place/data.sqlite", ""}}},
        TakeOverCase{"ALinkIsLeft",
             {{"elsewhere.sqlite", "db"}, {"old/broker.sqlite", "link:elsewhere.sqlite"}},
             false,
             {{"new/place/data.sqlite", ""}, {"elsewhere.sqlite", "db"}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
