/*
 * Decodes each generated sample three ways: whole, cut to every shorter length, and with each byte
 * flipped by four masks. A decode must either fail and leave no data, or produce an image whose
 * dimensions, buffer length and mipmap spans agree. SampleTest's SetUp installs the sample key and
 * picks one named sample from allSamples, so each parameterised case sees a single file.
 * expectConsistent is the shared check applied to every success. Two further tests write fuzz
 * seeds when an environment variable names a directory, and check that the committed seed files
 * decode.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ImageSamples.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/ZipUtils.h"
#include "tests/support/TestEnvironment.h"

using engine::Image;
using image_samples::Bytes;
using image_samples::NamedSample;
namespace samples = image_samples;

namespace {

// What a successful decode promises: pixels that cover the picture, levels inside the data.
void expectConsistent(const Image& image, const std::string& what)
{
    ASSERT_NE(image.getData(), nullptr) << what;
    ASSERT_GT(image.getWidth(), 0) << what;
    ASSERT_GT(image.getHeight(), 0) << what;
    ASSERT_LE(image.getWidth(), Image::kMaxSide) << what;
    ASSERT_LE(image.getHeight(), Image::kMaxSide) << what;
    const engine::PixelFormatInfo* info = engine::findPixelFormatInfo(image.getRenderFormat());
    ASSERT_NE(info, nullptr) << what;
    // Without mipmaps the data must be exactly one packed level: an 8×8 image at 32 bits per pixel
    // gives 8*8*32/8 = 256 bytes.
    if (image.getNumberOfMipmaps() == 0) {
        EXPECT_EQ(image.getDataLen(), ssize_t(image.getWidth()) * image.getHeight() * info->bpp / 8) << what;
    } else {
        // With mipmaps, each level's span must lie inside the data block; the level sizes are not
        // summed against the total.
        for (int i = 0; i < image.getNumberOfMipmaps(); ++i) {
            const engine::MipmapInfo& m = image.getMipmaps()[i];
            EXPECT_GE(m.address, image.getData()) << what;
            EXPECT_LE(m.address + m.len, image.getData() + image.getDataLen()) << what;
        }
    }
    // Touch every byte so the sanitizer checks the whole block.
    unsigned sum = 0;
    for (ssize_t i = 0; i < image.getDataLen(); ++i)
        sum += image.getData()[i];
    (void)sum;
}

// The parameter is a sample name; every case rebuilds all samples in a fresh temporary directory
// and keeps the one with that name.
class SampleTest : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        // The enciphered .txzp sample decodes only with this key installed in ZipUtils.
        engine::ZipUtils::setPvrEncryptionKey(samples::kSampleKey[0], samples::kSampleKey[1], samples::kSampleKey[2],
                                              samples::kSampleKey[3]);
        const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("samples");
        // Samples are matched by name; a name with no match leaves bytes empty, and the assertion
        // below fails the case.
        for (NamedSample& s : samples::allSamples(dir)) {
            if (s.name == GetParam())
                sample = std::move(s);
        }
        ASSERT_FALSE(sample.bytes.empty());
    }

    // Copies exactly length bytes into a heap block of that size, so any read past the given
    // length leaves the allocation rather than landing on the rest of the sample.
    static bool decode(Image& image, const Bytes& bytes, size_t length)
    {
        samples::ExactBuffer buf(bytes, length);
        return image.initWithImageData(buf.data, ssize_t(buf.size));
    }

    NamedSample sample;
};

std::vector<std::string> sampleNames()
{
    // Names only: the files themselves are made per test, in its own process.
    return {"rgba.png",        "interlaced.png",  "palette.png",   "rgb.jpg",   "grey.jpg",   "rgba.tif",
            "lossless.webp",   "rgba.png.gz",     "rgba.png.txz",  "rgba.png.txzp", "rgba8888-v2.pvr",
            "rgba8888-v3.pvr", "etc1.pkm",        "dxt1.dds",      "dxt5.dds",  "atc.ktx",    "raw.tga",
            "rle.tga"};
}

// gtest allows only letters, digits and underscores in parameter names, so rgba.png.gz becomes
// rgba_png_gz.
std::string testName(const ::testing::TestParamInfo<std::string>& info)
{
    std::string n = info.param;
    for (char& c : n) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return n;
}

} // namespace

TEST_P(SampleTest, WholeFileDecodes)
{
    Image image;
    ASSERT_TRUE(decode(image, sample.bytes, sample.bytes.size()));
    expectConsistent(image, sample.name);
}

// Lengths run from 0 to size-1. Below mustFailBelow the decoder must refuse and leave no data; at
// or above it a success is allowed but must still be consistent, since some formats decode from
// partial files.
TEST_P(SampleTest, EveryTruncationFailsCleanly)
{
    for (size_t length = 0; length < sample.bytes.size(); ++length) {
        Image image;
        const bool ok = decode(image, sample.bytes, length);
        if (length < sample.mustFailBelow) {
            EXPECT_FALSE(ok) << sample.name << " cut to " << length;
            EXPECT_EQ(image.getData(), nullptr) << sample.name << " cut to " << length;
        } else if (ok) {
            expectConsistent(image, sample.name + " cut to " + std::to_string(length));
        }
    }
}

TEST_P(SampleTest, CorruptedBytesNeverBreakTheDecoder)
{
    // Each byte is XORed with each mask in turn, one change per decode: all bits, the lowest bit,
    // the highest bit, the low seven bits.
    const uint8_t flips[] = {0xFF, 0x01, 0x80, 0x7F};
    for (size_t at = 0; at < sample.bytes.size(); ++at) {
        for (uint8_t flip : flips) {
            Bytes corrupt = sample.bytes;
            corrupt[at] ^= flip;
            Image image;
            if (decode(image, corrupt, corrupt.size()))
                expectConsistent(image, sample.name + " byte " + std::to_string(at));
            else
                EXPECT_EQ(image.getData(), nullptr);
        }
    }
}

// One instance per name in sampleNames, so each of the three tests above runs 18 times.
INSTANTIATE_TEST_SUITE_P(Formats, SampleTest, ::testing::ValuesIn(sampleNames()), testName);

// The fuzz targets start from these files; set ENGINE_FUZZ_SEED_DIR to write them out.
TEST(FuzzSeeds, WrittenWhenAsked)
{
    const char* dir = std::getenv("ENGINE_FUZZ_SEED_DIR");
    // Without the variable the test is skipped rather than failed.
    if (!dir)
        GTEST_SKIP() << "ENGINE_FUZZ_SEED_DIR not set";
    engine::ZipUtils::setPvrEncryptionKey(samples::kSampleKey[0], samples::kSampleKey[1], samples::kSampleKey[2],
                                          samples::kSampleKey[3]);
    const std::string scratch = engine_test::TestEnvironment::instance().makeTempDir("seeds");
    // Every sample is written under image/; the gzip- and TXZ-wrapped ones are also written under
    // container/.
    const std::filesystem::path imageDir = std::filesystem::path(dir) / "image";
    const std::filesystem::path containerDir = std::filesystem::path(dir) / "container";
    std::filesystem::create_directories(imageDir);
    std::filesystem::create_directories(containerDir);
    // Returns whether the stream is still good after the write, so a failed open or a short write
    // fails the assertion.
    auto write = [](const std::filesystem::path& path, const Bytes& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return out.good();
    };
    // Small cousins of hostile files, each still a picture: many bare progressive scans, and
    // compressed text chunks, from which the fuzzer grows the costly ones.
    const Bytes png = samples::encodePng(4, 4, samples::gradientRGBA(4, 4));
    ASSERT_TRUE(write(imageDir / "bare-scans.jpg", samples::makeBareScanJpeg(16, 16, 3, 48)));
    ASSERT_TRUE(write(imageDir / "text-chunks.png", samples::withTextChunks(png, 3, 4096, false)));
    ASSERT_TRUE(write(imageDir / "international-text-chunks.png", samples::withTextChunks(png, 3, 4096, true)));
    for (const NamedSample& s : samples::allSamples(scratch)) {
        ASSERT_TRUE(write(imageDir / s.name, s.bytes)) << s.name;
        // Searching for .txz also matches .txzp.
        const bool wrapped = s.name.find(".txz") != std::string::npos || s.name.find(".gz") != std::string::npos;
        if (wrapped) {
            ASSERT_TRUE(write(containerDir / s.name, s.bytes)) << s.name;
        }
    }
}

// The committed seed files are real images, so the fuzzer starts inside every decoder.
TEST(FuzzSeeds, CommittedImageSeedsDecode)
{
    engine::ZipUtils::setPvrEncryptionKey(samples::kSampleKey[0], samples::kSampleKey[1], samples::kSampleKey[2],
                                          samples::kSampleKey[3]);
    const auto seeds = std::filesystem::path(ENGINE_SOURCE_DIR) / "fuzz/seeds/image";
    ASSERT_TRUE(std::filesystem::is_directory(seeds)) << seeds;
    int count = 0;
    // Each entry is read whole and decoded through the same exact-size buffer as the sample tests.
    for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Image image;
        samples::ExactBuffer buf(bytes, bytes.size());
        EXPECT_TRUE(image.initWithImageData(buf.data, ssize_t(buf.size))) << entry.path();
        ++count;
    }
    // 18 is the number of samples in sampleNames.
    EXPECT_GE(count, 18);
}
