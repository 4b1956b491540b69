#include "engine/renderer/Image.h"

#include <sys/mman.h>

#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

#include "engine/base/Data.h"
#include "engine/base/FileUtils.h"
#include "engine/renderer/ETC1Decoder.h"
#include "engine/renderer/TGALoader.h"
#include "engine/renderer/ZipUtils.h"

namespace engine {

namespace {

// Pixels handed over from memory: no decoding happens, only the sides are bounded.
bool sidesAcceptable(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width <= Image::kMaxSide && height <= Image::kMaxSide;
}

// Set on the main thread, read by decoders on the texture loader thread too.
std::atomic<int> s_maxTextureSide{0};

int maxDecodedSide()
{
    const int side = s_maxTextureSide.load(std::memory_order_relaxed);
    return side > 0 && side < Image::kMaxSide ? side : Image::kMaxSide;
}

bool startsWith(const unsigned char* data, ssize_t length, ssize_t at, const char* bytes, ssize_t count)
{
    return length >= at + count && std::memcmp(data + at, bytes, size_t(count)) == 0;
}

// The buffer a decoder writes an image into; freed with std::free. A sheet-sized one (8 MB and
// more, decoded once) lies on whole huge pages, advised as such: where the kernel gives them on
// request, the decoder touches a few large pages instead of thousands of small ones, each a
// fault that also holds up the threads mapping memory meanwhile (the GL driver loading while the
// title's sheet is decoded). Where it does not, they stay ordinary pages. Smaller images keep
// malloc's own memory, which it reuses from one decode to the next without faulting it in again.
unsigned char* allocatePixels(size_t length)
{
    constexpr size_t kHugePage = size_t(2) << 20;
    if (length < 4 * kHugePage)
        return static_cast<unsigned char*>(std::malloc(length));
    const size_t rounded = (length + kHugePage - 1) / kHugePage * kHugePage;
    auto* pixels = static_cast<unsigned char*>(std::aligned_alloc(kHugePage, rounded));
    if (pixels)
        madvise(pixels, rounded, MADV_HUGEPAGE);
    return pixels;
}

// What a library decoder hands over: pixels from allocatePixels and their shape.
struct DecodedPixels
{
    unsigned char* pixels = nullptr;
    size_t length = 0;
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::NONE;
};

// ---- PNG -----------------------------------------------------------------------------------

struct PngSource
{
    const unsigned char* data;
    size_t size;
    size_t offset;
};

// What a PNG decode leaves behind, owned by the caller so it survives the library's longjmp.
struct PngState : DecodedPixels
{
    PngSource source{};
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep* rows = nullptr;
};

void pngReadCallback(png_structp png, png_bytep out, png_size_t length)
{
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > src->size - src->offset)
        png_error(png, "pngReaderCallback failed");
    std::memcpy(out, src->data + src->offset, length);
    src->offset += length;
}

[[noreturn]] void pngErrorCallback(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngWarningCallback(png_structp, png_const_charp) {}

// Holds no object with a destructor: the library leaves it by longjmp on any error.
bool decodePng(PngState* s)
{
    s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngErrorCallback, pngWarningCallback);
    if (!s->png)
        return false;
    s->info = png_create_info_struct(s->png);
    if (!s->info)
        return false;
    if (setjmp(png_jmpbuf(s->png)))
        return false;

    png_set_read_fn(s->png, &s->source, pngReadCallback);
    // Only the pixels are wanted: every ancillary chunk but transparency is skipped unread, so
    // text chunks (which inflate to many times their size) and profiles cost no more than a
    // pass over their bytes.
    png_set_keep_unknown_chunks(s->png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    const int maxSide = maxDecodedSide();
    png_set_user_limits(s->png, png_uint_32(maxSide), png_uint_32(maxSide));
    png_read_info(s->png, s->info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    png_get_IHDR(s->png, s->info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    if (!Image::isDecodableSize(width, height))
        return false;

    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(s->png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(s->png);
    if (png_get_valid(s->png, s->info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(s->png);
    if (bitDepth == 16)
        png_set_strip_16(s->png);
    if (bitDepth < 8)
        png_set_packing(s->png);
    png_set_interlace_handling(s->png);
    png_read_update_info(s->png, s->info);

    switch (png_get_color_type(s->png, s->info)) {
    case PNG_COLOR_TYPE_GRAY:
        s->format = PixelFormat::I8;
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        s->format = PixelFormat::AI88;
        break;
    case PNG_COLOR_TYPE_RGB:
        s->format = PixelFormat::RGB888;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        s->format = PixelFormat::RGBA8888;
        break;
    default:
        return false;
    }

    const size_t rowBytes = png_get_rowbytes(s->png, s->info);
    s->length = rowBytes * size_t(height);
    s->pixels = allocatePixels(s->length);
    s->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (!s->pixels || !s->rows)
        return false;
    for (png_uint_32 y = 0; y < height; ++y)
        s->rows[y] = s->pixels + size_t(y) * rowBytes;
    png_read_image(s->png, s->rows);

    s->width = int(width);
    s->height = int(height);
    return true;
}

// ---- JPEG ----------------------------------------------------------------------------------

struct JpegErrorManager
{
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Silent; a file that ends early is an error rather than a picture padded with grey.
void jpegEmitMessage(j_common_ptr cinfo, int level)
{
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        jpegErrorExit(cinfo);
}

// A progressive picture is built up over scans, each a pass over the whole picture's
// coefficients, however few bytes it takes: an honest encoder writes about ten, and a few times
// that is where a file stops being a picture and is work without end.
constexpr int kMaxJpegScans = 64;

// An arithmetic-coded scan has no runs of empty blocks: every block it covers is decoded, bit
// decision by bit decision, even from a scan of no bytes at all. Its work is counted in blocks,
// a block for each one of each component a scan covers, and bounded by what an honest file of
// its size can need: an encoder's script passes over each component about six times, so
// sixteen passes over the whole picture, and a little more for each byte of the file.
constexpr uint64_t kArithmeticFreePasses = 16;
constexpr uint64_t kArithmeticBlocksPerByte = 64;

// The library's progress monitor, with what the decoder counts.
struct JpegProgress
{
    jpeg_progress_mgr pub{};
    uint64_t budget = 0; // blocks an arithmetic-coded file may decode
    uint64_t work = 0;   // blocks its scans have covered so far
    int scan = 0;        // the last scan counted
};

[[noreturn]] void jpegRefuse(j_common_ptr cinfo, const char* why)
{
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "%s", why);
    std::longjmp(err->jump, 1);
}

// Every block of every component, as a progressive file's scans may cover them.
uint64_t jpegPictureBlocks(const jpeg_decompress_struct& cinfo)
{
    uint64_t blocks = 0;
    for (int i = 0; i < cinfo.num_components; ++i)
        blocks += uint64_t(cinfo.comp_info[i].width_in_blocks) * uint64_t(cinfo.comp_info[i].height_in_blocks);
    return blocks;
}

// Called by the library as it reads, at least once a scan, after the scan's header.
void jpegProgress(j_common_ptr cinfo)
{
    if (!cinfo->is_decompressor)
        return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxJpegScans)
        jpegRefuse(cinfo, "too many scans");
    auto* progress = reinterpret_cast<JpegProgress*>(cinfo->progress);
    if (!d->arith_code || d->input_scan_number == progress->scan)
        return;
    progress->scan = d->input_scan_number;
    for (int i = 0; i < d->comps_in_scan; ++i)
        progress->work += uint64_t(d->cur_comp_info[i]->width_in_blocks) * uint64_t(d->cur_comp_info[i]->height_in_blocks);
    if (progress->work > progress->budget)
        jpegRefuse(cinfo, "more decoding work than its size can need");
}

// What a file of several scans keeps besides the pixels: every block of every component, 64
// coefficients of two bytes, rounded up to whole blocks of the largest sampling.
size_t jpegCoefficientBytes(const jpeg_decompress_struct& cinfo)
{
    if (!cinfo.progressive_mode && cinfo.comps_in_scan == cinfo.num_components && !cinfo.buffered_image)
        return 0; // one interleaved scan: decoded a row of blocks at a time
    size_t bytes = 0;
    for (int i = 0; i < cinfo.num_components; ++i) {
        const jpeg_component_info& c = cinfo.comp_info[i];
        const size_t across = (size_t(c.width_in_blocks) + size_t(c.h_samp_factor) - 1) / size_t(c.h_samp_factor) *
                              size_t(c.h_samp_factor);
        const size_t down = (size_t(c.height_in_blocks) + size_t(c.v_samp_factor) - 1) / size_t(c.v_samp_factor) *
                            size_t(c.v_samp_factor);
        bytes += across * down * sizeof(JBLOCK);
    }
    return bytes;
}

struct JpegState : DecodedPixels
{
    jpeg_decompress_struct cinfo{};
    JpegErrorManager error{};
    JpegProgress progress{};
    bool created = false;
    unsigned char* inkRow = nullptr; // one CMYK row, for the conversion to RGB
};

// Four-channel ink to RGB. Adobe's writers (the marker says so) store the channels inverted,
// so a value is the share of the paper left, not of ink.
void inkRowToRgb(const unsigned char* ink, unsigned char* rgb, size_t width, bool inverted)
{
    for (size_t i = 0; i < width; ++i, ink += 4, rgb += 3) {
        const unsigned k = inverted ? ink[3] : 255u - ink[3];
        for (int c = 0; c < 3; ++c) {
            const unsigned share = inverted ? ink[c] : 255u - ink[c];
            rgb[c] = static_cast<unsigned char>((share * k + 127) / 255);
        }
    }
}

// Holds no object with a destructor: the library leaves it by longjmp on any error.
bool decodeJpeg(JpegState* s, const unsigned char* data, size_t length)
{
    s->cinfo.err = jpeg_std_error(&s->error.pub);
    s->error.pub.error_exit = jpegErrorExit;
    s->error.pub.emit_message = jpegEmitMessage;
    if (setjmp(s->error.jump))
        return false;

    jpeg_create_decompress(&s->cinfo);
    s->created = true;
    s->progress.pub.progress_monitor = jpegProgress;
    s->cinfo.progress = &s->progress.pub;
    jpeg_mem_src(&s->cinfo, data, static_cast<unsigned long>(length));
    jpeg_read_header(&s->cinfo, TRUE);
    // Before the decompressor is started: a progressive file gets its whole picture's
    // coefficients allocated there.
    if (!Image::isDecodableSize(s->cinfo.image_width, s->cinfo.image_height))
        return false;
    s->progress.budget = kArithmeticFreePasses * jpegPictureBlocks(s->cinfo) + kArithmeticBlocksPerByte * length;

    // The library has no ink-to-RGB conversion: ink comes out as CMYK and is converted here.
    const bool ink = s->cinfo.jpeg_color_space == JCS_CMYK || s->cinfo.jpeg_color_space == JCS_YCCK;
    if (s->cinfo.jpeg_color_space == JCS_GRAYSCALE) {
        s->cinfo.out_color_space = JCS_GRAYSCALE;
        s->format = PixelFormat::I8;
    } else if (ink) {
        s->cinfo.out_color_space = JCS_CMYK;
        s->format = PixelFormat::RGB888;
    } else {
        s->cinfo.out_color_space = JCS_RGB;
        s->format = PixelFormat::RGB888;
    }
    // A file of several scans keeps its coefficients besides the pixels: both together stay
    // within what the largest picture's pixels may take.
    const size_t outputBytes = size_t(s->cinfo.image_width) * size_t(s->cinfo.image_height) *
                               (s->format == PixelFormat::I8 ? 1u : 3u);
    if (jpegCoefficientBytes(s->cinfo) + outputBytes > size_t(Image::kMaxPixels) * 4)
        return false;
    jpeg_start_decompress(&s->cinfo);

    const size_t width = s->cinfo.output_width;
    const size_t height = s->cinfo.output_height;
    const size_t components = size_t(s->cinfo.output_components);
    if (!Image::isDecodableSize(int64_t(width), int64_t(height)) ||
        components != (ink ? 4u : s->format == PixelFormat::I8 ? 1u : 3u))
        return false;
    const size_t rowBytes = width * (ink ? 3u : components);
    s->length = rowBytes * height;
    s->pixels = allocatePixels(s->length);
    if (!s->pixels)
        return false;
    if (ink && !(s->inkRow = static_cast<unsigned char*>(std::malloc(width * 4))))
        return false;
    while (s->cinfo.output_scanline < s->cinfo.output_height) {
        unsigned char* target = s->pixels + size_t(s->cinfo.output_scanline) * rowBytes;
        JSAMPROW row = ink ? s->inkRow : target;
        jpeg_read_scanlines(&s->cinfo, &row, 1);
        if (ink)
            inkRowToRgb(s->inkRow, target, width, s->cinfo.saw_Adobe_marker);
    }
    s->width = int(width);
    s->height = int(height);
    return true;
}

// ---- TIFF ----------------------------------------------------------------------------------

struct TiffSource
{
    const unsigned char* data;
    toff_t size;
    toff_t offset;
};

tmsize_t tiffRead(thandle_t handle, void* buffer, tmsize_t count)
{
    auto* src = static_cast<TiffSource*>(handle);
    if (count < 0 || src->offset > src->size || toff_t(count) > src->size - src->offset)
        return 0;
    std::memcpy(buffer, src->data + src->offset, size_t(count));
    src->offset += toff_t(count);
    return count;
}

tmsize_t tiffWrite(thandle_t, void*, tmsize_t) { return 0; }

toff_t tiffSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* src = static_cast<TiffSource*>(handle);
    constexpr toff_t kFailed = toff_t(-1);
    toff_t position;
    switch (whence) {
    case SEEK_SET:
        position = offset;
        break;
    case SEEK_CUR:
        if (offset > ~toff_t(0) - src->offset)
            return kFailed;
        position = src->offset + offset;
        break;
    case SEEK_END:
        // Ordinary lseek rule: the offset is added to the size (it is usually zero or negative,
        // arriving here as its unsigned wrap-around).
        position = src->size + offset;
        if (position > src->size)
            return kFailed;
        src->offset = position;
        return position;
    default:
        return kFailed;
    }
    if (position >= src->size)
        return kFailed;
    src->offset = position;
    return position;
}

int tiffClose(thandle_t) { return 0; }

toff_t tiffSize(thandle_t handle) { return static_cast<TiffSource*>(handle)->size; }

int tiffMap(thandle_t, void**, toff_t*) { return 0; }

void tiffUnmap(thandle_t, void*, toff_t) {}

int tiffQuietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

} // namespace

unsigned int nextPOT(unsigned int x)
{
    x = x - 1;
    x = x | (x >> 1);
    x = x | (x >> 2);
    x = x | (x >> 4);
    x = x | (x >> 8);
    x = x | (x >> 16);
    return x + 1;
}

void Image::setMaxTextureSide(int side)
{
    s_maxTextureSide.store(side > 0 ? side : 0, std::memory_order_relaxed);
}

int Image::getMaxTextureSide()
{
    return s_maxTextureSide.load(std::memory_order_relaxed);
}

bool Image::isDecodableSize(int64_t width, int64_t height)
{
    const int64_t maxSide = maxDecodedSide();
    return width > 0 && height > 0 && width <= maxSide && height <= maxSide && width * height <= kMaxPixels;
}

Image::Image() = default;

Image::~Image() { std::free(_data); }

void Image::reset()
{
    std::free(_data);
    _data = nullptr;
    _dataLen = 0;
    _width = 0;
    _height = 0;
    _renderFormat = PixelFormat::NONE;
    _hasPremultipliedAlpha = false;
    for (auto& m : _mipmaps)
        m = MipmapInfo{};
    _numberOfMipmaps = 0;
    _premultipliedAlphaKnown = true;
}

bool Image::fail()
{
    reset();
    return false;
}

void Image::adopt(unsigned char* data, int64_t length, int width, int height, PixelFormat format,
                  const MipmapInfo* mipmaps, int mipmapCount)
{
    std::free(_data);
    _data = data;
    _dataLen = ssize_t(length);
    _width = width;
    _height = height;
    _renderFormat = format;
    _numberOfMipmaps = mipmapCount;
    for (int i = 0; i < mipmapCount && i < kMaxMipmaps; ++i)
        _mipmaps[i] = mipmaps[i];
}

bool Image::initWithImageFile(const std::string& path)
{
    FileUtils* files = FileUtils::getInstance();
    if (!files) {
        reset();
        return false;
    }
    return readFileAndDecode(files->fullPathForFilename(path));
}

bool Image::initWithImageFileThreadSafe(const std::string& fullPath) { return readFileAndDecode(fullPath); }

bool Image::readFileAndDecode(const std::string& fullPath)
{
    reset();
    _fileType = Format::UNKNOWN;
    _filePath = fullPath;
    FileUtils* files = FileUtils::getInstance();
    if (!files)
        return false;
    // A full path skips the lookup caches, so this read is safe off the main thread.
    Data data = files->getDataFromFile(fullPath);
    if (data.isNull())
        return false;
    return decode(data.getBytes(), data.getSize());
}

bool Image::initWithImageData(const unsigned char* data, ssize_t length)
{
    _filePath.clear();
    return decode(data, length);
}

bool Image::decode(const unsigned char* data, ssize_t length)
{
    reset();
    _fileType = Format::UNKNOWN;
    if (!data || length < 1)
        return false;

    unsigned char* unwrapped = nullptr;
    ssize_t unwrappedLength = length;
    if (ZipUtils::isTXZBuffer(data, length))
        unwrappedLength = ZipUtils::inflateTXZBuffer(data, length, &unwrapped);
    else if (ZipUtils::isGZipBuffer(data, length))
        unwrappedLength = ZipUtils::inflateMemory(data, length, &unwrapped);
    if (unwrappedLength <= 0) {
        std::free(unwrapped);
        return false;
    }
    const unsigned char* bytes = unwrapped ? unwrapped : data;

    _fileType = detectFormat(bytes, unwrappedLength);
    bool ok = false;
    switch (_fileType) {
    case Format::PNG:
        ok = initWithPngData(bytes, unwrappedLength);
        break;
    case Format::JPG:
        ok = initWithJpgData(bytes, unwrappedLength);
        break;
    case Format::TIFF:
        ok = initWithTiffData(bytes, unwrappedLength);
        break;
    case Format::WEBP:
        ok = initWithWebpData(bytes, unwrappedLength);
        break;
    case Format::PVR:
        ok = initWithPVRData(bytes, unwrappedLength);
        break;
    case Format::ETC:
        ok = initWithETCData(bytes, unwrappedLength);
        break;
    case Format::S3TC:
        ok = initWithS3TCData(bytes, unwrappedLength);
        break;
    case Format::ATITC:
        ok = initWithATITCData(bytes, unwrappedLength);
        break;
    case Format::TGA:
    case Format::UNKNOWN:
        ok = initWithTGAData(bytes, unwrappedLength);
        break;
    }
    std::free(unwrapped);
    return ok;
}

Image::Format Image::detectFormat(const unsigned char* data, ssize_t length)
{
    static const unsigned char kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (!data || length <= 0)
        return Format::UNKNOWN;
    if (length >= 9 && std::memcmp(data, kPng, 8) == 0)
        return Format::PNG;
    if (length >= 5 && data[0] == 0xFF && data[1] == 0xD8)
        return Format::JPG;
    if (length >= 5 && (startsWith(data, length, 0, "II\x2A\x00", 4) || startsWith(data, length, 0, "MM\x00\x2A", 4)))
        return Format::TIFF;
    if (length >= 13 && startsWith(data, length, 0, "RIFF", 4) && startsWith(data, length, 8, "WEBP", 4))
        return Format::WEBP;
    if (length >= 52 && (startsWith(data, length, 44, "PVR!", 4) || startsWith(data, length, 0, "PVR\x03", 4)))
        return Format::PVR;
    if (length >= 16 && etc1_pkm_is_valid(data))
        return Format::ETC;
    if (length >= 3 && startsWith(data, length, 0, "DDS", 3))
        return Format::S3TC;
    if (length >= 4 && startsWith(data, length, 1, "KTX", 3))
        return Format::ATITC;
    return Format::UNKNOWN;
}

bool Image::initWithRawData(const unsigned char* data, ssize_t length, int width, int height,
                            int /*bitsPerComponent*/, bool premultiplied)
{
    reset();
    _filePath.clear();
    _fileType = Format::UNKNOWN;
    if (!data || !sidesAcceptable(width, height))
        return false;
    const int64_t needed = int64_t(width) * int64_t(height) * 4;
    if (length < needed)
        return false;
    auto* pixels = static_cast<unsigned char*>(std::malloc(size_t(needed)));
    if (!pixels)
        return false;
    std::memcpy(pixels, data, size_t(needed));
    adopt(pixels, needed, width, height, PixelFormat::RGBA8888, nullptr, 0);
    _hasPremultipliedAlpha = premultiplied;
    return true;
}

bool Image::hasAlpha() const
{
    const PixelFormatInfo* info = findPixelFormatInfo(_renderFormat);
    return info && info->alpha;
}

bool Image::isCompressed() const
{
    const PixelFormatInfo* info = findPixelFormatInfo(_renderFormat);
    return info && info->compressed;
}

bool Image::initWithPngData(const unsigned char* data, ssize_t length)
{
    reset();
    static const unsigned char kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (!data || length < 8 || std::memcmp(data, kSignature, 8) != 0)
        return false;

    PngState s;
    s.source = PngSource{data, size_t(length), 0};
    const bool ok = decodePng(&s);
    png_destroy_read_struct(s.png ? &s.png : nullptr, s.info ? &s.info : nullptr, nullptr);
    std::free(s.rows);
    if (!ok) {
        std::free(s.pixels);
        return false;
    }
    adopt(s.pixels, int64_t(s.length), s.width, s.height, s.format, nullptr, 0);
    return true;
}

bool Image::initWithJpgData(const unsigned char* data, ssize_t length)
{
    reset();
    if (!data || length <= 0)
        return false;
    JpegState s;
    const bool ok = decodeJpeg(&s, data, size_t(length));
    if (s.created)
        jpeg_destroy_decompress(&s.cinfo);
    std::free(s.inkRow);
    if (!ok) {
        std::free(s.pixels);
        return false;
    }
    adopt(s.pixels, int64_t(s.length), s.width, s.height, s.format, nullptr, 0);
    return true;
}

bool Image::initWithTiffData(const unsigned char* data, ssize_t length)
{
    reset();
    if (!data || length <= 0)
        return false;

    TiffSource source{data, toff_t(length), 0};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return false;
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffQuietHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffQuietHandler, nullptr);
    // The library's own buffers never need more than the largest picture decoded.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(kMaxPixels) * 4);
    TIFF* tif = TIFFClientOpenExt("file.tif", "r", &source, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize,
                                  tiffMap, tiffUnmap, options);
    TIFFOpenOptionsFree(options);
    if (!tif)
        return false;

    uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    bool ok = false;
    if (isDecodableSize(width, height)) {
        const size_t bytes = size_t(width) * size_t(height) * 4;
        auto* pixels = allocatePixels(bytes);
        // Written straight into our buffer, top row first; libtiff premultiplies any alpha.
        if (pixels && TIFFReadRGBAImageOriented(tif, width, height, reinterpret_cast<uint32_t*>(pixels),
                                                ORIENTATION_TOPLEFT, 1)) {
            adopt(pixels, int64_t(bytes), int(width), int(height), PixelFormat::RGBA8888, nullptr, 0);
            _hasPremultipliedAlpha = true;
            ok = true;
        } else {
            std::free(pixels);
        }
    }
    TIFFClose(tif);
    return ok;
}

bool Image::initWithWebpData(const unsigned char* data, ssize_t length)
{
    reset();
    if (!data || length <= 0)
        return false;
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return false;
    if (WebPGetFeatures(data, size_t(length), &config.input) != VP8_STATUS_OK)
        return false;
    if (!isDecodableSize(config.input.width, config.input.height))
        return false;

    const size_t stride = size_t(config.input.width) * 4;
    const size_t bytes = stride * size_t(config.input.height);
    auto* pixels = allocatePixels(bytes);
    if (!pixels)
        return false;
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels;
    config.output.u.RGBA.stride = int(stride);
    config.output.u.RGBA.size = bytes;
    if (WebPDecode(data, size_t(length), &config) != VP8_STATUS_OK) {
        WebPFreeDecBuffer(&config.output);
        std::free(pixels);
        return false;
    }
    WebPFreeDecBuffer(&config.output);
    adopt(pixels, int64_t(bytes), config.input.width, config.input.height, PixelFormat::RGBA8888, nullptr, 0);
    return true;
}

bool Image::initWithTGAData(const unsigned char* data, ssize_t length)
{
    reset();
    // The header alone says how large the pixels will be; a run-length file of a few bytes can
    // fill any size.
    ImageTGA header;
    if (!data || !tgaLoadHeader(data, long(length), &header) || !isDecodableSize(header.width, header.height))
        return false;
    std::unique_ptr<ImageTGA> tga = tgaLoadBuffer(data, long(length));
    if (!tga || tga->status != TGA_OK)
        return false;

    PixelFormat format = PixelFormat::NONE;
    if (tga->type == 2 || tga->type == 10) {
        switch (tga->pixelDepth) {
        case 32:
            format = PixelFormat::RGBA8888;
            break;
        case 24:
            format = PixelFormat::RGB888;
            break;
        case 16:
            format = PixelFormat::RGB5A1;
            break;
        default:
            return false;
        }
    } else if (tga->type == 3) {
        if (tga->pixelDepth != 8)
            return false;
        format = PixelFormat::I8;
    } else {
        return false;
    }

    const int64_t pixelBytes = int64_t(tga->width) * tga->height * (tga->pixelDepth / 8);
    adopt(tga->releasePixels(), pixelBytes, tga->width, tga->height, format, nullptr, 0);
    _fileType = Format::TGA;
    return true;
}

} // namespace engine
