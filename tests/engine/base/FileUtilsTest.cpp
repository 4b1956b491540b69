// The lookup rules of FileUtils over a file system that exists only in memory, so each test can
// see exactly which paths were probed and in what order.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/base/FileUtils.h"
#include "tests/engine/base/FileTestSupport.h"
#include "tests/support/TestEnvironment.h"

using engine::FileUtils;
using engine::Value;
using engine::ValueMap;
using engine::ValueVector;

namespace {

// A FileUtils whose existence check looks only in the set files, so lookups never touch the disk.
// Every path it is asked about is recorded in probes, so tests can see what the lookup tried and
// in which order.
class MemoryFileUtils : public FileUtils
{
public:
    // init() runs before any test uses the object; the first test shows the search path and
    // resolution lists it leaves behind.
    MemoryFileUtils() { init(); }

    // A fixed writable path, so nothing depends on the real one of the platform.
    std::string getWritablePath() const override { return "/writable/"; }

    std::set<std::string> files;
    // Mutable because isFileExistInternal is const yet must record each probe.
    mutable std::vector<std::string> probes;

    using FileUtils::getFullPathForDirectoryAndFilename;
    // Passes the object's own dictionary member back into the setter, so a map is assigned to
    // itself.
    void reassignOwnDictionary() { setFilenameLookupDictionary(_filenameLookupDict); }

protected:
    // Each call, hit or miss, is appended to probes before the answer is given.
    bool isFileExistInternal(const std::string& path) const override
    {
        probes.push_back(path);
        return files.count(path) != 0;
    }
};

// Each test gets a fresh MemoryFileUtils, so its files, probes and settings start from scratch.
class FileLookupTest : public ::testing::Test
{
protected:
    MemoryFileUtils fu;
};

} // namespace

TEST_F(FileLookupTest, StartsWithOneEmptySearchPathAndOneEmptyResolution)
{
    EXPECT_EQ(fu.getSearchPaths(), std::vector<std::string>{""});
    EXPECT_EQ(fu.getSearchResolutionsOrder(), std::vector<std::string>{""});
}

TEST_F(FileLookupTest, FindsSoundsAlongTheStartUpSearchPathsAndCachesTheHit)
{
    // Both the prefixed name and the bare name exist, so the hit must come from the first search
    // path, sounds, after a single probe.
    fu.files = {"sounds/1.mp3", "1.mp3"};
    fu.setSearchPaths({"sounds", "cfgs", "AdRes"});

    EXPECT_EQ(fu.fullPathForFilename("1.mp3"), "sounds/1.mp3");
    EXPECT_EQ(fu.probes, std::vector<std::string>{"sounds/1.mp3"});

    // Gone from the "disk": the cache still answers, without probing.
    fu.files.clear();
    fu.probes.clear();
    EXPECT_EQ(fu.fullPathForFilename("1.mp3"), "sounds/1.mp3");
    EXPECT_TRUE(fu.probes.empty());
    // The cache is keyed by the name that was asked for.
    EXPECT_EQ(fu.getFullPathCache().at("1.mp3"), "sounds/1.mp3");
}

TEST_F(FileLookupTest, SearchPathsComeFirstThenResolutionsInOrder)
{
    // Expected order: for search path a, each resolution hd and sd, then the empty one; then b/hd
    // hits and the search stops. The search path is therefore the outer loop.
    fu.files = {"b/hd/x.png"};
    fu.setSearchPaths({"a", "b"});
    fu.setSearchResolutionsOrder({"hd", "sd"});

    EXPECT_EQ(fu.fullPathForFilename("x.png"), "b/hd/x.png");
    const std::vector<std::string> expected = {"a/hd/x.png", "a/sd/x.png", "a/x.png", "b/hd/x.png"};
    EXPECT_EQ(fu.probes, expected);
}

TEST_F(FileLookupTest, ResolutionDirectoryGoesBetweenTheNamesFolderAndItsFile)
{
    // For a/b.png the resolution goes after the name's folder: x/ + a/ + hd/ + b.png, not
    // x/hd/a/b.png.
    fu.files = {"x/a/hd/b.png"};
    fu.setSearchPaths({"x/"});
    fu.setSearchResolutionsOrder({"hd/"});

    EXPECT_EQ(fu.fullPathForFilename("a/b.png"), "x/a/hd/b.png");
    EXPECT_EQ(fu.probes.front(), "x/a/hd/b.png");
}

