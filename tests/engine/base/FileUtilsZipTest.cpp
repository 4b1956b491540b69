// Single entries of zip archives, including archives whose headers lie.
#include <gtest/gtest.h>

#include <minizip/zip.h>

#include <cstdlib>
#include <string>

#include "engine/base/FileUtils.h"
#include "tests/engine/base/FileTestSupport.h"
#include "tests/support/TestEnvironment.h"

using engine::FileUtils;

namespace {

// Each test builds a fresh archive with minizip in a temporary directory, closes it with finish(),
// then reads entries back through the FileUtils singleton.
class ZipEntryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zipPath = engine_test::TestEnvironment::instance().makeTempDir("zip") + "/pack.zip";
        // APPEND_STATUS_CREATE makes a new archive at zipPath.
        zf = zipOpen(zipPath.c_str(), APPEND_STATUS_CREATE);
        ASSERT_NE(zf, nullptr);
    }

    void TearDown() override
    {
        // zf is still open when a test stopped before finish(), so it is closed here.
        if (zf)
            zipClose(zf, nullptr);
        // The singleton is released so that no state carries over to the next test.
        FileUtils::destroyInstance();
    }

    void addEntry(const char* name, const std::string& bytes)
    {
        zip_fileinfo info{};
        ASSERT_EQ(zipOpenNewFileInZip(zf, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_DEFAULT_COMPRESSION),
                  ZIP_OK);
        zipWriteInFileInZip(zf, bytes.data(), static_cast<unsigned>(bytes.size()));
        zipCloseFileInZip(zf);
    }

    // A stored entry whose header claims whatever size and checksum we like.
    void addLyingEntry(const char* name, const std::string& bytes, unsigned long declaredSize, unsigned long crc)
    {
        zip_fileinfo info{};
        // Method 0, level 0 and raw set to 1 write the bytes stored as given, so the raw close can
        // set the size and checksum in the header.
        ASSERT_EQ(zipOpenNewFileInZip2(zf, name, &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1), ZIP_OK);
        zipWriteInFileInZip(zf, bytes.data(), static_cast<unsigned>(bytes.size()));
        // Records declaredSize as the uncompressed size and crc as the checksum, instead of the
        // real values.
        zipCloseFileInZipRaw(zf, declaredSize, crc);
    }

    void finish()
    {
        zipClose(zf, nullptr);
        zf = nullptr;
    }

    // Gives "<null>" when the read fails; otherwise gives the bytes as text and frees the block.
    std::string read(const std::string& entry, ssize_t* size)
    {
        unsigned char* bytes = FileUtils::getInstance()->getFileDataFromZip(zipPath, entry, size);
        if (!bytes)
            return "<null>";
        std::string text(reinterpret_cast<char*>(bytes), static_cast<size_t>(*size));
        std::free(bytes);
        return text;
    }

    std::string zipPath;
    // Set to null by finish(), so TearDown does not close the archive twice.
    zipFile zf = nullptr;
};

} // namespace

TEST_F(ZipEntryTest, ReadsAnEntryByItsExactName)
{
    // A long run of one letter deflates to far fewer bytes than its real size, so the stored and
    // real sizes differ greatly.
    const std::string big(100000, 'z');
    addEntry("Data/Level.txt", "level one");
    addEntry("big.bin", big);
    addEntry("empty", "");
    finish();

    ssize_t size = -1;
    EXPECT_EQ(read("Data/Level.txt", &size), "level one");
    EXPECT_EQ(size, 9);
    EXPECT_EQ(read("big.bin", &size), big);

    // An empty entry gives a non-null block with size 0, which a caller can tell apart from a
    // missing entry.
    unsigned char* empty = FileUtils::getInstance()->getFileDataFromZip(zipPath, "empty", &size);
    EXPECT_NE(empty, nullptr);
    EXPECT_EQ(size, 0);
    std::free(empty);
}

TEST_F(ZipEntryTest, MissingOrWronglyCasedEntriesGiveNull)
{
    addEntry("Data/Level.txt", "level one");
    finish();
    // Entry names must match exactly in case, folder and length; an empty name matches nothing.
    const char* misses[] = {"data/level.txt", "DATA/LEVEL.TXT", "Level.txt", "", "Data/Level.txt2"};
    for (const char* name : misses) {
        ssize_t size = 5;
        EXPECT_EQ(read(name, &size), "<null>") << name;
        EXPECT_EQ(size, 0) << name;
    }
}

TEST_F(ZipEntryTest, BadArchivesGiveNull)
{
    addEntry("a", "x");
    finish();
    ssize_t size = 5;
    // Every failure, from an empty path to a file that is not an archive, also sets size to 0.
    EXPECT_EQ(FileUtils::getInstance()->getFileDataFromZip("", "a", &size), nullptr);
    EXPECT_EQ(size, 0);
    const std::string notZip = zipPath + ".txt";
    file_test::writeFile(notZip, "this is not an archive");
    EXPECT_EQ(FileUtils::getInstance()->getFileDataFromZip(notZip, "a", &size), nullptr);
    EXPECT_EQ(FileUtils::getInstance()->getFileDataFromZip(zipPath + ".missing", "a", &size), nullptr);
    // The archive path is taken as given, not searched for.
    EXPECT_EQ(FileUtils::getInstance()->getFileDataFromZip("pack.zip", "a", &size), nullptr);
}

TEST_F(ZipEntryTest, DeclaredSizeLargerThanTheDataIsRefused)
{
    // The header claims 4096 bytes but only 12 are stored, so the declared size cannot be filled
    // and the read fails.
    addLyingEntry("short", "only twelve!", 4096, 0);
    finish();
    ssize_t size = 5;
    EXPECT_EQ(read("short", &size), "<null>");
    EXPECT_EQ(size, 0);
}

TEST_F(ZipEntryTest, HugeDeclaredSizeIsRefusedBeforeAllocating)
{
    // The header declares 0xF0000000 bytes for a four-byte entry; the read must be refused rather
    // than allocate that much.
    addLyingEntry("huge", "tiny", 0xF0000000ul, 0);
    finish();
    ssize_t size = 5;
    EXPECT_EQ(read("huge", &size), "<null>");
    EXPECT_EQ(size, 0);
}

TEST_F(ZipEntryTest, DamagedContentsFailTheChecksum)
{
    // The size matches the 16 stored bytes, but the checksum is not that of the data, so the read
    // fails the check.
    addLyingEntry("damaged", "sixteen bytes...", 16, 0x12345678ul);
    finish();
    ssize_t size = 5;
    EXPECT_EQ(read("damaged", &size), "<null>");
    EXPECT_EQ(size, 0);
}
