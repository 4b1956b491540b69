#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Sample image files for the image tests, made in memory by the libraries' own encoders or
// assembled byte by byte for the texture containers.
namespace image_samples {

using Bytes = std::vector<uint8_t>;

// Deterministic RGBA test pixels: colour varies with position, alpha with x.
Bytes gradientRGBA(int width, int height);

struct PngOptions
{
    int colorType = 6; // PNG_COLOR_TYPE_RGB_ALPHA
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<uint8_t> paletteRGB; // 3 bytes per entry, for colour type 3
    std::vector<uint8_t> transparency; // tRNS contents, raw
};
// `rows` holds the samples exactly as PNG stores them (packed, 16-bit big-endian).
Bytes encodePng(int width, int height, const Bytes& rows, const PngOptions& options = {});

// components 1 (grey) or 3 (RGB); progressive files are written as a series of scans.
Bytes encodeJpeg(int width, int height, int components, const Bytes& pixels, int quality = 95,
                 bool progressive = false, bool arithmetic = false);
// A JPEG of `scans` scans that carry no data, each of which the decoder still walks over the
// whole picture: progressive first passes of the AC coefficients, or (not progressive) one
// interleaved baseline scan of every component. Decodes to mid grey.
Bytes makeBareScanJpeg(int width, int height, int components, int scans, bool progressive = true);
// A grey progressive JPEG, arithmetic-coded, of `scans` scans that carry no data: the first of
// the DC coefficients, one first pass of the AC coefficients, and after it refinements of them.
// Each scan is ten bytes, and the decoder decodes every block of the picture in each.
Bytes makeArithmeticScanJpeg(int width, int height, int scans);
// `png` with `chunks` compressed text chunks (zTXt, or iTXt when `international`) before its
// image data, each inflating to `inflatedBytes` bytes.
Bytes withTextChunks(const Bytes& png, int chunks, size_t inflatedBytes, bool international);
// Four-channel ink as Adobe's tools write it: stored inverted, with their marker; as YCCK or
// as plain CMYK.
Bytes encodeAdobeInkJpeg(int width, int height, const Bytes& invertedCmyk, bool ycck);

// RGBA with unassociated alpha, written through a scratch file in `dir`.
Bytes encodeTiffRGBA(const std::string& dir, int width, int height, const Bytes& rgba);

Bytes encodeWebpLossless(int width, int height, const Bytes& rgba);

Bytes gzip(const Bytes& in);
Bytes zlibCompress(const Bytes& in);

// The compressed-texture container around a zlib stream of `payload`.
Bytes makeTXZ(const Bytes& payload, uint16_t version = 0, uint16_t compression = 0,
              int64_t declaredLength = -1);
// The same, enciphered with the current process-wide key (the body is XOR-ed, so the engine's
// own routine serves to encipher).
Bytes encipherTXZ(Bytes container);

// Legacy PVR: header then `body`; dataLength -1 means body.size().
Bytes makePvrV2(uint32_t width, uint32_t height, uint32_t formatCode, uint32_t bitsPerPixel, const Bytes& body,
                int64_t dataLength = -1, uint32_t mipmapCount = 0);
// Version 3: header, `metadataLength` bytes of metadata, body. Channel letters and bits go in
// file order (for PVRTC pass the number as `letters[0]` and zero bits).
Bytes makePvrV3(uint32_t width, uint32_t height, const char letters[4], const uint8_t bits[4], const Bytes& body,
                uint32_t mipmapCount = 1, uint32_t flags = 0, uint32_t metadataLength = 0,
                int64_t declaredMetadataLength = -1);
Bytes makePkm(uint16_t encodedWidth, uint16_t encodedHeight, uint16_t width, uint16_t height, const Bytes& blocks,
              uint16_t format = 0);
Bytes makeDds(uint32_t width, uint32_t height, uint32_t mipmapCount, const char fourCC[4], const Bytes& blocks);
// KTX with the given levels, each preceded by its 4-byte size.
Bytes makeKtx(uint32_t width, uint32_t height, uint32_t internalFormat, const std::vector<Bytes>& levels,
              uint32_t keyValueLength = 0, int64_t declaredMipmapCount = -1);
// TGA with optional identification field.
Bytes makeTga(uint8_t type, uint16_t width, uint16_t height, uint8_t depth, uint8_t descriptor, const Bytes& pixels,
              const std::string& id = "");

// An exact-size heap copy of the first `length` bytes, so the sanitizer sees any read past them.
struct ExactBuffer
{
    ExactBuffer(const Bytes& bytes, size_t length);
    ~ExactBuffer();
    ExactBuffer(const ExactBuffer&) = delete;
    ExactBuffer& operator=(const ExactBuffer&) = delete;
    uint8_t* data;
    size_t size;
};

void putLE16(Bytes& b, size_t at, uint16_t v);
void putLE32(Bytes& b, size_t at, uint32_t v);
void putBE16(Bytes& b, size_t at, uint16_t v);
void putBE32(Bytes& b, size_t at, uint32_t v);

} // namespace image_samples

namespace image_samples {

// One small valid file of each kind the image path reads.
struct NamedSample
{
    std::string name;
    Bytes bytes;
    // Every cut below this length must fail (past it, only trailing chunks or markers are lost).
    size_t mustFailBelow;
};

// `scratchDir` is needed for the TIFF writer. Containers use key `kSampleKey` when enciphered.
std::vector<NamedSample> allSamples(const std::string& scratchDir);
extern const uint32_t kSampleKey[4];

} // namespace image_samples
