/*
 * Builds the byte strings that the Image decoder tests feed in. Some are small real files encoded
 * through libpng, libjpeg, libtiff and libwebp. Others are hand-built headers for PVR, PKM, DDS,
 * KTX and TGA, JPEG streams made only of segments, and zlib, gzip and TXZ wrappers. The put*16/32
 * helpers fill fields at fixed offsets in zero-filled headers, and joined appends the body.
 * allSamples assembles the standard set and records, for each sample, the length below which a
 * truncated copy must fail. ExactBuffer hands the decoder a heap block exactly as long as asked.
 */
#include "ImageSamples.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <zlib.h>

#include "engine/renderer/ZipUtils.h"

namespace image_samples {

// Red rises with x and green with y from 0 to 255, blue is (x+y)*7 wrapped to a byte, and alpha
// falls from 255 to 55 along each row. For width 8 and x 7: red 255, alpha 255-200 = 55. The
// max(…,1) keeps a width or height of 1 from dividing by zero.
Bytes gradientRGBA(int width, int height)
{
    Bytes px(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &px[(size_t(y) * size_t(width) + size_t(x)) * 4];
            p[0] = uint8_t(x * 255 / std::max(width - 1, 1));
            p[1] = uint8_t(y * 255 / std::max(height - 1, 1));
            p[2] = uint8_t((x + y) * 7);
            p[3] = uint8_t(255 - x * 200 / std::max(width - 1, 1));
        }
    }
    return px;
}

namespace {

// libpng write callback: appends each piece of output to the Bytes vector registered as the io
// pointer.
void pngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void pngFlush(png_structp) {}

// libpng error handler: it must not return, so it leaves by throwing the library's message.
[[noreturn]] void pngFail(png_structp, png_const_charp message) { throw std::runtime_error(message); }

// Samples per pixel, used to size rows; palette images, and any unlisted type, count one index per
// pixel.
int pngChannels(int colorType)
{
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1; // palette
    }
}

} // namespace

