#pragma once

#include <cstdint>
#include <memory>

namespace engine {

enum
{
    TGA_OK = 0,
    TGA_ERROR_FILE_OPEN = 1,
    TGA_ERROR_READING_FILE = 2,
    TGA_ERROR_INDEXED_COLOR = 3,
    TGA_ERROR_MEMORY = 4,
    TGA_ERROR_COMPRESSED_FILE = 5,
};

// A decoded TGA: pixels top row first, 24/32-bit as R, G, B(, A), 16-bit converted to the
// upload's 5-5-5-1 layout, 8-bit grey as is.
struct ImageTGA
{
    ImageTGA() = default;
    ~ImageTGA();
    ImageTGA(const ImageTGA&) = delete;
    ImageTGA& operator=(const ImageTGA&) = delete;

    // Hands the pixels to a new owner (who frees them with free()).
    unsigned char* releasePixels();

    int status = TGA_OK;
    unsigned char type = 0;
    unsigned char pixelDepth = 0;
    int16_t width = 0;
    int16_t height = 0;
    unsigned char* imageData = nullptr; // malloc'ed
    // Set while the rows are still bottom-up, as stored with a bottom-left origin.
    bool flipped = false;

    // Header fields needed past the header itself.
    int dataOffset = 0;     // where the pixels start: after the header, id field and colour map
    int alphaBits = 0;      // attribute bits per pixel from the descriptor
};

// The largest side accepted for a TGA.
constexpr int kTGAMaxSide = 16384;

// Reads and checks the 18-byte header; false (with status set) when the image cannot be read.
bool tgaLoadHeader(const unsigned char* buffer, long bufSize, ImageTGA* info);
// Reads raw pixels (types 2 and 3) into info->imageData.
bool tgaLoadImageData(const unsigned char* buffer, long bufSize, ImageTGA* info);
// Reads run-length pixels (type 10); stops quietly where the input ends.
bool tgaLoadRLEImageData(const unsigned char* buffer, long bufSize, ImageTGA* info);
// Reverses the row order and clears the flipped flag.
void tgaFlipImage(ImageTGA* info);

// Decodes a whole TGA file held in memory; null only for null input.
std::unique_ptr<ImageTGA> tgaLoadBuffer(const unsigned char* buffer, long size);

} // namespace engine
