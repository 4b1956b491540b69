// File lookup over a real resource tree and a private home.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/platform/FileUtilsLinux.h"
#include "tests/engine/base/FileTestSupport.h"
#include "tests/support/TestEnvironment.h"

using engine::Data;
using engine::FileUtils;
using engine::FileUtilsLinux;
using engine::Value;
using engine::ValueMap;
using engine::ValueVector;

namespace {

// Wraps a body in the XML header and the plist root element, so a test can write a whole property
// list in one expression.
std::string plist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

// Each test gets a fresh temporary resource root and a FileUtils singleton built over it. TearDown
// destroys the singleton and clears both overrides, so the next test's getInstance starts with no
// search paths, resolution order or cache.
class FileUtilsLinuxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = engine_test::TestEnvironment::instance().makeTempDir("res") + "/";
        // The override is set before getInstance, so the instance made here already looks under
        // the temporary root. The trailing slash lets tests write root + "sounds/1.mp3".
        FileUtilsLinux::setResourceRootOverride(root);
        fu = FileUtils::getInstance();
        ASSERT_NE(fu, nullptr);
    }

    void TearDown() override
    {
        // An empty string clears each override. The writable-path override is cleared too, because
        // some tests here ask for the writable path.
        FileUtils::destroyInstance();
        FileUtilsLinux::setResourceRootOverride("");
        FileUtilsLinux::setWritablePathOverride("");
    }

    // Writes the bytes relative to the fixture's root.
    void put(const std::string& relative, const std::string& bytes) { file_test::writeFile(root + relative, bytes); }

    std::string root;
    FileUtils* fu = nullptr;
};

// Keeps only the permission and special bits; the 07777 mask drops the file-type bits. A path that
// cannot be stat'ed gives 0, so it never equals 0700.
mode_t modeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

// This test uses no override. The expected root is the folder of the running executable plus
// "resources/": /a/b/run gives /a/b/resources/.
TEST(FileUtilsLinuxDefaultsTest, ResourceRootIsBesideTheExecutable)
{
    char exe[4096] = {};
    // readlink writes no terminating NUL. The zeroed buffer and the size minus one leave room for
    // one.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
    std::string expected(exe);
    expected = expected.substr(0, expected.find_last_of('/') + 1) + "resources/";
    // getResourceRoot exists only on the Linux class, so the singleton is cast to reach it.
    auto* fu = static_cast<FileUtilsLinux*>(FileUtils::getInstance());
    EXPECT_EQ(fu->getResourceRoot(), expected);
    FileUtils::destroyInstance();
}

// Relative search paths are looked up under the root, and the root itself is searched too, as
// icon.png shows. "AdRes" does not exist, and that is not an error.
TEST_F(FileUtilsLinuxTest, StartUpSearchPathsFindSoundsAndTheCacheOutlivesTheFile)
{
    put("sounds/1.mp3", "ID3");
    put("cfgs/string_en.plist", plist("<dict/>"));
    put("icon.png", "png");
    fu->setSearchPaths({"sounds", "cfgs", "AdRes"});

    EXPECT_EQ(fu->fullPathForFilename("1.mp3"), root + "sounds/1.mp3");
    EXPECT_EQ(fu->fullPathForFilename("string_en.plist"), root + "cfgs/string_en.plist");
    EXPECT_EQ(fu->fullPathForFilename("icon.png"), root + "icon.png");
    EXPECT_EQ(fu->getStringFromFile("1.mp3"), "ID3");

    // Once a name is found, its full path is cached. After the file is deleted, both the lookup
    // and isFileExist still answer from the cache. Only purgeCachedEntries makes the next lookup
    // miss, and a miss returns the name unchanged.
    std::remove((root + "sounds/1.mp3").c_str());
    EXPECT_EQ(fu->fullPathForFilename("1.mp3"), root + "sounds/1.mp3");
    EXPECT_TRUE(fu->isFileExist("1.mp3"));
    fu->purgeCachedEntries();
    EXPECT_EQ(fu->fullPathForFilename("1.mp3"), "1.mp3");
}

// A miss is not cached: once the file is written, the same name is found.
TEST_F(FileUtilsLinuxTest, MissReturnsTheNameAndALaterFileIsFound)
{
    EXPECT_EQ(fu->fullPathForFilename("later.png"), "later.png");
    EXPECT_FALSE(fu->isFileExist("later.png"));
    put("later.png", "x");
    EXPECT_EQ(fu->fullPathForFilename("later.png"), root + "later.png");
}

