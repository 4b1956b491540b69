#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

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

// What each sync saw: a directory, and what the stored file held at that moment.
std::vector<std::pair<bool, std::string>> s_syncs;
std::string s_syncedPath;

int recordingSync(int fd)
{
    struct stat info{};
    const bool directory = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    s_syncs.emplace_back(directory, PrivateFile::read(s_syncedPath, 64, false));
    return ::fsync(fd);
}

// A power cut right after a store returns keeps the new file: its folder is synced once the
// name leads to it, whether it replaced a file or was linked in beside none.
TEST(PrivateFile, AStoreSyncsItsFolderOnceTheFileIsInPlace)
{
    s_syncedPath = privateDir() + "/outbox";
    PrivateFile::setSyncCallForTesting(recordingSync);
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace);
        s_syncs.clear();
        const std::string text = replace ? "second\n" : "first\n";
        ASSERT_TRUE(PrivateFile::store(s_syncedPath, text, replace));
        ASSERT_EQ(s_syncs.size(), 2u);
        EXPECT_FALSE(s_syncs[0].first); // the file's own bytes, before it is in place
        EXPECT_TRUE(s_syncs[1].first);
        EXPECT_EQ(s_syncs[1].second, text);
    }
    PrivateFile::setSyncCallForTesting(nullptr);
}

int failingDirectorySync(int fd)
{
    struct stat info{};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}

// A folder that cannot be synced may lose the file at a power cut: the store says it failed,
// as it does for any other step, though the file is in place for now.
TEST(PrivateFile, AStoreWhoseFolderCannotBeSyncedFails)
{
    const std::string path = privateDir() + "/player-id";
    PrivateFile::setSyncCallForTesting(failingDirectorySync);
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace);
        EXPECT_FALSE(PrivateFile::store(path, "first\n", replace));
    }
    PrivateFile::setSyncCallForTesting(nullptr);
    EXPECT_TRUE(PrivateFile::store(path, "second\n", true));
}

// A crash between writing the temporary file and renaming it leaves it behind; the next start
// removes those of the file it names that are the user's and a minute old, and nothing else.
TEST(PrivateFile, StaleTemporariesOfAStoreAreRemovedAndNothingElse)
{
    const std::string dir = privateDir();
    const std::string path = dir + "/score-outbox";
    struct Entry
    {
        const char* name;
        char kind; // 'f' a file, 'd' a directory, 'l' a link to the file "target"
        bool old;
        bool removed;
    };
    const Entry entries[] = {
        {"score-outbox.Ab3xY9", 'f', true, true},
        {"score-outbox.zzzzzz", 'f', true, true},
        {"score-outbox.Fresh1", 'f', false, false},
        {"score-outbox", 'f', true, false},
        {"score-outbox.bak", 'f', true, false},
        {"score-outbox.unusable-1", 'f', true, false},
        {"score-outbox.Ab-xY9", 'f', true, false},
        {"score-outboxAb3xY9", 'f', true, false},
        {"player-key.Ab3xY9", 'f', true, false},
        {"score-outbox.Dir123", 'd', true, false},
        {"score-outbox.Lnk123", 'l', true, false},
        {"target", 'f', true, false},
    };
    const timespec longAgo[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
    for (const Entry& e : entries) {
        const std::string file = dir + "/" + e.name;
        if (e.kind == 'd')
            ASSERT_EQ(::mkdir(file.c_str(), 0700), 0);
        else if (e.kind == 'l')
            ASSERT_EQ(::symlink((dir + "/target").c_str(), file.c_str()), 0);
        else
            std::ofstream(file) << "x";
        if (e.old) {
            ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), longAgo, AT_SYMLINK_NOFOLLOW), 0);
        }
    }
    PrivateFile::removeStaleTemporaries(path);
    for (const Entry& e : entries) {
        struct stat info{};
        EXPECT_EQ(::lstat((dir + "/" + e.name).c_str(), &info) != 0, e.removed) << e.name;
    }
}

} // namespace