// rows must hold height rows packed back to back at rowBytes each, with no padding between them.
Bytes encodePng(int width, int height, const Bytes& rows, const PngOptions& options)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), options.bitDepth, options.colorType,
                 options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // paletteRGB is read three bytes at a time; one or two trailing bytes are ignored.
    for (size_t i = 0; i + 2 < options.paletteRGB.size(); i += 3)
        palette.push_back(png_color{options.paletteRGB[i], options.paletteRGB[i + 1], options.paletteRGB[i + 2]});
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    // For palette images, transparency gives one alpha per palette entry. For other types, its
    // first two bytes form a big-endian 16-bit grey key: {255,128} gives 0xFF80.
    if (!options.transparency.empty()) {
        if (options.colorType == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(png, info, options.transparency.data(), int(options.transparency.size()), nullptr);
        } else {
            png_color_16 key{};
            key.gray = uint16_t((options.transparency[0] << 8) | options.transparency[1]);
            png_set_tRNS(png, info, nullptr, 0, &key);
        }
    }
    png_write_info(png, info);
    // Packed bytes per row, rounded up. The palette sample has width 8, one channel and depth 4,
    // so (32+7)/8 = 4; that is why it passes 8*4 bytes for 8 rows.
    const size_t rowBytes = (size_t(width) * size_t(pngChannels(options.colorType)) * size_t(options.bitDepth) + 7) / 8;
    std::vector<png_bytep> rowPointers(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        rowPointers[size_t(y)] = const_cast<png_bytep>(rows.data() + size_t(y) * rowBytes);
    png_write_image(png, rowPointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// pixels are interleaved at width*components bytes per row. jpeg_mem_dest allocates the output,
// which is copied into a vector and released with free after the compressor is destroyed.
Bytes encodeJpeg(int width, int height, int components, const Bytes& pixels, int quality, bool progressive,
                 bool arithmetic)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so it must come after it. Quality, progression and
    // arithmetic coding are set afterwards so the defaults do not overwrite them.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    cinfo.arith_code = arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + size_t(cinfo.next_scanline) * size_t(width) * size_t(components));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

// Compresses four bytes per pixel at quality 100, stored either as CMYK or converted to YCCK.
// Memory handling is the same as in encodeJpeg.
Bytes encodeAdobeInkJpeg(int width, int height, const Bytes& invertedCmyk, bool ycck)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, ycck ? JCS_YCCK : JCS_CMYK); // writes the Adobe marker
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(invertedCmyk.data() + size_t(cinfo.next_scanline) * size_t(width) * 4);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

// libtiff writes to a path, so the image goes to sample.tif in dir and is read back. A second call
// with the same dir overwrites that file. The whole image is one strip, and the fourth sample is
// marked as unassociated alpha.
Bytes encodeTiffRGBA(const std::string& dir, int width, int height, const Bytes& rgba)
{
    const std::string path = dir + "/sample.tif";
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        throw std::runtime_error("cannot write " + path);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
    uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    for (int y = 0; y < height; ++y)
        TIFFWriteScanline(tif, const_cast<uint8_t*>(rgba.data() + size_t(y) * size_t(width) * 4), uint32_t(y), 0);
    TIFFClose(tif);
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes encodeWebpLossless(int width, int height, const Bytes& rgba)
{
    uint8_t* out = nullptr;
    // The stride is width*4; the buffer libwebp allocates is copied, then released with WebPFree.
    const size_t size = WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &out);
    Bytes result(out, out + size);
    WebPFree(out);
    return result;
}

namespace {

// `head` then `tail`, made in one allocation: appending with insert() to a vector of constant
// size sets off GCC 12's -Warray-bounds at -O2 and above (a false alarm on its regrowth path).
Bytes joined(const Bytes& head, const uint8_t* tail, size_t tailSize)
{
    Bytes out(head.size() + tailSize);
    std::copy(head.begin(), head.end(), out.begin());
    std::copy(tail, tail + tailSize, out.begin() + std::ptrdiff_t(head.size()));
    return out;
}

Bytes joined(const Bytes& head, const Bytes& tail) { return joined(head, tail.data(), tail.size()); }

// A JPEG segment: its marker, its length (the length's own two bytes counted) and its body.
void appendJpegSegment(Bytes& out, uint8_t marker, const Bytes& body)
{
    // The length is big-endian and counts its own two bytes: a 65-byte body gives 67, written 0x00
    // 0x43.
    out.insert(out.end(), {0xFF, marker, uint8_t((body.size() + 2) >> 8), uint8_t(body.size() + 2)});
    out.insert(out.end(), body.begin(), body.end());
}

// The start of an image and a quantisation table of ones (8-bit, table 0), as every made-up
// scan file here begins.
Bytes jpegStartWithFlatTable()
{
    Bytes out{0xFF, 0xD8};
    // Body byte 0 packs precision and table number, both 0; the other 64 bytes are the table
    // entries.
    Bytes table(65, 1);
    table[0] = 0;
    appendJpegSegment(out, 0xDB, table);
    return out;
}

// windowBits selects the wrapper: 15 gives a zlib stream, 15+16 a gzip one. The output is sized
// from deflateBound plus slack so that one Z_FINISH call completes, then trimmed to total_out.
Bytes deflateWith(const Bytes& in, int windowBits)
{
    z_stream s{};
    deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&s, uLong(in.size())) + 32);
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = uInt(in.size());
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

} // namespace

Bytes gzip(const Bytes& in) { return deflateWith(in, 15 + 16); }

Bytes zlibCompress(const Bytes& in) { return deflateWith(in, 15); }

// Writes in place; the caller must already have sized b to hold the field at at.
void putLE16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

void putLE32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Big-endian counterparts of putLE16 and putLE32, used for the PNG, PKM and TXZ headers.
void putBE16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