// The resolution directory goes between the name's folder and its file, giving x/a/hd/b.png. With
// "ld", which does not exist, the lookup falls back to x/a/b.png with no resolution directory.
TEST_F(FileUtilsLinuxTest, ResolutionDirectoriesAreLookedInBetweenFolderAndFile)
{
    put("x/a/hd/b.png", "hd");
    put("x/a/b.png", "sd");
    fu->setSearchPaths({"x"});
    fu->setSearchResolutionsOrder({"hd"});
    EXPECT_EQ(fu->fullPathForFilename("a/b.png"), root + "x/a/hd/b.png");
    fu->setSearchResolutionsOrder({"ld"});
    EXPECT_EQ(fu->fullPathForFilename("a/b.png"), root + "x/a/b.png");
}

// An absolute search path is used as given, with no root prefix.
TEST_F(FileUtilsLinuxTest, AbsoluteSearchPathsAreUsedAsGiven)
{
    const std::string other = engine_test::TestEnvironment::instance().makeTempDir("other");
    file_test::writeFile(other + "/extra.txt", "extra");
    fu->setSearchPaths({other});
    EXPECT_EQ(fu->fullPathForFilename("extra.txt"), other + "/extra.txt");
    EXPECT_EQ(fu->getStringFromFile("extra.txt"), "extra");
}

// With root D/, the outside file is D-secret.txt. It sits beside D in D's parent, so "../" + its
// name from the root reaches it.
TEST_F(FileUtilsLinuxTest, NamesThatClimbOutOfTheRootAreNotFound)
{
    // A file right next to the root, reachable only by climbing.
    const std::string outside = root.substr(0, root.size() - 1) + "-secret.txt";
    file_test::writeFile(outside, "secret");
    const std::string secretName = outside.substr(outside.find_last_of('/') + 1);
    const std::string rel = "../" + secretName;
    put("sounds/ok.mp3", "ok");

    // Every name here normalises to a path above the root; for example "a/b/../../../name" is one
    // level up. Each of the three calls must give the miss result: the name back, false, and null
    // Data.
    const std::string refused[] = {rel, "sounds/../" + rel, "./" + rel, "a/b/../../" + rel, "../../" + secretName};
    for (const auto& name : refused) {
        EXPECT_EQ(fu->fullPathForFilename(name), name) << name;
        EXPECT_FALSE(fu->isFileExist(name)) << name;
        EXPECT_TRUE(fu->getDataFromFile(name).isNull()) << name;
    }
    // A search path that climbs is refused the same way.
    fu->setSearchPaths({".."});
    // ".." as a search path points at the root's parent, where the secret file lies, yet the file
    // is still not found.
    EXPECT_FALSE(fu->isFileExist(secretName));

    // Staying inside is fine, and the found path is normalised.
    fu->setSearchPaths({});
    // With no search paths the root is still searched. The name is normalised before it is
    // checked, so cfgs, which does not exist, does no harm, and the result is root +
    // "sounds/ok.mp3".
    EXPECT_EQ(fu->fullPathForFilename("cfgs/../sounds/./ok.mp3"), root + "sounds/ok.mp3");
}

