/*
 * Decodes an uncompressed or run-length TGA held in memory into a calloc'ed pixel block owned by
 * ImageTGA. tgaLoadBuffer runs the steps in order. tgaLoadHeader fills type, depth, size, alpha
 * bits, orientation and pixel offset. The type and depth are then checked, and the block is zeroed
 * and filled by the raw or run-length reader, both of which turn 24/32-bit pixels from BGR(A) to
 * RGB(A). 16-bit pixels are repacked next, and bottom-up images are flipped last, after status is
 * already TGA_OK; each failure leaves a status code on the returned image and stops the chain.
 */
#include "engine/renderer/TGALoader.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/renderer/ByteOrder.h"

namespace engine {

namespace {

constexpr int kHeaderSize = 18;

size_t pixelBytes(const ImageTGA* info)
{
    // Bytes in the pixel block, counted in whole bytes per pixel and computed in size_t: 640 × 480
    // at depth 24 gives 921600.
    return size_t(info->width) * size_t(info->height) * size_t(info->pixelDepth / 8);
}

// Stored pixels are B, G, R(, A).
void swapRedBlue(unsigned char* pixel) { std::swap(pixel[0], pixel[2]); }

// File order is a little-endian A1 R5 G5 B5 word; the upload wants R5 G5 B5 A1. With no
// attribute bits declared the top bit carries nothing, so the pixel is opaque.
void convert16BitPixels(ImageTGA* info)
{
    const size_t count = size_t(info->width) * size_t(info->height);
    const bool hasAlpha = info->alphaBits > 0;
    unsigned char* p = info->imageData;
    for (size_t i = 0; i < count; ++i, p += 2) {
        const uint16_t v = readLE16(p);
        const uint16_t alpha = hasAlpha ? uint16_t(v >> 15) : uint16_t(1);
        // Example with attribute bits: 0xFC00 (top bit set, red at full) becomes (0x7C00 << 1) | 1
        // = 0xF801, red in the top five bits and alpha in bit 0.
        const uint16_t out = uint16_t(((v & 0x7FFF) << 1) | alpha);
        p[0] = uint8_t(out);
        p[1] = uint8_t(out >> 8);
    }
}

} // namespace

// The block comes from calloc in tgaLoadBuffer, so free matches it; after releasePixels the field
// is null and free does nothing.
ImageTGA::~ImageTGA() { std::free(imageData); }

unsigned char* ImageTGA::releasePixels()
{
    unsigned char* p = imageData;
    // Nulling the field keeps the destructor from freeing a block the caller now owns.
    imageData = nullptr;
    return p;
}

bool tgaLoadHeader(const unsigned char* buffer, long bufSize, ImageTGA* info)
{
    if (!buffer || bufSize < kHeaderSize) {
        info->status = TGA_ERROR_MEMORY;
        return false;
    }
    const int idLength = buffer[0];
    const int colourMapType = buffer[1];
    // Header fields are little-endian: colour-map length at byte 5, width at 12, height at 14.
    const int colourMapLength = readLE16(buffer + 5);
    const int colourMapEntryBits = buffer[7];
    const int width = readLE16(buffer + 12);
    const int height = readLE16(buffer + 14);

    info->type = buffer[2];
    info->pixelDepth = buffer[16];
    // The low four descriptor bits count attribute bits; convert16BitPixels uses them to choose
    // between stored and forced alpha.
    info->alphaBits = buffer[17] & 0x0F;
    // Bit 5 clear means the first stored row is the bottom one.
    info->flipped = (buffer[17] & 0x20) == 0;
    // Example: no id, colour-map type 1 with 256 entries of 24 bits gives 18 + 256 × 3 = 786;
    // 15-bit entries round up to 2 bytes each, giving 530.
    info->dataOffset =
        kHeaderSize + idLength + (colourMapType == 1 ? colourMapLength * ((colourMapEntryBits + 7) / 8) : 0);

    // The range check lets the sides fit the int16_t fields below and refuses zero sides.
    if (width <= 0 || height <= 0 || width > kTGAMaxSide || height > kTGAMaxSide) {
        info->status = TGA_ERROR_READING_FILE;
        return false;
    }
    info->width = int16_t(width);
    info->height = int16_t(height);
    return true;
}

bool tgaLoadImageData(const unsigned char* buffer, long bufSize, ImageTGA* info)
{
    const size_t total = pixelBytes(info);
    // The subtraction runs only once bufSize >= dataOffset is known, so the size_t cast cannot
    // wrap.
    if (bufSize < info->dataOffset || size_t(bufSize - info->dataOffset) < total)
        return false;
    std::memcpy(info->imageData, buffer + info->dataOffset, total);

    // Only 24- and 32-bit pixels are swapped; 8-bit grey stays as is and 16-bit words are left for
    // convert16BitPixels.
    const int bpp = info->pixelDepth / 8;
    if (bpp >= 3) {
        for (size_t i = 0; i < total; i += size_t(bpp))
            swapRedBlue(info->imageData + i);
    }
    return true;
}

bool tgaLoadRLEImageData(const unsigned char* buffer, long bufSize, ImageTGA* info)
{
    const int bpp = info->pixelDepth / 8;
    const size_t pixels = size_t(info->width) * size_t(info->height);
    // pos walks the input, pending counts pixels still owed by the current packet after the one
    // just emitted, and pixel holds the last value read, reused by repeat packets.
    long pos = info->dataOffset;
    unsigned char pixel[4] = {0, 0, 0, 0};
    int pending = 0;
    bool repeat = false;
    unsigned char* out = info->imageData;

    auto readPixel = [&]() {
        // A pixel that would cross bufSize is refused, so a truncated stream ends the decode
        // instead of reading past the input.
        if (pos > bufSize - bpp)
            return false;
        std::memcpy(pixel, buffer + pos, size_t(bpp));
        pos += bpp;
        if (bpp >= 3)
            swapRedBlue(pixel);
        return true;
    };

    for (size_t i = 0; i < pixels; ++i) {
        if (pending == 0) {
            if (pos >= bufSize)
                break;
            const unsigned char packet = buffer[pos++];
            // The low seven bits are the packet length minus one: 0x83 is a repeat packet of four
            // pixels, the first emitted here and three more counted down in pending.
            pending = packet & 0x7F;
            repeat = (packet & 0x80) != 0;
            if (!readPixel())
                break;
        } else {
            --pending;
            if (!repeat && !readPixel())
                break;
        }
        std::memcpy(out, pixel, size_t(bpp));
        out += bpp;
    }
    // Early ends still report success; pixels never reached stay zero from calloc.
    return true;
}

void tgaFlipImage(ImageTGA* info)
{
    // Rows are swapped pairwise through one temporary row, and for an odd height the middle row
    // stays put; asking for at least one byte keeps a zero-width image from failing on malloc(0).
    const size_t rowSize = size_t(info->width) * size_t(info->pixelDepth / 8);
    auto* row = static_cast<unsigned char*>(std::malloc(rowSize ? rowSize : 1));
    if (!row) {
        info->status = TGA_ERROR_MEMORY;
        return;
    }
    for (int y = 0; y < info->height / 2; ++y) {
        unsigned char* top = info->imageData + size_t(y) * rowSize;
        unsigned char* bottom = info->imageData + size_t(info->height - 1 - y) * rowSize;
        std::memcpy(row, top, rowSize);
        std::memcpy(top, bottom, rowSize);
        std::memcpy(bottom, row, rowSize);
    }
    std::free(row);
    info->flipped = false;
}

std::unique_ptr<ImageTGA> tgaLoadBuffer(const unsigned char* buffer, long size)
{
    if (!buffer)
        return nullptr;
    auto info = std::make_unique<ImageTGA>();
    if (!tgaLoadHeader(buffer, size, info.get()))
        return info;

    if (info->type == 1) {
        info->status = TGA_ERROR_INDEXED_COLOR;
        return info;
    }
    // Only raw true-colour (2), raw grey (3) and run-length true-colour (10) go on; other types
    // are reported with the compressed code.
    if (info->type != 2 && info->type != 3 && info->type != 10) {
        info->status = TGA_ERROR_COMPRESSED_FILE;
        return info;
    }
    if (info->pixelDepth != 8 && info->pixelDepth != 16 && info->pixelDepth != 24 && info->pixelDepth != 32) {
        info->status = TGA_ERROR_COMPRESSED_FILE;
        return info;
    }
    // Raw pixels must all be present; check before allocating so a short header cannot ask for
    // a large buffer.
    const bool raw = info->type != 10;
    if (raw && (size < info->dataOffset || size_t(size - info->dataOffset) < pixelBytes(info.get()))) {
        info->status = TGA_ERROR_READING_FILE;
        return info;
    }

    // Zeroed, so pixels a short run-length stream never reaches are defined (transparent black).
    info->imageData = static_cast<unsigned char*>(std::calloc(pixelBytes(info.get()), 1));
    if (!info->imageData) {
        info->status = TGA_ERROR_MEMORY;
        return info;
    }
    const bool ok = raw ? tgaLoadImageData(buffer, size, info.get()) : tgaLoadRLEImageData(buffer, size, info.get());
    if (!ok) {
        info->status = TGA_ERROR_READING_FILE;
        return info;
    }
    if (info->pixelDepth == 16)
        convert16BitPixels(info.get());

    info->status = TGA_OK;
    // Flipping moves whole rows, so it works the same on repacked 16-bit pixels as on byte-ordered
    // ones.
    if (info->flipped)
        tgaFlipImage(info.get());
    return info;
}

} // namespace engine
