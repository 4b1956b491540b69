#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "engine/base/RegularFile.h"
#include "tests/support/TestEnvironment.h"

namespace {

// What is under the name: made by `make` in a folder of the test's own, which returns the path
// (and may keep a descriptor open in *held, closed after the case).
struct TypeCase
{
    const char* name;
    std::function<std::string(const std::string& dir, int* held)> make;
    engine::RegularFileRead expected;
};

void PrintTo(const TypeCase& c, std::ostream* os)
{
    *os << c.name;
}

class RegularFileType : public ::testing::TestWithParam<TypeCase>
{
protected:
    void SetUp() override
    {
        dir = engine_test::TestEnvironment::instance().makeTempDir("regular");
        path = GetParam().make(dir, &held);
    }
    void TearDown() override
    {
        if (held >= 0)
            ::close(held);
    }
    std::string dir, path;
    int held = -1;
};

// Anything but a regular file is refused before a byte is read: a device that never ends, or a
// pipe with a writer that has bytes waiting, would otherwise be read as a file's contents.
TEST_P(RegularFileType, OnlyARegularFileIsOpenedOrRead)
{
    const TypeCase& c = GetParam();
    size_t size = 12345;
    engine::RegularFileRead why = engine::RegularFileRead::Failed;
    const int fd = engine::openRegularFile(path, &size, &why);
    EXPECT_EQ(why, c.expected);
    EXPECT_EQ(fd >= 0, c.expected == engine::RegularFileRead::Ok);
    if (fd >= 0) {
        EXPECT_EQ(size, 5u);
        ::close(fd);
    }
    std::string text = "left from before";
    EXPECT_EQ(engine::readRegularFile(path, 1 << 20, &text), c.expected);
    EXPECT_EQ(text, c.expected == engine::RegularFileRead::Ok ? "bytes" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, RegularFileType,
    ::testing::Values(
        TypeCase{"ARegularFile",
                 [](const std::string& dir, int*) {
                     std::ofstream(dir + "/file") << "bytes";
                     return dir + "/file";
                 },
                 engine::RegularFileRead::Ok},
        TypeCase{"TheEndlessZeroDevice", [](const std::string&, int*) { return std::string("/dev/zero"); },
                 engine::RegularFileRead::NotRegular},
        TypeCase{"APipeWithAWriter",
                 [](const std::string& dir, int* held) {
                     const std::string fifo = dir + "/pipe";
                     EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
                     // Held open for writing (and reading, so the open does not wait), bytes in it.
                     *held = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
                     EXPECT_GE(*held, 0);
                     EXPECT_EQ(::write(*held, "bytes", 5), 5);
                     return fifo;
                 },
                 engine::RegularFileRead::NotRegular},
        TypeCase{"ADirectory", [](const std::string& dir, int*) { return dir; }, engine::RegularFileRead::NotRegular},
        TypeCase{"Nothing", [](const std::string& dir, int*) { return dir + "/none"; },
                 engine::RegularFileRead::Missing}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