// A directory counts as missing whether it is named relative to the root or by absolute path.
TEST_F(FileUtilsLinuxTest, DirectoriesAreNotFiles)
{
    put("sounds/1.mp3", "x");
    EXPECT_FALSE(fu->isFileExist("sounds"));
    EXPECT_EQ(fu->fullPathForFilename("sounds"), "sounds");
    const std::string dir = root + "sounds";
    EXPECT_FALSE(fu->isFileExist(dir));
    EXPECT_TRUE(fu->getDataFromFile(dir).isNull());
    EXPECT_EQ(fu->getStringFromFile(dir), "");
    // size starts at 9 so the test can show that a failed read sets it to 0.
    ssize_t size = 9;
    EXPECT_EQ(fu->getFileData(dir, "rb", &size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST_F(FileUtilsLinuxTest, WholeFileReads)
{
    // The file holds an embedded NUL. getStringFromFile stops at the NUL and gives "before", while
    // Data keeps all 12 bytes.
    put("text.txt", std::string("before\0after", 12));
    put("empty.txt", "");
    put("bin.dat", std::string("\x00\x01\x02\xff", 4));

    EXPECT_EQ(fu->getStringFromFile("text.txt"), "before");
    Data text = fu->getDataFromFile("text.txt");
    EXPECT_EQ(text.getSize(), 12);

    // An empty file gives null Data, yet getFileData below gives a non-null buffer of size 0.
    EXPECT_TRUE(fu->getDataFromFile("empty.txt").isNull());
    EXPECT_EQ(fu->getStringFromFile("empty.txt"), "");
    EXPECT_TRUE(fu->getDataFromFile("").isNull());

    Data bin = fu->getDataFromFile("bin.dat");
    ASSERT_EQ(bin.getSize(), 4);
    EXPECT_EQ(bin.getBytes()[3], 0xff);

    ssize_t size = 0;
    unsigned char* bytes = fu->getFileData("bin.dat", "rb", &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(bytes[1], 1);
    // The buffer from getFileData belongs to the caller and is released with std::free.
    std::free(bytes);

    bytes = fu->getFileData("empty.txt", "rb", &size);
    EXPECT_NE(bytes, nullptr);
    EXPECT_EQ(size, 0);
    std::free(bytes);

    EXPECT_EQ(fu->getFileData("missing.dat", "rb", &size), nullptr);
    EXPECT_EQ(size, 0);
}

// A <true/> value reads as INTEGER, <real> as DOUBLE and <false/> as 0. broken.plist is cut off
// mid-dictionary.
TEST_F(FileUtilsLinuxTest, PropertyListsReadThroughTheSearch)
{
    put("cfgs/AchievementCfg.plist",
        plist("<dict><key>count</key><integer>3</integer><key>on</key><true/><key>list</key>"
              "<array><string>a</string><real>1.5</real></array></dict>"));
    put("cfgs/list.plist", plist("<array><integer>1</integer><false/></array>"));
    put("cfgs/broken.plist", "<plist><dict><key>a</key>");
    fu->setSearchPaths({"cfgs"});

    ValueMap map = fu->getValueMapFromFile("AchievementCfg.plist");
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map["count"].asInt(), 3);
    EXPECT_EQ(map["on"].getType(), Value::Type::INTEGER);
    EXPECT_EQ(map["list"].asValueVector()[1].getType(), Value::Type::DOUBLE);

    ValueVector list = fu->getValueVectorFromFile("list.plist");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].asInt(), 0);

    // The wrong kind of top-level object, damage and absence all give empty results.
    EXPECT_TRUE(fu->getValueMapFromFile("list.plist").empty());
    EXPECT_TRUE(fu->getValueVectorFromFile("AchievementCfg.plist").empty());
    EXPECT_TRUE(fu->getValueMapFromFile("broken.plist").empty());
    EXPECT_TRUE(fu->getValueMapFromFile("missing.plist").empty());
}

// Writes go under the writable path. The flag written as a boolean comes back as an integer.
TEST_F(FileUtilsLinuxTest, WriteToFileRoundTripsAndReportsFailure)
{
    const std::string path = fu->getWritablePath() + "saved.plist";
    ValueMap map;
    map["flag"] = Value(true);
    map["name"] = Value("hero");
    map["scores"] = Value(ValueVector{Value(1), Value(2.5)});
    ASSERT_TRUE(fu->writeToFile(map, path));

    ValueMap back = fu->getValueMapFromFile(path);
    EXPECT_EQ(back["flag"].getType(), Value::Type::INTEGER); // booleans read back as integers
    EXPECT_EQ(back["flag"].asInt(), 1);
    EXPECT_EQ(back["name"].asString(), "hero");
    EXPECT_EQ(back["scores"].asValueVector()[1].asDouble(), 2.5);

    // A boolean read from a list comes back as an integer and is written as one.
    put("flags.plist", plist("<dict><key>on</key><true/></dict>"));
    ValueMap flags = fu->getValueMapFromFile("flags.plist");
    ASSERT_TRUE(fu->writeToFile(flags, path));
    const std::string text = file_test::readFile(path);
    EXPECT_NE(text.find("<integer>1</integer>"), std::string::npos) << text;
    EXPECT_EQ(text.find("<true/>"), std::string::npos) << text;

    // Each failed write logs its path. A relative path is refused outright, and no file is left in
    // the working directory.
    file_test::LogCapture logs;
    EXPECT_FALSE(fu->writeToFile(map, fu->getWritablePath() + "no/such/dir/x.plist"));
    EXPECT_TRUE(logs.contains("no/such/dir/x.plist"));
    EXPECT_FALSE(fu->writeToFile(map, "relative.plist"));
    EXPECT_TRUE(logs.contains("relative.plist"));
    EXPECT_FALSE(file_test::exists("relative.plist"));
}

// A lookup dictionary is applied only when its metadata version is 1. A version of 2, a missing
// metadata entry and a missing file all leave alias.png unresolved, and none of them spoils the
// later version-1 load.
TEST_F(FileUtilsLinuxTest, LookupDictionaryFileNeedsVersionOne)
{
    put("real.png", "r");
    const std::string v1 = plist("<dict><key>metadata</key><dict><key>version</key><integer>1</integer></dict>"
                                 "<key>filenames</key><dict><key>alias.png</key><string>real.png</string></dict>"
                                 "</dict>");
    std::string v2 = v1;
    // 20 is the length of "<integer>1</integer>": 9 + 1 + 10 characters.
    v2.replace(v2.find("<integer>1</integer>"), 20, "<integer>2</integer>");
    put("lookup-v2.plist", v2);
    put("lookup-nometa.plist", plist("<dict><key>filenames</key><dict><key>alias.png</key>"
                                     "<string>real.png</string></dict></dict>"));
    put("lookup-v1.plist", v1);

    fu->loadFilenameLookupDictionaryFromFile("lookup-v2.plist");
    EXPECT_EQ(fu->fullPathForFilename("alias.png"), "alias.png");
    fu->loadFilenameLookupDictionaryFromFile("lookup-nometa.plist");
    EXPECT_EQ(fu->fullPathForFilename("alias.png"), "alias.png");
    fu->loadFilenameLookupDictionaryFromFile("missing.plist");
    EXPECT_EQ(fu->fullPathForFilename("alias.png"), "alias.png");

    fu->loadFilenameLookupDictionaryFromFile("lookup-v1.plist");
    EXPECT_EQ(fu->fullPathForFilename("alias.png"), root + "real.png");
}

// Setting the root on a live instance takes effect at once. The slash is added, so the root
// becomes other + "/".
TEST_F(FileUtilsLinuxTest, ResourceRootOverrideAppliesToTheLiveInstance)
{
    const std::string other = engine_test::TestEnvironment::instance().makeTempDir("res2");
    file_test::writeFile(other + "/only-here.txt", "2");
    put("only-here.txt", "1");
    EXPECT_EQ(fu->getStringFromFile("only-here.txt"), "1");
    FileUtilsLinux::setResourceRootOverride(other);
    EXPECT_EQ(fu->getStringFromFile("only-here.txt"), "2"); // the cache was emptied too
    EXPECT_EQ(static_cast<FileUtilsLinux*>(fu)->getResourceRoot(), other + "/");
}

// --- the writable directory ---

class WritablePathTest : public ::testing::Test
{
protected:
    // HOME and XDG_DATA_HOME are saved so that TearDown can put them back after the tests change
    // them.
    void SetUp() override
    {
        savedHome = std::getenv("HOME");
        savedData = std::getenv("XDG_DATA_HOME");
        base = engine_test::TestEnvironment::instance().makeTempDir("wp");
    }

    void TearDown() override
    {
        FileUtils::destroyInstance();
        FileUtilsLinux::setWritablePathOverride("");
        setenv("HOME", savedHome.c_str(), 1);
        setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    }

    // Rebuilds the singleton, so the writable path, and the directory made for it, come from the
    // current environment and overrides.
    std::string fresh()
    {
        FileUtils::destroyInstance();
        return FileUtils::getInstance()->getWritablePath();
    }

    std::string savedHome;
    std::string savedData;
    std::string base;
};

// The path is XDG_DATA_HOME plus the app's folder. The folder and every parent made on the way get
// mode 0700.
TEST_F(WritablePathTest, DataHomeDecidesAndTheDirectoryIsMadeOwnerOnly)
{
    setenv("XDG_DATA_HOME", (base + "/xdg/data").c_str(), 1);
    const std::string path = fresh();
    EXPECT_EQ(path, base + "/xdg/data/lineheroes/");
    EXPECT_EQ(modeOf(path), 0700u);
    EXPECT_EQ(modeOf(base + "/xdg/data"), 0700u); // parents made on the way are private too
}

// Unset, empty and relative values all fall back to HOME/.local/share plus the app's folder. A
// relative value is never created under the working directory.
TEST_F(WritablePathTest, FallsBackToHomeWhenDataHomeIsUnsetEmptyOrRelative)
{
    setenv("HOME", (base + "/home").c_str(), 1);
    const char* dataHomes[] = {nullptr, "", "relative/dir"};
    for (const char* dataHome : dataHomes) {
        if (dataHome)
            setenv("XDG_DATA_HOME", dataHome, 1);
        else
            unsetenv("XDG_DATA_HOME");
        const std::string path = fresh();
        EXPECT_EQ(path, base + "/home/.local/share/lineheroes/") << (dataHome ? dataHome : "(unset)");
        EXPECT_EQ(modeOf(path), 0700u);
    }
    EXPECT_FALSE(file_test::exists("relative/dir"));
}

// The override is the directory itself, with no app folder added. "/./" collapses and a trailing
// slash is added.
TEST_F(WritablePathTest, HomeOptionNamesTheDirectoryItself)
{
    FileUtilsLinux::setWritablePathOverride(base + "/custom/./home");
    const std::string path = fresh();
    EXPECT_EQ(path, base + "/custom/home/");
    EXPECT_EQ(modeOf(path), 0700u);
}

// chmod follows mkdir because the umask may have cleared bits from the requested 0755. A directory
// that already exists is used with its mode unchanged.
TEST_F(WritablePathTest, AnExistingDirectoryKeepsItsMode)
{
    const std::string dir = base + "/shared";
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    ::chmod(dir.c_str(), 0755);
    FileUtilsLinux::setWritablePathOverride(dir);
    EXPECT_EQ(fresh(), dir + "/");
    EXPECT_EQ(modeOf(dir), 0755u);
}

// From base/a/b/, "../../secret.txt" reaches base/secret.txt, outside the search path, so every
// variant is refused.
TEST_F(FileUtilsLinuxTest, NamesThatClimbOutOfAnAbsoluteSearchPathAreNotFound)
{
    const std::string base = engine_test::TestEnvironment::instance().makeTempDir("abs");
    file_test::writeFile(base + "/secret.txt", "secret");
    file_test::writeFile(base + "/a/b/inside.txt", "inside");
    fu->setSearchPaths({base + "/a/b/"});

    for (const std::string name : {"../../secret.txt", "x/../../../secret.txt", "./../../secret.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fu->fullPathForFilename(name), name);
        EXPECT_FALSE(fu->isFileExist(name));
        EXPECT_EQ(fu->getStringFromFile(name), "");
    }
    // Inside the search path, the found path is normalised.
    EXPECT_EQ(fu->fullPathForFilename("x/../inside.txt"), base + "/a/b/inside.txt");
    EXPECT_EQ(fu->getStringFromFile("./inside.txt"), "inside");
}

TEST_F(FileUtilsLinuxTest, AResolutionDirectoryNeverLetsANameClimbOutOfAnAbsoluteSearchPath)
{
    const std::string base = engine_test::TestEnvironment::instance().makeTempDir("absres");
    file_test::writeFile(base + "/a/hd/secret.txt", "secret");
    file_test::writeFile(base + "/a/b/hd/inside.txt", "inside");
    file_test::writeFile(base + "/a/b/x/hd/deeper.txt", "deeper");
    fu->setSearchPaths({base + "/a/b/"});
    fu->setSearchResolutionsOrder({"hd/"});

    // The resolution directory goes between the name's folder and its file, so these would
    // open base/a/hd/secret.txt.
    for (const std::string name : {"../secret.txt", "x/../../secret.txt", "./x/../../secret.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fu->fullPathForFilename(name), name);
        EXPECT_FALSE(fu->isFileExist(name));
        EXPECT_EQ(fu->getStringFromFile(name), "");
    }
    // The name is normalised before the resolution directory goes in: "x/../inside.txt" becomes
    // "inside.txt", and the lookup opens base/a/b/hd/inside.txt.
    EXPECT_EQ(fu->fullPathForFilename("x/../inside.txt"), base + "/a/b/hd/inside.txt");
    // A folder inside the search path takes the resolution directory after it, giving
    // x/hd/deeper.txt.
    EXPECT_EQ(fu->getStringFromFile("x/deeper.txt"), "deeper");
}
