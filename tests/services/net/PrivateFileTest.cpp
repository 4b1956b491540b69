#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "services/net/PrivateFile.h"
#include "tests/support/TestEnvironment.h"

namespace {

std::string privateDir()
{
    return engine_test::TestEnvironment::instance().makeTempDir("private");
}

size_t entriesIn(const std::string& dir)
{
    size_t count = 0;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            count += std::string(e->d_name) != "." && std::string(e->d_name) != ".." ? 1 : 0;
        ::closedir(d);
    }
    return count;
}

TEST(PrivateFile, APathInADirectoryWithOrWithoutItsSlash)
{
    EXPECT_EQ(PrivateFile::pathIn("/a/b", "f"), "/a/b/f");
    EXPECT_EQ(PrivateFile::pathIn("/a/b/", "f"), "/a/b/f");
    EXPECT_EQ(PrivateFile::pathIn("", "f"), "f");
}

TEST(PrivateFile, ReadsAtMostItsBytesAndOwnerOnlyRefusesWhatOthersMayReadOrALink)
{
    struct Case
    {
        const char* what;
        mode_t mode;
        bool link;
        std::string ownerOnly; // what a read for the owner alone gives
        std::string anyone;    // what a plain read gives
    };
    const Case cases[] = {
        {"private", 0600, false, "abcd", "abcd"},
        {"readable by the group", 0640, false, "", "abcd"},
        {"readable by others", 0604, false, "", "abcd"},
        {"a link to a private file", 0600, true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = privateDir();
        const std::string file = dir + "/file";
        std::ofstream(file) << "abcdefgh";
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        std::string path = file;
        if (c.link) {
            path = dir + "/link";
            ASSERT_EQ(::symlink(file.c_str(), path.c_str()), 0);
        }
        EXPECT_EQ(PrivateFile::read(path, 4, true), c.ownerOnly);
        EXPECT_EQ(PrivateFile::read(path, 4, false), c.anyone);
    }
    EXPECT_EQ(PrivateFile::read(privateDir() + "/none", 4, false), "");
}

TEST(PrivateFile, AStoreIsPrivateKeepsWhatIsThereUnlessToldToReplaceItAndLeavesNoTemporary)
{
    const std::string dir = privateDir();
    const std::string path = dir + "/kept";
    ASSERT_TRUE(PrivateFile::store(path, "first\n", false));
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Another one that comes second keeps the first.
    EXPECT_FALSE(PrivateFile::store(path, "second\n", false));
    EXPECT_EQ(PrivateFile::read(path, 64, true), "first\n");
    EXPECT_TRUE(PrivateFile::store(path, "third\n", true));
    EXPECT_EQ(PrivateFile::read(path, 64, true), "third\n");
    EXPECT_EQ(entriesIn(dir), 1u);
    EXPECT_FALSE(PrivateFile::store(dir + "/no-such-folder/kept", "x", false));
}

} // namespace