TEST_F(FileLookupTest, MissReturnsTheNameUncachedAndSearchesAgainLater)
{
    // A miss gives back the asked name and stores nothing. Once the file exists, the second call
    // probes again and caches the hit: two probes in all, with the default single empty search
    // path and resolution.
    EXPECT_EQ(fu.fullPathForFilename("late.png"), "late.png");
    EXPECT_TRUE(fu.getFullPathCache().empty());

    fu.files = {"late.png"};
    EXPECT_EQ(fu.fullPathForFilename("late.png"), "late.png");
    EXPECT_EQ(fu.getFullPathCache().count("late.png"), 1u);
    EXPECT_EQ(fu.probes.size(), 2u);
}

TEST_F(FileLookupTest, AbsoluteNamesBypassCacheAndSearch)
{
    fu.setSearchPaths({"sounds"});
    // A name starting with / is returned as it is, without probing or caching. isFileExist on it
    // still asks the file system once, with the name unchanged.
    EXPECT_EQ(fu.fullPathForFilename("/abs/file.png"), "/abs/file.png");
    EXPECT_TRUE(fu.probes.empty());
    EXPECT_TRUE(fu.getFullPathCache().empty());

    EXPECT_FALSE(fu.isFileExist("/abs/file.png"));
    EXPECT_EQ(fu.probes, std::vector<std::string>{"/abs/file.png"});
}

TEST_F(FileLookupTest, LookupDictionaryRenamesButCachesUnderTheAskedName)
{
    fu.files = {"sounds/real.mp3"};
    fu.setSearchPaths({"sounds"});
    ValueMap dict;
    // The search looks for real.mp3, but the hit is cached under alias.mp3.
    dict["alias.mp3"] = Value("real.mp3");
    fu.setFilenameLookupDictionary(dict);

    EXPECT_EQ(fu.fullPathForFilename("alias.mp3"), "sounds/real.mp3");
    EXPECT_EQ(fu.getFullPathCache().at("alias.mp3"), "sounds/real.mp3");
    EXPECT_EQ(fu.getFullPathCache().count("real.mp3"), 0u);
    // fullPathFromRelativeFile also renames through the dictionary, then places the name in the
    // folder of the relative file: fonts/ + real.mp3. A name with no entry and a file with no
    // folder give the name back unchanged.
    EXPECT_EQ(fu.fullPathFromRelativeFile("alias.mp3", "fonts/title.fnt"), "fonts/real.mp3");
    EXPECT_EQ(fu.fullPathFromRelativeFile("other.png", "title.fnt"), "other.png");
}

TEST_F(FileLookupTest, EverySetterButAddResolutionEmptiesTheCache)
{
    fu.files = {"a.png"};
    // Looking up a.png, which exists at the root, refills the cache. It is called before each
    // setter below to prove that the setter clears the cache.
    auto primed = [&] {
        fu.fullPathForFilename("a.png");
        return !fu.getFullPathCache().empty();
    };

    ASSERT_TRUE(primed());
    // Adding a resolution keeps the cached entries, unlike each setter after it.
    fu.addSearchResolutionsOrder("hd");
    EXPECT_FALSE(fu.getFullPathCache().empty());

    fu.setSearchPaths({"x"});
    EXPECT_TRUE(fu.getFullPathCache().empty());
    ASSERT_TRUE(primed());
    fu.setSearchResolutionsOrder({"y"});
    EXPECT_TRUE(fu.getFullPathCache().empty());
    ASSERT_TRUE(primed());
    fu.setFilenameLookupDictionary(ValueMap());
    EXPECT_TRUE(fu.getFullPathCache().empty());
    ASSERT_TRUE(primed());
    fu.purgeCachedEntries();
    EXPECT_TRUE(fu.getFullPathCache().empty());
}

TEST_F(FileLookupTest, AssigningTheLookupDictionaryToItselfKeepsIt)
{
    ValueMap dict;
    dict["a"] = Value("b");
    fu.setFilenameLookupDictionary(dict);
    fu.files = {"b"};
    // After self-assignment the a-to-b mapping must still hold, so a resolves to b.
    fu.reassignOwnDictionary();
    EXPECT_EQ(fu.fullPathForFilename("a"), "b");
}

