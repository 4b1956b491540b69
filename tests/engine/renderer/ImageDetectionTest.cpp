/*
 * Checks Image::detectFormat and Image::initWithImageData against small stubs whose lengths sit
 * just below and just at the point where each format is recognised. Each DetectionCase runs
 * through both parameterised tests, so every stub must be classified as expected and must also
 * fail to decode, leaving no data behind. Separate tests cover null, empty and negative lengths,
 * and require that a failed decode clears everything an earlier successful decode left in the same
 * Image.
 */
#include <gtest/gtest.h>

#include "ImageSamples.h"
#include "engine/renderer/Image.h"

using engine::Image;
using image_samples::Bytes;
using image_samples::ExactBuffer;

namespace {

struct DetectionCase
{
    // Used as the test name suffix by the INSTANTIATE_TEST_SUITE_P generator, so it must be unique
    // and hold only letters, digits or underscores.
    const char* name;
    Bytes bytes;
    Image::Format expected;
};

// Googletest uses this overload to print a parameter, so failure messages show the case name
// instead of a raw byte dump.
void PrintTo(const DetectionCase& c, std::ostream* os) { *os << c.name; }

// Returns a zero-filled buffer of total bytes that starts with prefix; total must be at least the
// prefix length. For example, the PNG signature with total 9 gives the eight signature bytes plus
// one zero.
Bytes withPrefix(std::initializer_list<uint8_t> prefix, size_t total)
{
    Bytes b(total, 0);
    std::copy(prefix.begin(), prefix.end(), b.begin());
    return b;
}

Bytes pvrTagAt44(size_t total)
{
    Bytes b(total, 0);
    // The tag fills bytes 44 to 47, so a buffer under 48 bytes stays all zero instead of being
    // written past its end. A 51-byte buffer still gets the tag, which lets the length rule be
    // tested on its own.
    if (total >= 48)
        std::copy_n("PVR!", 4, b.begin() + 44);
    return b;
}

std::vector<DetectionCase> detectionCases()
{
    const std::initializer_list<uint8_t> png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes pkm = image_samples::makePkm(8, 8, 5, 8, {});
    Bytes pkmBad = image_samples::makePkm(8, 8, 4, 8, {});
    // Each pair shows the length the detector needs. A PNG needs more than its 8 signature bytes,
    // JPEG and TIFF need 5 bytes, WebP needs 13, and both PVR layouts need 52 in all. DDS and KTX
    // are recognised at exactly 3 and 4 bytes.
    return {
        {"PngSignatureAloneIsNotPng", withPrefix(png, 8), Image::Format::UNKNOWN},
        {"PngSignaturePlusOneByte", withPrefix(png, 9), Image::Format::PNG},
        {"JpegMarkerPlusTwoBytes", withPrefix({0xFF, 0xD8}, 4), Image::Format::UNKNOWN},
        {"JpegMarkerPlusThreeBytes", withPrefix({0xFF, 0xD8}, 5), Image::Format::JPG},
        {"TiffLittleEndianFourBytes", withPrefix({0x49, 0x49, 0x2A, 0x00}, 4), Image::Format::UNKNOWN},
        {"TiffLittleEndian", withPrefix({0x49, 0x49, 0x2A, 0x00}, 5), Image::Format::TIFF},
        {"TiffBigEndian", withPrefix({0x4D, 0x4D, 0x00, 0x2A}, 5), Image::Format::TIFF},
        {"WebpTwelveBytes", withPrefix({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, 12),
         Image::Format::UNKNOWN},
        {"Webp", withPrefix({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, 13), Image::Format::WEBP},
        {"LegacyPvr", pvrTagAt44(52), Image::Format::PVR},
        {"LegacyPvrTooShort", pvrTagAt44(51), Image::Format::UNKNOWN},
        {"Pvr3", withPrefix({0x50, 0x56, 0x52, 0x03}, 52), Image::Format::PVR},
        {"Pvr3TooShort", withPrefix({0x50, 0x56, 0x52, 0x03}, 51), Image::Format::UNKNOWN},
        {"Pkm", pkm, Image::Format::ETC},
        {"PkmPaddedByFour", pkmBad, Image::Format::UNKNOWN},
        {"Dds", withPrefix({'D', 'D', 'S'}, 3), Image::Format::S3TC},
        {"DdsTwoBytes", withPrefix({'D', 'D'}, 2), Image::Format::UNKNOWN},
        {"KtxFourBytes", withPrefix({'?', 'K', 'T', 'X'}, 4), Image::Format::ATITC},
        {"KtxThreeBytes", withPrefix({'?', 'K', 'T'}, 3), Image::Format::UNKNOWN},
        {"TwoBytes", withPrefix({0x00, 0x01}, 2), Image::Format::UNKNOWN},
    };
}

class DetectionTest : public ::testing::TestWithParam<DetectionCase>
{
};

} // namespace

TEST_P(DetectionTest, DetectsByLeadingBytesAtLengthBoundaries)
{
    const DetectionCase& c = GetParam();
    // Passing buf.size, not a larger figure, limits detection to the case's own bytes; this is
    // what gives the 8-versus-9-byte PNG pair its meaning.
    ExactBuffer buf(c.bytes, c.bytes.size());
    EXPECT_EQ(Image::detectFormat(buf.data, ssize_t(buf.size)), c.expected);
}

// Whatever the detection said, decoding these stubs fails without reading past their ends.
TEST_P(DetectionTest, DecodingTheStubFailsCleanly)
{
    const DetectionCase& c = GetParam();
    ExactBuffer buf(c.bytes, c.bytes.size());
    Image image;
    EXPECT_FALSE(image.initWithImageData(buf.data, ssize_t(buf.size)));
    EXPECT_EQ(image.getData(), nullptr);
    EXPECT_EQ(image.getDataLen(), 0);
}

INSTANTIATE_TEST_SUITE_P(Boundaries, DetectionTest, ::testing::ValuesIn(detectionCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageDetection, EightBytesOfPngSignatureFallThroughToTga)
{
    const Bytes sig = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    ExactBuffer buf(sig, sig.size());
    Image image;
    // Eight signature bytes are too few to be called PNG, so decoding takes another path and
    // fails, and the recorded file type stays UNKNOWN.
    EXPECT_FALSE(image.initWithImageData(buf.data, 8));
    EXPECT_EQ(image.getFileType(), Image::Format::UNKNOWN);
}

TEST(ImageDetection, NullOrEmptyInputFails)
{
    Image image;
    const uint8_t byte = 0;
    // Refuses null data with a positive length, a zero length and a negative length.
    EXPECT_FALSE(image.initWithImageData(nullptr, 10));
    EXPECT_FALSE(image.initWithImageData(&byte, 0));
    EXPECT_FALSE(image.initWithImageData(&byte, -1));
    EXPECT_EQ(Image::detectFormat(nullptr, 10), Image::Format::UNKNOWN);
}

TEST(ImageDetection, AFailedDecodeLeavesNothingOfTheImageBefore)
{
    // The same object decodes a picture, then data that is no picture at all: nothing of the
    // first may survive to be drawn or measured.
    Image image;
    const Bytes rgba(2 * 2 * 4, 0x80);
    const Bytes png = image_samples::encodePng(2, 2, rgba);
    ASSERT_TRUE(image.initWithImageData(png.data(), static_cast<ssize_t>(png.size())));
    ASSERT_EQ(image.getWidth(), 2);
    ASSERT_TRUE(image.hasAlpha());

    const Bytes broken = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13};
    // Two failures in a row: one starts like the PNG but stops after 12 bytes, and the other is
    // eight bytes that no detector accepts. After each one, every getter must read as it would for
    // a fresh Image.
    for (const Bytes& bad : {broken, Bytes{1, 2, 3, 4, 5, 6, 7, 8}}) {
        EXPECT_FALSE(image.initWithImageData(bad.data(), static_cast<ssize_t>(bad.size())));
        EXPECT_EQ(image.getData(), nullptr);
        EXPECT_EQ(image.getDataLen(), 0);
        EXPECT_EQ(image.getWidth(), 0);
        EXPECT_EQ(image.getHeight(), 0);
        EXPECT_EQ(image.getRenderFormat(), engine::PixelFormat::NONE);
        EXPECT_FALSE(image.hasAlpha());
        EXPECT_FALSE(image.hasPremultipliedAlpha());
        EXPECT_EQ(image.getNumberOfMipmaps(), 0);
    }
}
