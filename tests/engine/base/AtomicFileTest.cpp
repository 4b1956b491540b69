#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <ctime>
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

// A save cut short leaves its temporary beside the file; the next start removes those that bear
// a save's mark, are the user's own regular files and a minute old. A copy the user kept under a
// natural name ("player-key.backup") is theirs, however much it looks like a temporary.
TEST_F(AtomicFileTest, OnlyTemporariesASaveLeftAreRemovedNeverAFileOfTheUsers)
{
    const std::string path = dir + "/player-key";
    std::string made;
    const int fd = engine::makeTemporaryFor(path, &made);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const std::string madeName = made.substr(dir.size() + 1);
    struct Entry
    {
        std::string name;
        char kind; // 'f' a file, 'd' a directory, 'l' a link to the file "target", 'o' another user's file
        bool old;
        bool removed;
    };
    const Entry entries[] = {
        {madeName, 'f', true, true},
        {".player-key.~partial-save~Ab3xY9", 'f', true, true},
        {".player-key.~partial-save~Fresh1", 'f', false, false},
        {".player-key.~partial-save~Dir123", 'd', true, false},
        {".player-key.~partial-save~Lnk123", 'l', true, false},
        {".player-key.~partial-save~Thr123", 'o', true, false},
        {".player-key.~partial-save~Ab-xY9", 'f', true, false},
        {".player-key.~partial-save~Ab3xY90", 'f', true, false},
        {".player-id.~partial-save~Ab3xY9", 'f', true, false},
        {"player-key", 'f', true, false},
        {"player-key.backup", 'f', true, false},
        {"player-key.Ab3xY9", 'f', true, false},
        {".player-key.Ab3xY9", 'f', true, false},
        {"player-key.unusable-1", 'f', true, false},
        {"target", 'f', true, false},
    };
    const timespec longAgo[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
    for (const Entry& e : entries) {
        const std::string file = dir + "/" + e.name;
        if (e.kind == 'd') {
            ASSERT_EQ(::mkdir(file.c_str(), 0700), 0);
        } else if (e.kind == 'l') {
            ASSERT_EQ(::symlink((dir + "/target").c_str(), file.c_str()), 0);
        } else if (e.name != madeName) {
            file_test::writeFile(file, "x");
        }
        // Another user's file: root gives it away; anyone else cannot have one here.
        if (e.kind == 'o' && ::getuid() == 0) {
            ASSERT_EQ(::lchown(file.c_str(), 65534, 65534), 0);
        }
        if (e.old) {
            ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), longAgo, AT_SYMLINK_NOFOLLOW), 0);
        }
    }
    engine::removeStaleTemporaries(path);
    for (const Entry& e : entries) {
        if (e.kind == 'o' && ::getuid() != 0)
            continue;
        struct stat st{};
        EXPECT_EQ(::lstat((dir + "/" + e.name).c_str(), &st) != 0, e.removed) << e.name;
    }
    EXPECT_TRUE(logs.contains("removed '" + made + "', left by an interrupted save"));
}

// Every save of the game makes its temporary under that mark, so the sweep finds what it left.
TEST_F(AtomicFileTest, ASavesTemporaryBearsTheMarkTheSweepLooksFor)
{
    const std::string path = dir + "/settings.plist";
    std::string made;
    const int fd = engine::makeTemporaryFor(path, &made);
    ASSERT_GE(fd, 0);
    struct stat st{};
    ASSERT_EQ(::fstat(fd, &st), 0);
    const int descriptorFlags = ::fcntl(fd, F_GETFD);
    ::close(fd);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(made.rfind(dir + "/.settings.plist.~partial-save~", 0), 0u) << made;
    EXPECT_TRUE(descriptorFlags != -1 && (descriptorFlags & FD_CLOEXEC)) << "a child started meanwhile must not inherit it";
}