TEST_F(FileLookupTest, IsFileExistCachesHitsOnly)
{
    fu.files = {"cfgs/x.plist"};
    fu.setSearchPaths({"cfgs"});
    // A miss is not cached, so a file added later can still be found. A hit is cached and keeps
    // answering true after the file is gone.
    EXPECT_FALSE(fu.isFileExist("y.plist"));
    EXPECT_TRUE(fu.getFullPathCache().empty());
    EXPECT_TRUE(fu.isFileExist("x.plist"));
    EXPECT_EQ(fu.getFullPathCache().at("x.plist"), "cfgs/x.plist");
    fu.files.clear();
    EXPECT_TRUE(fu.isFileExist("x.plist"));
}

TEST_F(FileLookupTest, DirectoryAndFileJoinWithOneSlash)
{
    fu.files = {"dir/f", "f"};
    // A slash is added only when the directory lacks one, and an empty directory gives the bare
    // name. When the joined path does not exist, the result is an empty string rather than the
    // joined path.
    EXPECT_EQ(fu.getFullPathForDirectoryAndFilename("dir", "f"), "dir/f");
    EXPECT_EQ(fu.getFullPathForDirectoryAndFilename("dir/", "f"), "dir/f");
    EXPECT_EQ(fu.getFullPathForDirectoryAndFilename("", "f"), "f");
    EXPECT_EQ(fu.getFullPathForDirectoryAndFilename("none/", "f"), "");
}

// A list as given to a setter, and the list the getter must give back.
struct NormaliseCase
{
    std::vector<std::string> given;
    std::vector<std::string> expected;
};

// Lets gtest print a failing case by its input list.
void PrintTo(const NormaliseCase& c, std::ostream* os)
{
    for (const auto& entry : c.given)
        *os << '"' << entry << "\" ";
}

class SearchPathNormaliseTest : public ::testing::TestWithParam<NormaliseCase>
{
};