void putBE32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// The frame header holds precision 8, big-endian height and width, and the component count. Each
// component then gets an id counting from 1, sampling 0x11 and quantisation table 0.
Bytes makeBareScanJpeg(int width, int height, int components, int scans, bool progressive)
{
    Bytes out = jpegStartWithFlatTable();
    auto segment = [&out](uint8_t marker, const Bytes& body) { appendJpegSegment(out, marker, body); };
    Bytes frame{8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), uint8_t(components)};
    for (int c = 1; c <= components; ++c)
        frame.insert(frame.end(), {uint8_t(c), 0x11, 0});
    segment(progressive ? 0xC2 : 0xC0, frame);
    // One code of one bit for symbol 0, in the DC table and the AC table: the end of a block.
    Bytes huffman;
    // Class byte 0x00 is DC table 0 and 0x10 is AC table 0. The sixteen counts are 1 then fifteen
    // zeros, followed by the single symbol 0.
    for (uint8_t tableClass : {0x00, 0x10}) {
        huffman.push_back(tableClass);
        huffman.push_back(1);
        huffman.insert(huffman.end(), 15, 0);
        huffman.push_back(0);
    }
    segment(0xC4, huffman);
    // Only scan headers are written, with no coded data between them. Progressive scans cover one
    // component each, cycling 1, 2, 3, …, so 48 scans over 3 components give each component 16.
    // Baseline scans list every component with tables 0.
    for (int scan = 0; scan < scans; ++scan) {
        if (progressive) {
            const uint8_t component = uint8_t(1 + scan % components);
            segment(0xDA, Bytes{1, component, 0x00, 1, 63, 0});
        } else {
            Bytes header{uint8_t(components)};
            for (int c = 1; c <= components; ++c)
                header.insert(header.end(), {uint8_t(c), 0x00});
            header.insert(header.end(), {0, 63, 0});
            segment(0xDA, header);
        }
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// Scan 0 is the DC first pass (spectral 0 to 0, approximation 0). Scan 1 is the AC first pass over
// 1 to 63 with low bit 1. Every later scan refines AC with high bit 1, low bit 0.
Bytes makeArithmeticScanJpeg(int width, int height, int scans)
{
    Bytes out = jpegStartWithFlatTable();
    auto segment = [&out](uint8_t marker, const Bytes& body) { appendJpegSegment(out, marker, body); };
    // Progressive, arithmetic-coded, one component; the coding conditions are the defaults.
    segment(0xCA, Bytes{8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), 1, 1, 0x11, 0});
    for (int scan = 0; scan < scans; ++scan) {
        // Component 1; spectral start and end; successive approximation high and low bits.
        if (scan == 0)
            segment(0xDA, Bytes{1, 1, 0x00, 0, 0, 0x00});
        else if (scan == 1)
            segment(0xDA, Bytes{1, 1, 0x00, 1, 63, 0x01});
        else
            segment(0xDA, Bytes{1, 1, 0x00, 1, 63, 0x10});
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// Builds one compressed text chunk holding inflatedBytes copies of 'x' and inserts that many
// chunks right after the header chunk. The rest of png is kept byte for byte.
Bytes withTextChunks(const Bytes& png, int chunks, size_t inflatedBytes, bool international)
{
    const Bytes text = zlibCompress(Bytes(inflatedBytes, 'x'));
    Bytes body{'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
    if (international)
        body.insert(body.end(), {1, 0, 0, 0}); // compressed, deflate, no language, no translation
    else
        body.push_back(0); // deflate
    body.insert(body.end(), text.begin(), text.end());
    // Sized whole at once: growing a vector of 8 by insert trips an optimiser's false bounds warning.
    Bytes chunk(8 + body.size() + 4);
    putBE32(chunk, 0, uint32_t(body.size()));
    std::memcpy(&chunk[4], international ? "iTXt" : "zTXt", 4);
    std::memcpy(&chunk[8], body.data(), body.size());
    // The CRC covers the chunk type and body but not the length field, as PNG requires.
    const uLong crc = crc32(0, chunk.data() + 4, uInt(4 + body.size()));
    putBE32(chunk, chunk.size() - 4, uint32_t(crc));

    // 8 signature bytes plus the header chunk's 4 length, 4 type, 13 data and 4 CRC bytes. png
    // must begin with a header chunk, as encodePng output does.
    constexpr size_t kAfterHeader = 8 + 25; // the signature and the header chunk
    Bytes out(png.begin(), png.begin() + std::ptrdiff_t(kAfterHeader));
    for (int i = 0; i < chunks; ++i)
        out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + std::ptrdiff_t(kAfterHeader), png.end());
    return out;
}

// The 16-byte header holds the four tag bytes, then compression and version as big-endian 16-bit
// values, with bytes 8 to 11 left zero. At 12 comes the length to report, followed by the zlib
// stream. A negative declaredLength writes the real payload size; any other value is written as
// given, cut to 32 bits.
Bytes makeTXZ(const Bytes& payload, uint16_t version, uint16_t compression, int64_t declaredLength)
{
    Bytes out(16);
    out[0] = 'T';
    out[1] = 'X';
    out[2] = 'Z';
    out[3] = '!';
    putBE16(out, 4, compression);
    putBE16(out, 6, version);
    putBE32(out, 12, uint32_t(declaredLength < 0 ? int64_t(payload.size()) : declaredLength));
    const Bytes body = zlibCompress(payload);
    return joined(out, body);
}

// Changes the last tag byte to 'p' and passes everything from byte 12 through
// ZipUtils::decodeEncodedPvr with the currently installed key, in whole 32-bit words. A tail of
// fewer than four bytes is left as it is. The words are copied to a vector and back so the call
// gets aligned uint32_t storage.
Bytes encipherTXZ(Bytes container)
{
    container[3] = 'p';
    const size_t words = (container.size() - 12) / 4;
    std::vector<uint32_t> w(words);
    std::memcpy(w.data(), container.data() + 12, words * 4);
    engine::ZipUtils::decodeEncodedPvr(w.data(), ssize_t(words));
    std::memcpy(container.data() + 12, w.data(), words * 4);
    return container;
}

// The 52-byte little-endian header holds the header size, height, width, mipmap count, format
// code, data length, bits per pixel, the tag at 44 and 1 at 48; all other fields stay zero. A
// negative dataLength writes the real body size.
Bytes makePvrV2(uint32_t width, uint32_t height, uint32_t formatCode, uint32_t bitsPerPixel, const Bytes& body,
                int64_t dataLength, uint32_t mipmapCount)
{
    Bytes out(52);
    putLE32(out, 0, 52);
    putLE32(out, 4, height);
    putLE32(out, 8, width);
    putLE32(out, 12, mipmapCount);
    putLE32(out, 16, formatCode);
    putLE32(out, 20, uint32_t(dataLength < 0 ? int64_t(body.size()) : dataLength));
    putLE32(out, 24, bitsPerPixel);
    std::memcpy(&out[44], "PVR!", 4);
    putLE32(out, 48, 1);
    return joined(out, body);
}

// Writes the tag and version byte, flags, channel letters and bit widths, height, width, 1 in each
// of the fields at 32 to 40, the mipmap count and the metadata length. metadataLength zero bytes
// sit between header and body. A declaredMetadataLength that is not negative lets the stated
// length differ from that area.
Bytes makePvrV3(uint32_t width, uint32_t height, const char letters[4], const uint8_t bits[4], const Bytes& body,
                uint32_t mipmapCount, uint32_t flags, uint32_t metadataLength, int64_t declaredMetadataLength)
{
    Bytes out(52 + metadataLength);
    out[0] = 'P';
    out[1] = 'V';
    out[2] = 'R';
    out[3] = 3;
    putLE32(out, 4, flags);
    std::memcpy(&out[8], letters, 4);
    std::memcpy(&out[12], bits, 4);
    putLE32(out, 24, height);
    putLE32(out, 28, width);
    putLE32(out, 32, 1);
    putLE32(out, 36, 1);
    putLE32(out, 40, 1);
    putLE32(out, 44, mipmapCount);
    putLE32(out, 48, uint32_t(declaredMetadataLength < 0 ? int64_t(metadataLength) : declaredMetadataLength));
    return joined(out, body);
}

// Encoded and visible sizes are written separately; allSamples uses an 8×8 encoding for a 7×6
// picture.
Bytes makePkm(uint16_t encodedWidth, uint16_t encodedHeight, uint16_t width, uint16_t height, const Bytes& blocks,
              uint16_t format)
{
    Bytes out(16);
    std::memcpy(out.data(), "PKM 10", 6);
    putBE16(out, 6, format);
    putBE16(out, 8, encodedWidth);
    putBE16(out, 10, encodedHeight);
    putBE16(out, 12, width);
    putBE16(out, 14, height);
    return joined(out, blocks);
}

// The 128-byte header holds the tag, structure size 124, height, width, mipmap count, pixel-format
// size 32, its flags and the four-character code. The blocks follow directly.
Bytes makeDds(uint32_t width, uint32_t height, uint32_t mipmapCount, const char fourCC[4], const Bytes& blocks)
{
    Bytes out(128);
    std::memcpy(out.data(), "DDS ", 4);
    putLE32(out, 4, 124);
    putLE32(out, 12, height);
    putLE32(out, 16, width);
    putLE32(out, 28, mipmapCount);
    putLE32(out, 76, 32);
    putLE32(out, 80, 4); // pixel format flags: four-character code present
    std::memcpy(&out[84], fourCC, 4);
    return joined(out, blocks);
}

// After the identifier come the endianness word, 1 at 20, the internal format, a base format,
// width, height, 1 at 52, the level count and the key/value length. That many zero bytes follow,
// then each level as a 32-bit size and its bytes. The count is levels.size() unless
// declaredMipmapCount is not negative.
Bytes makeKtx(uint32_t width, uint32_t height, uint32_t internalFormat, const std::vector<Bytes>& levels,
              uint32_t keyValueLength, int64_t declaredMipmapCount)
{
    static const uint8_t kIdentifier[12] = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
    Bytes out(64 + keyValueLength);
    std::memcpy(out.data(), kIdentifier, 12);
    putLE32(out, 12, 0x04030201);
    putLE32(out, 20, 1);
    putLE32(out, 28, internalFormat);
    putLE32(out, 32, 0x1907); // GL_RGB
    putLE32(out, 36, width);
    putLE32(out, 40, height);
    putLE32(out, 52, 1);
    putLE32(out, 56, uint32_t(declaredMipmapCount < 0 ? int64_t(levels.size()) : declaredMipmapCount));
    putLE32(out, 60, keyValueLength);
    for (const Bytes& level : levels) {
        Bytes size(4);
        putLE32(size, 0, uint32_t(level.size()));
        out = joined(joined(out, size), level);
    }
    return out;
}

// The 18-byte header holds the id length, image type, width, height, depth and descriptor. The id
// string follows, then the pixels exactly as given.
Bytes makeTga(uint8_t type, uint16_t width, uint16_t height, uint8_t depth, uint8_t descriptor, const Bytes& pixels,
              const std::string& id)
{
    Bytes out(18);
    out[0] = uint8_t(id.size());
    out[2] = type;
    putLE16(out, 12, width);
    putLE16(out, 14, height);
    out[16] = depth;
    out[17] = descriptor;
    return joined(joined(out, reinterpret_cast<const uint8_t*>(id.data()), id.size()), pixels);
}

// Allocates exactly length bytes, or 1 when length is 0 so there is a block to free, and copies as
// much of bytes as fits. If length exceeds bytes.size(), the tail is left uninitialised.
ExactBuffer::ExactBuffer(const Bytes& bytes, size_t length)
    : data(static_cast<uint8_t*>(std::malloc(length ? length : 1))), size(length)
{
    std::memcpy(data, bytes.data(), std::min(length, bytes.size()));
}

ExactBuffer::~ExactBuffer() { std::free(data); }

} // namespace image_samples

namespace image_samples {

// Installed before enciphering the .txzp sample and again before decoding it; the test file passes
// the same four words.
const uint32_t kSampleKey[4] = {0x0BADF00Du, 0x12345678u, 0x9ABCDEF0u, 0x0F1E2D3Cu};

namespace {

// Drops every fourth byte: a 16×16 gradient of 1024 bytes becomes 768.
Bytes rgbOf(const Bytes& rgba)
{
    Bytes rgb;
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return rgb;
}

// Keeps only the first byte of each pixel, the red ramp.
Bytes greyOf(const Bytes& rgba)
{
    Bytes grey;
    for (size_t i = 0; i < rgba.size(); i += 4)
        grey.push_back(rgba[i]);
    return grey;
}

// Repeatable filler, byte i = (i*37+11) mod 256: count blocks of blockSize bytes whose contents
// carry no meaning.
Bytes dxtBlocks(size_t count, size_t blockSize)
{
    Bytes b(count * blockSize);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = uint8_t(i * 37 + 11);
    return b;
}

} // namespace

// Each sample records mustFailBelow = size minus the given count, so cuts shorter than that must
// fail. For rgba.png that means any cut removing more than 12 bytes; a count of 0 means every
// truncation must fail.
std::vector<NamedSample> allSamples(const std::string& scratchDir)
{
    const Bytes rgba = gradientRGBA(8, 8);
    std::vector<NamedSample> out;
    auto add = [&](const std::string& name, Bytes bytes, long mustFailBelowFromEnd) {
        const size_t size = bytes.size();
        out.push_back({name, std::move(bytes), size - size_t(mustFailBelowFromEnd)});
    };

    const Bytes png = encodePng(8, 8, rgba);
    add("rgba.png", png, 12); // the IEND chunk is not needed
    PngOptions interlaced;
    interlaced.interlaced = true;
    add("interlaced.png", encodePng(8, 8, rgba, interlaced), 12);
    PngOptions palette;
    palette.colorType = 3;
    palette.bitDepth = 4;
    palette.paletteRGB = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    palette.transparency = {255, 128};
    add("palette.png", encodePng(8, 8, Bytes(8 * 4, 0x12), palette), 12);
    // The last two bytes, the end-of-image marker, may be missing and the file still decodes.
    add("rgb.jpg", encodeJpeg(16, 16, 3, rgbOf(gradientRGBA(16, 16)), 90), 2);
    add("grey.jpg", encodeJpeg(16, 8, 1, greyOf(gradientRGBA(16, 8)), 90), 2);
    add("rgba.tif", encodeTiffRGBA(scratchDir, 8, 8, rgba), 0);
    add("lossless.webp", encodeWebpLossless(8, 8, rgba), 0);
    add("rgba.png.gz", gzip(png), 0);
    // Version 1 here; the enciphered sample below uses makeTXZ's defaults.
    add("rgba.png.txz", makeTXZ(png, 1), 0);
    // Must come before encipherTXZ, which uses the installed key.
    engine::ZipUtils::setPvrEncryptionKey(kSampleKey[0], kSampleKey[1], kSampleKey[2], kSampleKey[3]);
    add("rgba.png.txzp", encipherTXZ(makeTXZ(png)), 0);
    // 32 bits per pixel over 8×8 gives a 256-byte body, which is the data length written when none
    // is given.
    add("rgba8888-v2.pvr", makePvrV2(8, 8, 18, 32, Bytes(rgba.begin(), rgba.end())), 0);
    const char letters[4] = {'r', 'g', 'b', 'a'};
    const uint8_t bits[4] = {8, 8, 8, 8};
    // The body is the 256-byte first level plus 48 filler bytes for the smaller levels. With 48
    // counted from the end, every cut inside the first level or earlier must fail, while cuts
    // among the trailing 48 bytes may succeed.
    Bytes levels = rgba;
    levels.insert(levels.end(), 16 + 16 + 16, 0x55);
    // Short smaller levels are dropped; only a short first level fails the file.
    add("rgba8888-v3.pvr", makePvrV3(8, 8, letters, bits, levels, 4, 2, 12), 48);
    // Four 8-byte blocks, enough for an 8×8 encoding as 2×2 blocks of 4×4 pixels.
    add("etc1.pkm", makePkm(8, 8, 7, 6, dxtBlocks(4, 8)), 0);
    // Four 4×4 blocks for the 8×8 level, then one each for the three smaller levels, matching the
    // mipmap count of 4.
    add("dxt1.dds", makeDds(8, 8, 4, "DXT1", dxtBlocks(4 + 1 + 1 + 1, 8)), 0);
    // An 8×4 image is two 4×4 blocks of 16 bytes.
    add("dxt5.dds", makeDds(8, 4, 1, "DXT5", dxtBlocks(2, 16)), 0);
    // Two levels of four and one 16-byte blocks, with 8 key/value bytes before them.
    add("atc.ktx", makeKtx(8, 8, 0x87EE, {dxtBlocks(4, 16), dxtBlocks(1, 16)}, 8), 0);
    // 4×3 pixels at 32 bits give 48 bytes; the id "id" adds two bytes after the header.
    add("raw.tga", makeTga(2, 4, 3, 32, 0x28, Bytes(4 * 3 * 4, 0x66), "id"), 0);
    // Run-length files end wherever their input ends, successfully.
    const Bytes rle = {0x83, 1, 2, 3, 0x02, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x87, 9, 9, 9};
    // Pushed directly so mustFailBelow is an absolute 18, the header length, rather than counted
    // from the end; only cuts into the header must fail.
    out.push_back({"rle.tga", makeTga(10, 5, 3, 24, 0x00, rle), 18});
    return out;
}

} // namespace image_samples
