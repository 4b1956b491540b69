#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "engine/base/AtomicFile.h"
#include "tests/engine/base/FileTestSupport.h"
#include "tests/support/TestEnvironment.h"

using engine::writeFileAtomically;

namespace {

class AtomicFileTest : public ::testing::Test
{
protected:
    std::string dir = engine_test::TestEnvironment::instance().makeTempDir("atomic");
    file_test::LogCapture logs;
};

} // namespace

TEST_F(AtomicFileTest, ReplacesTheFileByRenamingANewOneIntoPlace)
{
    const std::string path = dir + "/settings.plist";
    file_test::writeFile(path, "old contents");
    const ino_t before = file_test::inodeOf(path);

    ASSERT_TRUE(writeFileAtomically(path, "new", 3));
    EXPECT_EQ(file_test::readFile(path), "new");
    // A new inode: the old file was never opened for writing, so no reader saw it half done.
    EXPECT_NE(file_test::inodeOf(path), before);
    EXPECT_EQ(file_test::listDirectory(dir), std::vector<std::string>{"settings.plist"});
}

TEST_F(AtomicFileTest, WritesEmptyAndBinaryContents)
{
    const std::string path = dir + "/blob";
    const std::string bytes("a\0b\xff", 4);
    ASSERT_TRUE(writeFileAtomically(path, bytes.data(), bytes.size()));
    EXPECT_EQ(file_test::readFile(path), bytes);
    ASSERT_TRUE(writeFileAtomically(path, "", 0));
    EXPECT_TRUE(file_test::exists(path));
    EXPECT_EQ(file_test::readFile(path), "");
}

TEST_F(AtomicFileTest, FailuresReturnFalseLogAndLeaveNothingBehind)
{
    EXPECT_FALSE(writeFileAtomically(dir + "/missing/dir/file", "x", 1));
    EXPECT_TRUE(logs.contains("missing/dir/file"));

    // A directory in the way: the rename fails, the directory and its contents stay.
    const std::string blocked = dir + "/blocked";
    file_test::writeFile(blocked + "/keep", "kept");
    EXPECT_FALSE(writeFileAtomically(blocked, "x", 1));
    EXPECT_EQ(file_test::readFile(blocked + "/keep"), "kept");
    EXPECT_EQ(file_test::listDirectory(dir), std::vector<std::string>{"blocked"});

    EXPECT_FALSE(writeFileAtomically("", "x", 1));
    EXPECT_FALSE(writeFileAtomically(dir + "/", "x", 1));
}

namespace {

// Every temporary file the writer makes passes here, so the test sees the flags it asked for.
int s_lastTempFlags = -1;

} // namespace

extern "C" int mkostemp(char* name, int flags)
{
    using Real = int (*)(char*, int);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "mkostemp"));
    s_lastTempFlags = flags;
    return real(name, flags);
}

TEST_F(AtomicFileTest, TheFileGetsThePlainWriteModeAndTheTemporaryClosesOnExec)
{
    const mode_t savedMask = ::umask(022);
    const std::string fresh = dir + "/screenshot.png";
    s_lastTempFlags = -1;
    ASSERT_TRUE(writeFileAtomically(fresh, "png", 3));
    ASSERT_NE(s_lastTempFlags, -1);
    EXPECT_TRUE(s_lastTempFlags & O_CLOEXEC);
    struct stat st;
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    // An existing file keeps its own mode, as it would when written in place.
    const std::string existing = dir + "/settings.plist";
    file_test::writeFile(existing, "old");
    ASSERT_EQ(::chmod(existing.c_str(), 0640), 0);
    ASSERT_TRUE(writeFileAtomically(existing, "new", 3));
    ASSERT_EQ(::stat(existing.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    ::umask(077);
    const std::string strict = dir + "/strict.txt";
    ASSERT_TRUE(writeFileAtomically(strict, "x", 1));
    ASSERT_EQ(::stat(strict.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ::umask(savedMask);
}

TEST_F(AtomicFileTest, StaleTemporariesOfOurOwnNamingAreRemoved)
{
    const std::string path = dir + "/settings.plist";
    const std::vector<std::string> stale = {".settings.plist.AbC123", ".settings.plist.zzzzzz"};
    const std::vector<std::string> kept = {".settings.plist.toolong1", ".other.plist.AbC123", "settings.plist.AbC123",
                                           ".settings.plist.short", "settings.plist"};
    for (const auto& name : stale)
        file_test::writeFile(dir + "/" + name, "partial");
    for (const auto& name : kept)
        file_test::writeFile(dir + "/" + name, "keep");

    engine::removeStaleTemporaries(path);
    for (const auto& name : stale)
        EXPECT_FALSE(file_test::exists(dir + "/" + name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(file_test::exists(dir + "/" + name)) << name;
}
