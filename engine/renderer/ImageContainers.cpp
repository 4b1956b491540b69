// The GPU texture containers (PVR, PKM, DDS, KTX) behind Image: header checks, pixel format,
// mipmap levels, and software decoding of block formats the GPU cannot take.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/base/Configuration.h"
#include "engine/renderer/ATITCDecoder.h"
#include "engine/renderer/ByteOrder.h"
#include "engine/renderer/ETC1Decoder.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/S3TCDecoder.h"

namespace engine {

namespace {

// Snapshot of which texture features the GPU accepts, taken once per decode so every check in a
// call sees the same answers; npot is read only by the PVR v2 path, and etc, s3tc and atitc decide
// between keeping blocks and decoding them to pixels.
struct TextureSupport
{
    bool npot;
    bool pvrtc;
    bool etc;
    bool s3tc;
    bool atitc;
    bool bgra8888;
};

TextureSupport textureSupport()
{
    const Configuration* c = Configuration::getInstance();
    return {c->supportsNPOT(), c->supportsPVRTC(), c->supportsETC(), c->supportsS3TC(), c->supportsATITC(),
            c->supportsBGRA8888()};
}

// Compressed data is only useful when the GPU samples it and a texture can upload it;
// otherwise it is decoded here.
bool keepCompressed(bool gpuSupports, PixelFormat format) { return gpuSupports && findPixelFormatInfo(format); }

bool isPVRTC(PixelFormat f)
{
    return f == PixelFormat::PVRTC2 || f == PixelFormat::PVRTC2A || f == PixelFormat::PVRTC4 ||
           f == PixelFormat::PVRTC4A;
}

// Maps the format code from the low byte of a legacy PVR header's flags; any code not listed gives
// NONE, which pvrFormatUsable then refuses.
PixelFormat legacyPVRFormat(uint32_t code)
{
    switch (code) {
    case 16: return PixelFormat::RGBA4444;
    case 17: return PixelFormat::RGB5A1;
    case 18: return PixelFormat::RGBA8888;
    case 19: return PixelFormat::RGB565;
    case 21: return PixelFormat::RGB888;
    case 22: return PixelFormat::I8;
    case 23: return PixelFormat::AI88;
    case 24: return PixelFormat::PVRTC2A;
    case 25: return PixelFormat::PVRTC4A;
    case 26: return PixelFormat::BGRA8888;
    case 27: return PixelFormat::A8;
    default: return PixelFormat::NONE;
    }
}

// Version 3 names uncompressed formats by channel letters and bit widths, in file order.
PixelFormat pvr3Format(const unsigned char* formatField)
{
    // When the upper four bytes of the eight-byte field are zero, the lower four are a plain
    // format number rather than channel letters, and only the PVRTC numbers are accepted here.
    if (readLE32(formatField + 4) == 0) {
        switch (readLE32(formatField)) {
        case 0: return PixelFormat::PVRTC2;
        case 1: return PixelFormat::PVRTC2A;
        case 2: return PixelFormat::PVRTC4;
        case 3: return PixelFormat::PVRTC4A;
        default: return PixelFormat::NONE;
        }
    }
    struct Entry
    {
        char letters[4];
        unsigned char bits[4];
        PixelFormat format;
    };
    static const Entry kTable[] = {
        {{'b', 'g', 'r', 'a'}, {8, 8, 8, 8}, PixelFormat::BGRA8888},
        {{'r', 'g', 'b', 'a'}, {8, 8, 8, 8}, PixelFormat::RGBA8888},
        {{'r', 'g', 'b', 'a'}, {4, 4, 4, 4}, PixelFormat::RGBA4444},
        {{'r', 'g', 'b', 'a'}, {5, 5, 5, 1}, PixelFormat::RGB5A1},
        {{'r', 'g', 'b', 0}, {5, 6, 5, 0}, PixelFormat::RGB565},
        {{'r', 'g', 'b', 0}, {8, 8, 8, 0}, PixelFormat::RGB888},
        {{'a', 0, 0, 0}, {8, 0, 0, 0}, PixelFormat::A8},
        {{'l', 0, 0, 0}, {8, 0, 0, 0}, PixelFormat::I8},
        {{'l', 'a', 0, 0}, {8, 8, 0, 0}, PixelFormat::AI88},
    };
    // Both halves must match exactly, so a file listing the same channels in another order or with
    // other widths gives NONE.
    for (const Entry& e : kTable) {
        if (std::memcmp(formatField, e.letters, 4) == 0 && std::memcmp(formatField + 4, e.bits, 4) == 0)
            return e.format;
    }
    return PixelFormat::NONE;
}

// Splits PVR data into levels. A level the data cannot hold in full (for uncompressed formats:
// the bytes an upload of its size reads) is dropped together with every smaller one. Returns the
// number of levels recorded.
int splitPVRLevels(unsigned char* data, int64_t available, PixelFormat format, int width, int height,
                   int maxLevels, MipmapInfo* mipmaps)
{
    // Callers first pass the format through pvrFormatUsable, so info has a row here.
    const PixelFormatInfo* info = findPixelFormatInfo(format);
    int blockWidth = 1, blockHeight = 1;
    // PVRTC packs 8x4 or 4x4 pixels per block; every other format is treated as 1x1 blocks, making
    // bytesPerBlock the size of one pixel.
    if (format == PixelFormat::PVRTC2 || format == PixelFormat::PVRTC2A) {
        blockWidth = 8;
        blockHeight = 4;
    } else if (format == PixelFormat::PVRTC4 || format == PixelFormat::PVRTC4A) {
        blockWidth = 4;
        blockHeight = 4;
    }
    // PVRTC4 at 4 bits per pixel gives 4*4*4/8 = 8 bytes per block, and PVRTC2 gives 8*4*2/8 = 8
    // as well.
    const int64_t bytesPerBlock = int64_t(blockWidth) * blockHeight * info->bpp / 8;

    int count = 0;
    int64_t offset = 0;
    // Stops at the first level that no longer fits, so the recorded levels are always a leading
    // run with no gaps.
    while (offset < available && count < maxLevels) {
        // At least 2x2 blocks are charged per level: a 64x64 PVRTC4 chain costs 2048, 512, 128,
        // 32, then 32 bytes for the 4x4, 2x2 and 1x1 levels alike.
        const int64_t across = std::max<int64_t>(width / blockWidth, 2);
        const int64_t down = std::max<int64_t>(height / blockHeight, 2);
        const int64_t size = across * down * bytesPerBlock;
        const int64_t remaining = available - offset;
        // For uncompressed formats the fit test uses the true pixel count, while offset still
        // advances by the block-rounded size.
        const int64_t needed = info->compressed ? size : int64_t(width) * height * info->bpp / 8;
        if (remaining < needed)
            break;
        mipmaps[count].address = data + offset;
        // len is trimmed to what remains, so the last level never points past the data.
        mipmaps[count].len = int(std::min(size, remaining));
        ++count;
        offset += size;
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
    }
    return count;
}

// PVR data is uploaded as it is, so its format must be one the GPU takes.
bool pvrFormatUsable(PixelFormat format, const TextureSupport& gpu)
{
    // NONE and formats missing from the pixel-format table are refused first, so later lookups on
    // an accepted format find a row.
    if (format == PixelFormat::NONE || !findPixelFormatInfo(format))
        return false;
    if (isPVRTC(format) && !gpu.pvrtc)
        return false;
    return format != PixelFormat::BGRA8888 || gpu.bgra8888;
}

// The pixels of a container: its levels copied as they are, or decoded to RGBA8888.
struct LevelPixels
{
    unsigned char* data = nullptr; // malloc'ed, handed to the image
    int64_t length = 0;
    MipmapInfo mipmaps[Image::kMaxMipmaps];
    int count = 0;
};

// Copies the `length` bytes of a PVR body and splits their first `usable` bytes into levels
// (see splitPVRLevels). False, with nothing kept, when no level fits.
bool copyPVRLevels(const unsigned char* body, int64_t length, int64_t usable, PixelFormat format, int width,
                   int height, int maxLevels, LevelPixels& out)
{
    // The whole body is copied, even when the usable part is shorter, so the image owns every byte
    // and length reports the full copy.
    out.data = static_cast<unsigned char*>(std::malloc(size_t(length)));
    if (!out.data)
        return false;
    std::memcpy(out.data, body, size_t(length));
    out.length = length;
    // Only the first usable bytes are split; for v2 that is the header's declared data length,
    // capped at the bytes actually present.
    out.count = splitPVRLevels(out.data, usable, format, width, height, maxLevels, out.mipmaps);
    if (out.count == 0) {
        std::free(out.data);
        out.data = nullptr;
        return false;
    }
    return true;
}

// One level of a block-compressed file: where its blocks are and the size they cover.
struct BlockLevel
{
    // Offset is counted from the start of the file, not from the end of the header.
    int64_t offset;
    int64_t size;
    int width;
    int height;
};

// Lists the levels of a DDS or KTX body: each level's blocks follow the previous level's plus
// `gap` bytes. False when any level runs past the end of the file.
bool planBlockLevels(int64_t start, int64_t gap, int64_t fileLength, int width, int height, int count,
                     int blockSize, std::vector<BlockLevel>& levels)
{
    int64_t offset = start;
    // No more than kMaxMipmaps levels are planned, whatever the file declares.
    for (int i = 0; i < count && i < Image::kMaxMipmaps; ++i) {
        // Sides are rounded up to whole 4x4 blocks: a 10x6 level with 16-byte blocks takes 3*2*16
        // = 96 bytes.
        const int64_t size = int64_t((width + 3) / 4) * ((height + 3) / 4) * blockSize;
        // The offset is checked against fileLength before it is subtracted, so the size test
        // cannot run on a negative remainder.
        if (offset < 0 || offset > fileLength || size > fileLength - offset)
            return false;
        levels.push_back({offset, size, width, height});
        // A 1x1 level ends the chain even when the declared count is larger.
        if (width == 1 && height == 1)
            break;
        offset += size + gap;
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
    }
    return !levels.empty();
}

using BlockDecodeFn = void (*)(const uint8_t* in, uint8_t* out, int width, int height, int kind);

// The decoder adapters take the kind as an int so S3TC and ATC share BlockDecodeFn; each casts it
// back to its own enum.
void decodeS3TCLevel(const uint8_t* in, uint8_t* out, int width, int height, int kind)
{
    s3tc_decode(in, out, width, height, static_cast<S3TCDecodeFlag>(kind));
}

void decodeATCLevel(const uint8_t* in, uint8_t* out, int width, int height, int kind)
{
    atitc_decode(in, out, width, height, static_cast<ATITCDecodeFlag>(kind));
}

// Plans the levels of a DDS or KTX body (see planBlockLevels), then copies or decodes them.
bool readBlockLevels(const unsigned char* file, int64_t fileLength, int64_t start, int64_t gap, int width, int height,
                     uint32_t count, int blockSize, bool compressed, BlockDecodeFn decode, int kind, LevelPixels& out)
{
    std::vector<BlockLevel> levels;
    if (!planBlockLevels(start, gap, fileLength, width, height, int(std::min<uint32_t>(count, Image::kMaxMipmaps)),
                         blockSize, levels))
        return false;

    // Decoded levels are sized as width*height*4 RGBA8888 bytes, so a 10x6 level needs 240 bytes
    // against its 96 compressed bytes.
    int64_t total = 0;
    for (const BlockLevel& level : levels)
        total += compressed ? level.size : int64_t(level.width) * level.height * 4;
    // The size is kept at 1 or more so malloc is never asked for zero bytes.
    out.data = static_cast<unsigned char*>(std::malloc(size_t(std::max<int64_t>(total, 1))));
    if (!out.data)
        return false;

    int64_t pos = 0;
    for (const BlockLevel& level : levels) {
        unsigned char* dest = out.data + pos;
        int64_t bytes;
        // Compressed levels are copied byte for byte; otherwise the decoder writes RGBA8888
        // straight into this level's slot of the one buffer.
        if (compressed) {
            bytes = level.size;
            std::memcpy(dest, file + level.offset, size_t(bytes));
        } else {
            bytes = int64_t(level.width) * level.height * 4;
            decode(file + level.offset, dest, level.width, level.height, kind);
        }
        out.mipmaps[out.count].address = dest;
        out.mipmaps[out.count].len = int(bytes);
        ++out.count;
        pos += bytes;
    }
    out.length = total;
    return true;
}

} // namespace

bool Image::initWithPVRData(const unsigned char* data, ssize_t length)
{
    // Each attempt starts with reset, so a failed v2 attempt leaves nothing behind for the v3 one;
    // the two headers carry their signatures at different offsets.
    return initWithPVRv2Data(data, length) || initWithPVRv3Data(data, length);
}

bool Image::initWithPVRv2Data(const unsigned char* data, ssize_t length)
{
    reset();
    constexpr int kHeaderLength = 52;
    // A missing signature returns false without fail(), since reset has already left the image
    // empty.
    if (!data || length < kHeaderLength || std::memcmp(data + 44, "PVR!", 4) != 0)
        return false;

    const TextureSupport gpu = textureSupport();
    const uint32_t height = readLE32(data + 4);
    const uint32_t width = readLE32(data + 8);
    // Only the low byte of the flags word is taken as the format code.
    const uint32_t code = readLE32(data + 16) & 0xFF;
    // The v2 header states how many bytes of level data follow; it only limits the split, never
    // the copy.
    const uint32_t declaredLength = readLE32(data + 20);
    if (!isDecodableSize(width, height))
        return fail();
    // When the GPU lacks non-power-of-two support, both sides must already be powers of two,
    // because PVR data is uploaded unchanged.
    if (!gpu.npot && (nextPOT(width) != width || nextPOT(height) != height))
        return fail();

    const PixelFormat format = legacyPVRFormat(code);
    if (!pvrFormatUsable(format, gpu))
        return fail();

    const int64_t copied = int64_t(length) - kHeaderLength;
    LevelPixels pixels;
    // copied is zero or less when the file is exactly a header, which is refused before anything
    // is allocated.
    if (copied <= 0 || !copyPVRLevels(data + kHeaderLength, copied, std::min<int64_t>(declaredLength, copied), format,
                                      int(width), int(height), kMaxMipmaps, pixels))
        return fail();
    adopt(pixels.data, pixels.length, int(width), int(height), format, pixels.mipmaps, pixels.count);
    // The legacy header has no way to say whether its colours are premultiplied.
    _premultipliedAlphaKnown = false;
    return true;
}

bool Image::initWithPVRv3Data(const unsigned char* data, ssize_t length)
{
    reset();
    constexpr int kHeaderLength = 52;
    if (!data || length < kHeaderLength || std::memcmp(data, "PVR\x03", 4) != 0)
        return false;

    const TextureSupport gpu = textureSupport();
    // The format is checked before the sizes are read, so a file in an unusable format fails
    // early.
    const PixelFormat format = pvr3Format(data + 8);
    if (!pvrFormatUsable(format, gpu))
        return fail();

    const uint32_t flags = readLE32(data + 4);
    const uint32_t height = readLE32(data + 24);
    const uint32_t width = readLE32(data + 28);
    const uint32_t mipmapCount = readLE32(data + 44);
    const uint32_t metadataLength = readLE32(data + 48);
    if (!isDecodableSize(width, height))
        return fail();
    // The metadata must fit inside the file, and some level data must follow it.
    if (int64_t(metadataLength) >= int64_t(length) - kHeaderLength)
        return fail();
    // The earlier test leaves at least one byte here, and the whole remainder counts as level
    // data.
    const int64_t dataLength = int64_t(length) - kHeaderLength - metadataLength;
    // A declared count of 0 still yields one level, and counts above kMaxMipmaps are cut to it.
    const int levels = int(std::clamp<uint32_t>(mipmapCount, 1, kMaxMipmaps));
    LevelPixels pixels;
    if (!copyPVRLevels(data + kHeaderLength + metadataLength, dataLength, dataLength, format, int(width), int(height),
                       levels, pixels))
        return fail();
    adopt(pixels.data, pixels.length, int(width), int(height), format, pixels.mipmaps, pixels.count);
    // Flag bit 1 marks premultiplied colours; unlike v2 the answer stays marked as known.
    _hasPremultipliedAlpha = (flags & 2) != 0;
    return true;
}

bool Image::initWithETCData(const unsigned char* data, ssize_t length)
{
    reset();
    // The PKM helpers check and read the header; early failures return plainly because nothing has
    // been allocated yet.
    if (!data || length < ETC_PKM_HEADER_SIZE || !etc1_pkm_is_valid(data))
        return false;
    const int width = int(etc1_pkm_get_width(data));
    const int height = int(etc1_pkm_get_height(data));
    if (!isDecodableSize(width, height))
        return false;

    // Blocks cover 4x4 pixels with sides rounded up, as in planBlockLevels; bytes beyond them in
    // the file are ignored.
    const int64_t blockBytes = int64_t((width + 3) / 4) * ((height + 3) / 4) * ETC1_ENCODED_BLOCK_SIZE;
    if (int64_t(length) - ETC_PKM_HEADER_SIZE < blockBytes)
        return false;
    const unsigned char* blocks = data + ETC_PKM_HEADER_SIZE;

    // A single level is kept, and adopt is not used, so the mipmap count stays at its reset value
    // of 0.
    if (keepCompressed(textureSupport().etc, PixelFormat::ETC)) {
        _data = static_cast<unsigned char*>(std::malloc(size_t(blockBytes)));
        if (!_data)
            return fail();
        std::memcpy(_data, blocks, size_t(blockBytes));
        _dataLen = ssize_t(blockBytes);
        _renderFormat = PixelFormat::ETC;
    } else {
        const int64_t bytes = int64_t(width) * height * 3;
        _data = static_cast<unsigned char*>(std::malloc(size_t(bytes)));
        if (!_data)
            return fail();
        // Rows are decoded as tightly packed 3-byte pixels, a stride of width*3, which matches the
        // RGB888 size allocated above.
        if (etc1_decode_image(blocks, _data, uint32_t(width), uint32_t(height), 3, uint32_t(width) * 3) != 0)
            return fail();
        _dataLen = ssize_t(bytes);
        _renderFormat = PixelFormat::RGB888;
    }
    _width = width;
    _height = height;
    return true;
}

bool Image::initWithS3TCData(const unsigned char* data, ssize_t length)
{
    reset();
    constexpr int kHeaderLength = 128;
    if (!data || length < kHeaderLength || std::memcmp(data, "DDS ", 4) != 0)
        return false;
    // The DDS header stores height before width.
    const uint32_t height = readLE32(data + 12);
    const uint32_t width = readLE32(data + 16);
    // A mipmap count of 0 is read as one level.
    const uint32_t mipmapCount = std::max<uint32_t>(readLE32(data + 28), 1);
    if (!isDecodableSize(width, height))
        return false;

    S3TCDecodeFlag kind;
    PixelFormat format;
    // Only the three DXT four-character codes are accepted; anything else is refused before
    // allocation.
    if (std::memcmp(data + 84, "DXT1", 4) == 0) {
        kind = S3TCDecodeFlag::DXT1;
        format = PixelFormat::S3TC_DXT1;
    } else if (std::memcmp(data + 84, "DXT3", 4) == 0) {
        kind = S3TCDecodeFlag::DXT3;
        format = PixelFormat::S3TC_DXT3;
    } else if (std::memcmp(data + 84, "DXT5", 4) == 0) {
        kind = S3TCDecodeFlag::DXT5;
        format = PixelFormat::S3TC_DXT5;
    } else {
        return false;
    }

    // When the GPU cannot sample the format, every level is decoded to RGBA8888, and the render
    // format passed to adopt follows that choice.
    const bool compressed = keepCompressed(textureSupport().s3tc, format);
    LevelPixels pixels;
    // DDS levels follow one another directly, so the gap between them is 0.
    if (!readBlockLevels(data, length, kHeaderLength, 0, int(width), int(height), mipmapCount, s3tc_block_size(kind),
                         compressed, decodeS3TCLevel, int(kind), pixels))
        return false;
    adopt(pixels.data, pixels.length, int(width), int(height), compressed ? format : PixelFormat::RGBA8888,
          pixels.mipmaps, pixels.count);
    return true;
}

bool Image::initWithATITCData(const unsigned char* data, ssize_t length)
{
    reset();
    constexpr int kHeaderLength = 64;
    // The first byte of the KTX signature is not compared.
    if (!data || length < kHeaderLength || std::memcmp(data + 1, "KTX", 3) != 0)
        return false;

    ATITCDecodeFlag kind;
    PixelFormat format;
    // Only these three internal-format values are taken; others are refused.
    switch (readLE32(data + 28)) {
    case 0x8C92:
        kind = ATITCDecodeFlag::ATC_RGB;
        format = PixelFormat::ATC_RGB;
        break;
    case 0x8C93:
        kind = ATITCDecodeFlag::ATC_EXPLICIT_ALPHA;
        format = PixelFormat::ATC_EXPLICIT_ALPHA;
        break;
    case 0x87EE:
        kind = ATITCDecodeFlag::ATC_INTERPOLATED_ALPHA;
        format = PixelFormat::ATC_INTERPOLATED_ALPHA;
        break;
    default:
        return false;
    }
    const uint32_t width = readLE32(data + 36);
    const uint32_t height = readLE32(data + 40);
    // A mipmap count of 0 is read as one level, as in the DDS path.
    const uint32_t mipmapCount = std::max<uint32_t>(readLE32(data + 56), 1);
    const uint32_t keyValueLength = readLE32(data + 60);
    if (!isDecodableSize(width, height))
        return false;

    // Each level is preceded by its 4-byte image size, which the walk steps over.
    const int64_t firstLevel = int64_t(kHeaderLength) + keyValueLength + 4;
    // As in the DDS path, the GPU's support decides between copying blocks and decoding every
    // level to RGBA8888.
    const bool compressed = keepCompressed(textureSupport().atitc, format);
    LevelPixels pixels;
    if (!readBlockLevels(data, length, firstLevel, 4, int(width), int(height), mipmapCount, atitc_block_size(kind),
                         compressed, decodeATCLevel, int(kind), pixels))
        return false;
    adopt(pixels.data, pixels.length, int(width), int(height), compressed ? format : PixelFormat::RGBA8888,
          pixels.mipmaps, pixels.count);
    return true;
}

} // namespace engine