// Each entry gains a trailing slash if it has none. An empty root entry is appended unless one was
// given, in which case it keeps its place. An empty list becomes just the root.
TEST_P(SearchPathNormaliseTest, TrailingSlashAndOneRootEntryLast)
{
    MemoryFileUtils fu;
    fu.setSearchPaths(GetParam().given);
    EXPECT_EQ(fu.getSearchPaths(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SearchPathNormaliseTest,
    ::testing::Values(NormaliseCase{{"sounds", "cfgs", "AdRes"}, {"sounds/", "cfgs/", "AdRes/", ""}},
                      NormaliseCase{{"a/", "b"}, {"a/", "b/", ""}},
                      NormaliseCase{{"", "a"}, {"", "a/"}},           // the root is not added twice
                      NormaliseCase{{"a", "", "b"}, {"a/", "", "b/"}}, // and keeps its place
                      NormaliseCase{{"/abs/dir"}, {"/abs/dir/", ""}}, NormaliseCase{{}, {""}}));

class ResolutionNormaliseTest : public ::testing::TestWithParam<NormaliseCase>
{
};

// Same rule as for search paths: slash added, and one empty entry, appended last unless one is
// already present.
TEST_P(ResolutionNormaliseTest, TrailingSlashAndOneEmptyEntryLast)
{
    MemoryFileUtils fu;
    fu.setSearchResolutionsOrder(GetParam().given);
    EXPECT_EQ(fu.getSearchResolutionsOrder(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ResolutionNormaliseTest,
                         ::testing::Values(NormaliseCase{{"hd", "sd/"}, {"hd/", "sd/", ""}},
                                           NormaliseCase{{"", "hd"}, {"", "hd/"}}, NormaliseCase{{}, {""}}));

TEST_F(FileLookupTest, AddedResolutionIsSearchedAfterTheExistingOnes)
{
    // The default empty resolution stays first, so hd/ is tried only after the plain name.
    fu.addSearchResolutionsOrder("hd");
    const std::vector<std::string> expected = {"", "hd/"};
    EXPECT_EQ(fu.getSearchResolutionsOrder(), expected);
}

TEST_F(FileLookupTest, BaseClassHasNoPropertyLists)
{
    ValueMap dict;
    dict["a"] = Value(1);
    // The base class can neither write nor read property lists: writing fails and reading gives
    // empty containers.
    EXPECT_FALSE(fu.writeToFile(dict, "/nowhere/x.plist"));
    EXPECT_TRUE(fu.getValueMapFromFile("x.plist").empty());
    EXPECT_TRUE(fu.getValueVectorFromFile("x.plist").empty());
}

TEST_F(FileLookupTest, PopupNotifyIsAProcessWideFlagStartingTrue)
{
    EXPECT_TRUE(fu.isPopupNotify());
    // The flag is shared by all instances; it is set back to true at the end so later tests start
    // from the default.
    fu.setPopupNotify(false);
    MemoryFileUtils other;
    EXPECT_FALSE(other.isPopupNotify());
    fu.setPopupNotify(true);
}

TEST_F(FileLookupTest, UnresolvedNamesAreNeverReadFromTheWorkingDirectory)
{
    // The name exists nowhere in the search, so the read fails even though a file of that
    // name sits in the current directory.
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("cwd");
    file_test::writeFile(dir + "/here.txt", "not a resource");
    // The working directory is saved and restored because changing it affects the whole process.
    const std::string saved = std::filesystem::current_path().string();
    std::filesystem::current_path(dir);

    EXPECT_TRUE(fu.getDataFromFile("here.txt").isNull());
    EXPECT_EQ(fu.getStringFromFile("here.txt"), "");
    // size starts non-zero to show that a failed read sets it to 0.
    ssize_t size = 7;
    EXPECT_EQ(fu.getFileData("here.txt", "rb", &size), nullptr);
    EXPECT_EQ(size, 0);
    std::filesystem::current_path(saved);
}

// A pipe is opened before anything could wait on it, and refused: its open would wait for a
// writer for good.
TEST(FileReadTest, PipesAreRefusedWithoutWaiting)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("pipes");
    const std::string pipe = dir + "/settings.plist";
    // A FIFO named like a property list: opening it for reading would block until a writer
    // appears.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The real singleton, which reads from disk, not the in-memory double.
    FileUtils* fu = FileUtils::getInstance();
    ASSERT_NE(fu, nullptr);

    const std::pair<const char*, std::function<bool()>> reads[] = {
        {"getDataFromFile", [&] { return fu->getDataFromFile(pipe).isNull(); }},
        {"getStringFromFile", [&] { return fu->getStringFromFile(pipe).empty(); }},
        {"getFileData",
         [&] {
             ssize_t size = 5;
             unsigned char* bytes = fu->getFileData(pipe, "rb", &size);
             std::free(bytes);
             return !bytes && size == 0;
         }},
        {"getValueMapFromFile", [&] { return fu->getValueMapFromFile(pipe).empty(); }},
        {"getValueVectorFromFile", [&] { return fu->getValueVectorFromFile(pipe).empty(); }},
    };
    for (const auto& [name, read] : reads) {
        bool refused = false;
        // Each read runs on its own thread under a ten-second limit; refused records whether the
        // read gave an empty result.
        EXPECT_TRUE(file_test::returnsWithoutWaitingOn(pipe, [&] { refused = read(); })) << name;
        EXPECT_TRUE(refused) << name;
    }
    // Released so that later tests get a fresh singleton.
    FileUtils::destroyInstance();
}

// getFileData only reads, whatever mode it is given: a writing mode would empty the file.
TEST(FileReadTest, GetFileDataRefusesModesThatWrite)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("modes");
    const std::string path = dir + "/progress.dat";
    file_test::writeFile(path, "kept");
    FileUtils* fu = FileUtils::getInstance();
    ASSERT_NE(fu, nullptr);
    // Modes that write, append, update or create. Each must fail with size 0 and leave the file's
    // contents as they were written.
    for (const char* mode : {"w", "wb", "a", "ab", "r+", "rb+", "w+", "a+", "x"}) {
        ssize_t size = 5;
        unsigned char* bytes = fu->getFileData(path, mode, &size);
        EXPECT_EQ(bytes, nullptr) << mode;
        EXPECT_EQ(size, 0) << mode;
        std::free(bytes);
        EXPECT_EQ(file_test::readFile(path), "kept") << mode;
    }
    // Plain read modes, text mode rt included, succeed and give back the four bytes.
    for (const char* mode : {"r", "rb", "rt"}) {
        ssize_t size = 0;
        unsigned char* bytes = fu->getFileData(path, mode, &size);
        ASSERT_NE(bytes, nullptr) << mode;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size_t(size)), "kept") << mode;
        std::free(bytes);
    }
    FileUtils::destroyInstance();
}
