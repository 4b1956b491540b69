#include <gtest/gtest.h>

#include <string>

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
