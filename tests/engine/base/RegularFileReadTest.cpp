#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "engine/base/RegularFile.h"
#include "tests/engine/base/FileTestSupport.h"
#include "tests/support/TestEnvironment.h"

using engine::readRegularFile;
using engine::RegularFileRead;

namespace {

struct SizeCase
{
    const char* name;
    const char* target;  // the file read; null for a large ordinary file made here
    bool throughLink;    // read through a symbolic link to it
    size_t atLeast;      // bytes it surely holds
};

void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string largeFile()
{
    const std::string path = engine_test::TestEnvironment::instance().makeTempDir("regular-large") + "/large";
    std::string bytes;
    for (int i = 0; bytes.size() < 100000; ++i)
        bytes += std::to_string(i) + '\n';
    file_test::writeFile(path, bytes);
    return path;
}

class ReadWhateverTheSizeSaysTest : public ::testing::TestWithParam<SizeCase>
{
};

// Generated files say they are empty and hold content; a file may also outgrow the size taken
// before the read. Each is read to its end, within the bound.
TEST_P(ReadWhateverTheSizeSaysTest, ReadsToTheEnd)
{
    const SizeCase& c = GetParam();
    const std::string target = c.target ? std::string(c.target) : largeFile();
    std::string path = target;
    if (c.throughLink) {
        path = engine_test::TestEnvironment::instance().makeTempDir("regular") + "/link";
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    }
    std::string text;
    ASSERT_EQ(readRegularFile(path, 1 << 20, &text), RegularFileRead::Ok);
    EXPECT_GE(text.size(), c.atLeast);
    const std::string expected = file_test::readFile(target);
    if (target != "/proc/self/maps") { // the maps change as the test allocates
        EXPECT_EQ(text, expected);
    } else {
        EXPECT_EQ(text.back(), '\n');
        EXPECT_NE(text.find("[stack]"), std::string::npos);
    }

    // The bound still holds for what the size did not tell.
    EXPECT_EQ(readRegularFile(path, c.atLeast - 1, &text), RegularFileRead::TooLarge);
    EXPECT_TRUE(text.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadWhateverTheSizeSaysTest,
    ::testing::Values(SizeCase{"ProcFile", "/proc/self/cmdline", false, 2},
                      SizeCase{"LinkToAProcFile", "/proc/self/cmdline", true, 2},
                      // Larger than any first read.
                      SizeCase{"LongProcFile", "/proc/self/maps", false, 8192},
                      SizeCase{"LinkToALongProcFile", "/proc/self/maps", true, 8192},
                      SizeCase{"OrdinaryFile", nullptr, false, 100000}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
