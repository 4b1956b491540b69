#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "engine/base/Ref.h"
#include "engine/renderer/PixelFormat.h"

namespace engine {

// One mipmap level inside an image's data.
struct MipmapInfo
{
    unsigned char* address = nullptr;
    int len = 0;
};

// The smallest power of two at or above x (0 for 0).
unsigned int nextPOT(unsigned int x);

// Pixels decoded from an image file into CPU memory, ready for a texture. Uncompressed rows run
// top to bottom with no padding. Every init* call starts from an empty image and returns false,
// leaving no data, when the bytes cannot be decoded.
class Image : public Ref
{
public:
    enum class Format
    {
        JPG = 0,
        PNG = 1,
        TIFF = 2,
        WEBP = 3,
        PVR = 4,
        ETC = 5,
        S3TC = 6,
        ATITC = 7,
        TGA = 8,
        UNKNOWN = 10,
    };

    static constexpr int kMaxMipmaps = 16;
    // Sides above this are refused before anything is allocated.
    static constexpr int kMaxSide = 16384;
    // Nor is a file that declares more pixels than this decoded (64 MiB as RGBA), however few
    // bytes it takes: a few hundred bytes of JPEG can declare a gigabyte of pixels.
    static constexpr int64_t kMaxPixels = int64_t(4096) * 4096;
    // The longest side a texture can have (the GPU's maximum texture size, told by whoever asked
    // the GPU); a file declaring a longer side is refused before it is decoded, since its pixels
    // could never be drawn. 0, as at start, leaves kMaxSide as the bound. Any thread.
    static void setMaxTextureSide(int side);
    // The side last told, 0 when none was.
    static int getMaxTextureSide();
    // Whether a decoder may go on with a declared size: both sides positive and within the
    // texture side bound, and at most kMaxPixels. Checked on the header, before decoding.
    static bool isDecodableSize(int64_t width, int64_t height);

    Image();
    ~Image() override;

    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Looks the name up through the file utilities, reads it whole and decodes it. Main thread.
    bool initWithImageFile(const std::string& path);
    // The same for a path that is already full; safe on the texture loader thread.
    bool initWithImageFileThreadSafe(const std::string& fullPath);
    // Decodes a whole file held in memory; the caller keeps its bytes.
    bool initWithImageData(const unsigned char* data, ssize_t length);
    // Copies width x height RGBA8888 pixels; length must cover them.
    bool initWithRawData(const unsigned char* data, ssize_t length, int width, int height, int bitsPerComponent,
                         bool premultiplied = false);

    // The format named by the leading bytes.
    static Format detectFormat(const unsigned char* data, ssize_t length);

    // Per-format decoders, on bytes already unwrapped.
    bool initWithPngData(const unsigned char* data, ssize_t length);
    bool initWithJpgData(const unsigned char* data, ssize_t length);
    bool initWithTiffData(const unsigned char* data, ssize_t length);
    bool initWithWebpData(const unsigned char* data, ssize_t length);
    bool initWithPVRData(const unsigned char* data, ssize_t length);
    bool initWithPVRv2Data(const unsigned char* data, ssize_t length);
    bool initWithPVRv3Data(const unsigned char* data, ssize_t length);
    bool initWithETCData(const unsigned char* data, ssize_t length);
    bool initWithS3TCData(const unsigned char* data, ssize_t length);
    bool initWithATITCData(const unsigned char* data, ssize_t length);
    bool initWithTGAData(const unsigned char* data, ssize_t length);

    unsigned char* getData() const { return _data; }
    ssize_t getDataLen() const { return _dataLen; }
    Format getFileType() const { return _fileType; }
    int getWidth() const { return _width; }
    int getHeight() const { return _height; }
    int getNumberOfMipmaps() const { return _numberOfMipmaps; }
    const MipmapInfo* getMipmaps() const { return _mipmaps; }
    PixelFormat getRenderFormat() const { return _renderFormat; }
    bool hasPremultipliedAlpha() const { return _hasPremultipliedAlpha; }
    bool isPremultipliedAlphaKnown() const { return _premultipliedAlphaKnown; }
    const std::string& getFilePath() const { return _filePath; }

    // The flags of the render format's row in the pixel-format table; false without a row.
    bool hasAlpha() const;
    bool isCompressed() const;

    // Writes the picture as PNG when the path contains ".png" anywhere, else as JPEG (which
    // has no alpha); `isToRGB` drops the alpha of a PNG too; `jpegQuality` (0..1) sets the
    // JPEG's compression. The file is replaced atomically.
    // False when the pixels cannot be encoded or the file cannot be written.
    bool saveToFile(const std::string& filename, bool isToRGB = true, float jpegQuality = 1.0f);
    // Tests only: the JPEG writer fails from inside the library once its output would grow
    // past `bytes`, as when memory runs out (0 lifts the limit).
    static void setJpegOutputLimit(size_t bytes);

private:
    // Frees the pixels and returns every field to its freshly constructed value.
    void reset();
    // Drops whatever a failed decoder left behind; always false.
    bool fail();
    bool decode(const unsigned char* data, ssize_t length);
    // Takes over malloc'ed pixels and their levels (none for a single uncompressed picture).
    void adopt(unsigned char* data, int64_t length, int width, int height, PixelFormat format,
               const MipmapInfo* mipmaps, int mipmapCount);
    bool readFileAndDecode(const std::string& fullPath);

    unsigned char* _data = nullptr;
    ssize_t _dataLen = 0;
    int _width = 0;
    int _height = 0;
    Format _fileType = Format::UNKNOWN;
    PixelFormat _renderFormat = PixelFormat::NONE;
    bool _hasPremultipliedAlpha = false;
    MipmapInfo _mipmaps[kMaxMipmaps];
    int _numberOfMipmaps = 0;
    bool _premultipliedAlphaKnown = true;
    std::string _filePath;
};

} // namespace engine
