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

#include "engine/base/AtomicFile.h"
#include "engine/base/Log.h"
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

// A folder that cannot be synced may lose the file at a power cut, but the file is written: the
// store says it is in place (a caller would otherwise say it "cannot be written") and the log
// says what is true of it.
TEST(PrivateFile, AStoreWhoseFolderCannotBeSyncedIsInPlaceAndSaysSo)
{
    const std::string path = privateDir() + "/player-id";
    static std::vector<std::string> lines;
    engine::setLogSink([](const char* line) { lines.emplace_back(line); });
    PrivateFile::setSyncCallForTesting(failingDirectorySync);
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace);
        lines.clear();
        const std::string text = replace ? "second\n" : "first\n";
        EXPECT_TRUE(PrivateFile::store(path, text, replace));
        EXPECT_EQ(PrivateFile::read(path, 64, true), text);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(path + " was written, but its folder could not be synced"), std::string::npos)
            << lines[0];
    }
    PrivateFile::setSyncCallForTesting(nullptr);
    engine::setLogSink(nullptr);
}

// What a store leaves when it is cut short (the temporary it writes before the file is in place)
// is swept at the next start; a copy the user kept beside the file is not.
TEST(PrivateFile, WhatAStoreCutShortLeavesIsSweptAndTheUsersCopiesAreNot)
{
    const std::string dir = privateDir();
    const std::string path = dir + "/score-outbox";
    // The store's own temporary, seen while its bytes are synced, as a crash would leave it.
    static std::string s_temporary;
    s_temporary.clear();
    PrivateFile::setSyncCallForTesting([](int fd) {
        struct stat info{};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        {
            char name[4096];
            const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name, sizeof name);
            s_temporary.assign(name, n > 0 ? static_cast<size_t>(n) : 0);
        }
        return ::fsync(fd);
    });
    ASSERT_TRUE(PrivateFile::store(path, "x\n", true));
    PrivateFile::setSyncCallForTesting(nullptr);
    ASSERT_FALSE(s_temporary.empty());
    const std::vector<std::string> kept = {"score-outbox", "score-outbox.backup", "score-outbox.Ab3xY9",
                                           "score-outbox.bak"};
    const timespec longAgo[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
    for (const std::string& name : kept) {
        std::ofstream(dir + "/" + name) << "mine";
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir + "/" + name).c_str(), longAgo, 0), 0);
    }
    std::ofstream(s_temporary) << "half";
    ASSERT_EQ(::utimensat(AT_FDCWD, s_temporary.c_str(), longAgo, 0), 0);

    engine::removeStaleTemporaries(path);
    EXPECT_NE(::access(s_temporary.c_str(), F_OK), 0) << s_temporary;
    for (const std::string& name : kept)
        EXPECT_EQ(::access((dir + "/" + name).c_str(), F_OK), 0) << name;
    EXPECT_EQ(entriesIn(dir), kept.size());
}

} // namespace
