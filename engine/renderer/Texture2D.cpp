/*
 * Wraps one GL texture object per Texture2D, made from an Image, raw bytes, mipmap levels or
 * rasterized text, with uncompressed pixels converted to a requested format first. Every creation
 * path ends in initWithMipmaps except initWithPixelsWrittenElsewhere, which adopts a name whose
 * pixels a PixelWrite puts in from another context. Each registered name goes into a process-wide
 * map so forName can find its texture. The default upload format and the PVR premultiplied-alpha
 * flag are process-wide settings read at creation. After a single-level uncompressed upload,
 * inspectPixels records whether the pixels are opaque or one solid colour.
 */
#include "engine/renderer/Texture2D.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <unordered_map>

#include "engine/base/Configuration.h"
#include "engine/base/EngineContext.h"
#include "engine/base/StringUtils.h"
#include "engine/renderer/TextRasterizer.h"
#include "engine/renderer/GLCalls.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/ShaderCache.h"

namespace engine {

namespace {

// AUTO is in no converter's target list, so until it is changed, uncompressed images go up in
// their own format.
PixelFormat g_defaultAlphaPixelFormat = PixelFormat::AUTO;
// Read only for PVR files whose premultiplied state the Image itself does not know.
bool g_PVRHaveAlphaPremultiplied = false;

// GL keeps raising errors until each one is read; a few reads clear what is pending, and a
// lost context (which answers forever) cannot trap us.
void clearPendingGLErrors()
{
    // The empty body is deliberate: each GetError call both returns and clears one pending error.
    for (int i = 0; i < 32 && gles::GetError() != GL_NO_ERROR; ++i) {
    }
}

int unpackAlignmentForRow(long long rowBytes)
{
    // Largest GL unpack alignment that divides the row length, so GL reads no padding: 16 bytes (4
    // RGBA pixels) gives 8, 18 bytes (6 RGB pixels) gives 2, 9 bytes (3 RGB pixels) gives 1.
    if (rowBytes % 8 == 0)
        return 8;
    if (rowBytes % 4 == 0)
        return 4;
    if (rowBytes % 2 == 0)
        return 2;
    return 1;
}

// ---- conversions ----

inline unsigned char intensity(unsigned r, unsigned g, unsigned b)
{
    // Rounded luma with weights 0.299, 0.587 and 0.114 in thousandths: pure red 255 gives (76245 +
    // 500) / 1000 = 76, and white stays 255.
    return static_cast<unsigned char>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

inline void put16(unsigned char* out, ssize_t i, unsigned value)
{
    const uint16_t v = static_cast<uint16_t>(value);
    // memcpy stores the 16-bit value in host byte order, the order GL reads its packed 16-bit
    // types in, with no alignment demand on `out`.
    std::memcpy(out + i * 2, &v, 2);
}

inline unsigned rgb565(unsigned r, unsigned g, unsigned b)
{
    // Keeps the top 5, 6 and 5 bits: r 255, g 128, b 64 give 0xF800 | 0x400 | 8 = 0xFC08.
    return ((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3);
}

inline unsigned rgba4444(unsigned r, unsigned g, unsigned b, unsigned a4)
{
    // Top four bits of each colour; the caller has already reduced alpha to four bits.
    return ((r & 0xF0) << 8) | ((g & 0xF0) << 4) | (b & 0xF0) | a4;
}

inline unsigned rgb5a1(unsigned r, unsigned g, unsigned b, unsigned a1)
{
    // Top five bits of each colour; the caller has already reduced alpha to one bit.
    return ((r & 0xF8) << 8) | ((g & 0xF8) << 3) | ((b & 0xF8) >> 2) | a1;
}

int bytesPerPixel(PixelFormat format)
{
    const PixelFormatInfo* info = findPixelFormatInfo(format);
    // Zero for compressed or unlisted formats, which have no fixed bytes per pixel.
    return info && !info->compressed ? info->bpp / 8 : 0;
}

// One source pixel as r, g, b, a (intensity formats repeat I).
using PixelReader = void (*)(const unsigned char* p, unsigned& r, unsigned& g, unsigned& b, unsigned& a);

void readI8(const unsigned char* p, unsigned& r, unsigned& g, unsigned& b, unsigned& a)
{
    r = g = b = p[0];
    a = 255;
}
void readAI88(const unsigned char* p, unsigned& r, unsigned& g, unsigned& b, unsigned& a)
{
    r = g = b = p[0];
    a = p[1];
}
void readRGB888(const unsigned char* p, unsigned& r, unsigned& g, unsigned& b, unsigned& a)
{
    r = p[0];
    g = p[1];
    b = p[2];
    a = 255;
}
void readRGBA8888(const unsigned char* p, unsigned& r, unsigned& g, unsigned& b, unsigned& a)
{
    r = p[0];
    g = p[1];
    b = p[2];
    a = p[3];
}

// The shared body of the four converters. `targets` lists what this source converts to;
// `intensitySource` means the source's own byte is the intensity (no weighted sum).
PixelFormat convertPixels(const unsigned char* data, ssize_t dataLen, PixelFormat source, PixelReader read,
                          bool intensitySource, std::initializer_list<PixelFormat> targets, PixelFormat format,
                          unsigned char** outData, ssize_t* outDataLen)
{
    // A target missing from `targets` (AUTO and the source's own format included) hands back the
    // caller's pointer with the source format; callers tell this from a conversion by comparing
    // pointers.
    bool known = false;
    for (PixelFormat t : targets)
        known = known || t == format;
    if (!known || !data || dataLen <= 0) {
        *outData = const_cast<unsigned char*>(data);
        *outDataLen = dataLen;
        return source;
    }

    const int inBpp = bytesPerPixel(source);
    const int outBpp = bytesPerPixel(format);
    // A trailing partial pixel is dropped: 10 bytes of AI88 are 5 pixels, giving 20 bytes of
    // RGBA8888.
    const ssize_t count = dataLen / inBpp;
    const ssize_t outLen = count * outBpp;
    // At least one byte is asked for so that an empty result still yields a non-null pointer.
    auto* out = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(outLen > 0 ? outLen : 1)));
    if (!out) {
        *outData = nullptr;
        *outDataLen = 0;
        // On allocation failure the output is null with the target format; uploadConverted treats
        // a null result for non-null input as failure.
        return format;
    }

    for (ssize_t i = 0; i < count; ++i) {
        unsigned r, g, b, a;
        read(data + i * inBpp, r, g, b, a);
        // Intensity sources already hold grey in r, so the weighted sum is used only for colour
        // sources.
        const unsigned in = intensitySource ? r : intensity(r, g, b);
        switch (format) {
        case PixelFormat::RGBA8888:
            out[i * 4] = static_cast<unsigned char>(r);
            out[i * 4 + 1] = static_cast<unsigned char>(g);
            out[i * 4 + 2] = static_cast<unsigned char>(b);
            out[i * 4 + 3] = static_cast<unsigned char>(a);
            break;
        case PixelFormat::RGB888:
            out[i * 3] = static_cast<unsigned char>(r);
            out[i * 3 + 1] = static_cast<unsigned char>(g);
            out[i * 3 + 2] = static_cast<unsigned char>(b);
            break;
        case PixelFormat::RGB565:
            // Grey fills all three fields: 255 gives 31 << 11 | 63 << 5 | 31 = 0xFFFF.
            put16(out, i, intensitySource ? ((in >> 3) << 11) | ((in >> 2) << 5) | (in >> 3) : rgb565(r, g, b));
            break;
        case PixelFormat::A8:
            out[i] = static_cast<unsigned char>(a);
            break;
        case PixelFormat::I8:
            out[i] = static_cast<unsigned char>(in);
            break;
        case PixelFormat::AI88:
            out[i * 2] = static_cast<unsigned char>(in);
            out[i * 2 + 1] = static_cast<unsigned char>(a);
            break;
        case PixelFormat::RGBA4444:
            if (intensitySource) {
                const unsigned n = in >> 4;
                // The top four bits of grey repeat in each colour field: grey 0xAB with alpha 255
                // gives 0xAAAF.
                put16(out, i, (n << 12) | (n << 8) | (n << 4) | (a >> 4));
            } else {
                put16(out, i, rgba4444(r, g, b, a >> 4));
            }
            break;
        case PixelFormat::RGB5A1:
            if (intensitySource) {
                const unsigned n = in >> 3;
                // Alpha 128 or above sets the single alpha bit.
                put16(out, i, (n << 11) | (n << 6) | (n << 1) | (a >> 7));
            } else {
                put16(out, i, rgb5a1(r, g, b, a >> 7));
            }
            break;
        default:
            break;
        }
    }
    *outData = out;
    *outDataLen = outLen;
    return format;
}

} // namespace

// ---------------------------------------------------------------------------------------------

namespace {

// GL name -> texture, for code that meets a texture only by its name (the renderer's batches).
std::unordered_map<GLuint, Texture2D*>& texturesByName()
{
    // Holds raw pointers; entries are erased when a texture deletes or replaces its GL name, so
    // each entry names a live texture.
    static std::unordered_map<GLuint, Texture2D*> textures;
    return textures;
}

} // namespace

Texture2D* Texture2D::forName(GLuint name)
{
    // Null for names no Texture2D has registered.
    auto found = texturesByName().find(name);
    return found == texturesByName().end() ? nullptr : found->second;
}

Texture2D::Texture2D() = default;

Texture2D::~Texture2D()
{
    // Drops the program reference taken in setGLProgram.
    if (_shaderProgram)
        _shaderProgram->release();
    if (_name) {
        // The map entry goes before the name is deleted, since GL may hand the same name to the
        // next texture created.
        texturesByName().erase(_name);
        GL::deleteTexture(_name);
    }
}

std::string Texture2D::getDescription() const
{
    return StringUtils::format("<Texture2D | Name = %u | Dimensions = %ld x %ld | Coordinates = (%.2f, %.2f)>", _name,
                               static_cast<long>(_pixelsWide), static_cast<long>(_pixelsHigh),
                               static_cast<double>(_maxS), static_cast<double>(_maxT));
}

const Texture2D::PixelFormatInfoMap& Texture2D::getPixelFormatInfoMap()
{
    return engine::getPixelFormatInfoMap();
}

Size Texture2D::getContentSize() const
{
    const float scale = EngineContext::get()->getContentScaleFactor();
    // Content size is stored in pixels; dividing by the scale factor gives points, e.g. 200 pixels
    // at scale 2 report 100.
    return Size(_contentSize.width / scale, _contentSize.height / scale);
}

GLProgram* Texture2D::getGLProgram() const
{
    if (_shaderProgram)
        return _shaderProgram;
    // Without a program of its own, the shared position-texture shader is returned; it is not
    // retained here.
    return ShaderCache::getInstance()->getProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE);
}

void Texture2D::setGLProgram(GLProgram* program)
{
    // Retaining before releasing keeps a reset to the program already held from dropping its last
    // reference in between.
    if (program)
        program->retain();
    if (_shaderProgram)
        _shaderProgram->release();
    _shaderProgram = program;
}

// ---- creation ----

bool Texture2D::initWithImage(Image* image)
{
    // NONE selects the process-wide default format in the overload below.
    return initWithImage(image, PixelFormat::NONE);
}

bool Texture2D::initWithImage(Image* image, PixelFormat format)
{
    if (!image)
        return false;

    const int width = image->getWidth();
    const int height = image->getHeight();
    const int maxTextureSize = Configuration::getInstance()->getMaxTextureSize();
    if (width > maxTextureSize || height > maxTextureSize)
        return false;

    const PixelFormat renderFormat = image->getRenderFormat();
    const PixelFormatInfo* info = findPixelFormatInfo(renderFormat);
    bool ok;
    // Mipmapped images go up level by level in their stored format, without conversion.
    if (image->getNumberOfMipmaps() > 1) {
        ok = initWithMipmaps(image->getMipmaps(), image->getNumberOfMipmaps(), renderFormat, width, height);
    } else if (info && info->compressed) {
        ok = initWithData(image->getData(), image->getDataLen(), renderFormat, width, height,
                          Size(static_cast<float>(width), static_cast<float>(height)));
    } else {
        const PixelFormat target = format == PixelFormat::NONE ? g_defaultAlphaPixelFormat : format;
        ok = uploadConverted(image->getData(), image->getDataLen(), renderFormat, target, width, height);
    }

    // Every kind of upload keeps what the image knows about its colours; mipmapped and
    // compressed images are no exception.
    if (ok)
        adoptPremultipliedAlpha(image);
    return ok;
}

void Texture2D::adoptPremultipliedAlpha(const Image* image)
{
    // The image's own knowledge wins; the PVR setting applies only when it has none, and any other
    // file is taken as straight alpha.
    if (image->isPremultipliedAlphaKnown())
        _hasPremultipliedAlpha = image->hasPremultipliedAlpha();
    else if (image->getFileType() == Image::Format::PVR)
        _hasPremultipliedAlpha = g_PVRHaveAlphaPremultiplied;
    else
        _hasPremultipliedAlpha = false;
}

bool Texture2D::describePixelWrite(Image* image, GLuint name, PixelFormat defaultFormat, PixelWrite* write)
{
    // Mipmapped images and images without data cannot be written by one PixelWrite.
    if (!image || !write || image->getNumberOfMipmaps() > 1 || !image->getData())
        return false;
    const int width = image->getWidth();
    const int height = image->getHeight();
    const PixelFormat format = image->getRenderFormat();
    const PixelFormatInfo* info = findPixelFormatInfo(format);
    if (width <= 0 || height <= 0 || !info || info->compressed)
        return false;
    // Only pixels that go to the GL as they are: a conversion is left to initWithImage.
    unsigned char* converted = nullptr;
    ssize_t convertedLen = 0;
    // Any real conversion returns a new block; it is freed and the image is left for
    // initWithImage.
    const PixelFormat uploadFormat =
        convertDataToFormat(image->getData(), image->getDataLen(), format, defaultFormat, &converted, &convertedLen);
    if (converted != image->getData()) {
        std::free(converted);
        return false;
    }
    // The length check keeps glTexImage2D from reading beyond the image's bytes.
    if (uploadFormat != format ||
        image->getDataLen() < static_cast<ssize_t>(static_cast<long long>(width) * height * info->bpp / 8))
        return false;
    write->name = name;
    write->internalFormat = static_cast<GLint>(info->internalFormat);
    write->format = info->format;
    write->type = info->type;
    write->width = width;
    write->height = height;
    write->alignment = unpackAlignmentForRow(static_cast<long long>(width) * info->bpp / 8);
    // As a new texture is made: antialiased.
    write->minFilter = GL_LINEAR;
    write->magFilter = GL_LINEAR;
    write->pixels = image->getData();
    return true;
}

bool Texture2D::initWithPixelsWrittenElsewhere(Image* image, GLuint name, std::function<void()> settled)
{
    PixelWrite write;
    // A texture that already has a name, or a zero name, is refused, so an existing registration
    // is never overwritten.
    if (_name || !name || !describePixelWrite(image, name, g_defaultAlphaPixelFormat, &write))
        return false;
    const int maxTextureSize = Configuration::getInstance()->getMaxTextureSize();
    if (write.width > maxTextureSize || write.height > maxTextureSize)
        return false;
    _name = name;
    // From here the texture owns `name`: the destructor erases and deletes it like a name it
    // generated.
    texturesByName()[_name] = this;
    GL::settleBeforeUse(_name, std::move(settled));

    const PixelFormat format = image->getRenderFormat();
    _contentSize = Size(static_cast<float>(write.width), static_cast<float>(write.height));
    _pixelsWide = write.width;
    _pixelsHigh = write.height;
    _pixelFormat = format;
    _maxS = 1.0f;
    _maxT = 1.0f;
    _hasMipmaps = false;
    _antialiasEnabled = true;
    _opaque = false;
    _solidColor = false;
    // The flags come from the image's bytes, as this path has pixels only in memory.
    inspectPixels(image->getData(), format, write.width, write.height);
    adoptPremultipliedAlpha(image);
    return true;
}

bool Texture2D::PixelWrite::write() const
{
    // Plain GL: the engine's wrappers and state cache belong to the main thread.
    while (glGetError() != GL_NO_ERROR) {
    }
    // The caller's binding is put back: on the main thread the state cache counts on it.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // Filters and wrap are set on this name while it is bound; clamp-to-edge is what GL ES 2
    // requires for non-power-of-two sizes.
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, type, pixels);
    // The error is read before the old binding returns, so the rebind cannot mix into the upload's
    // result.
    const bool ok = glGetError() == GL_NO_ERROR;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    // Another context sees the pixels once they are written and it binds the texture again.
    glFinish();
    return ok;
}

bool Texture2D::uploadConverted(const unsigned char* data, ssize_t dataLen, PixelFormat imageFormat,
                                PixelFormat format, int width, int height)
{
    unsigned char* converted = nullptr;
    ssize_t convertedLen = 0;
    const PixelFormat uploadFormat =
        convertDataToFormat(data, dataLen, imageFormat, format, &converted, &convertedLen);
    // A null result for non-null data is a failed allocation; null data passes through and asks GL
    // for storage without pixels.
    if (!converted && data)
        return false;

    const bool ok = initWithData(converted, convertedLen, uploadFormat, width, height,
                                 Size(static_cast<float>(width), static_cast<float>(height)));
    // Only a new block from a real conversion is freed; an unchanged pointer still belongs to the
    // caller.
    if (converted != data)
        std::free(converted);
    return ok;
}

bool Texture2D::initWithData(const void* data, ssize_t dataLen, PixelFormat format, int pixelsWide, int pixelsHigh,
                             const Size& contentSize)
{
    MipmapInfo level;
    level.address = static_cast<unsigned char*>(const_cast<void*>(data));
    // MipmapInfo holds an int length, so sizes beyond int range are refused instead of being
    // truncated.
    if (dataLen < 0 || dataLen > std::numeric_limits<int>::max())
        return false;
    level.len = static_cast<int>(dataLen);
    return initWithMipmaps(&level, 1, format, pixelsWide, pixelsHigh);
}

bool Texture2D::initWithMipmaps(const MipmapInfo* mipmaps, int mipmapsNum, PixelFormat format, int pixelsWide,
                                int pixelsHigh)
{
    // Re-initialising drops the old GL name and its map entry first, so an early return below
    // leaves the texture without a name.
    if (_name) {
        texturesByName().erase(_name);
        GL::deleteTexture(_name);
        _name = 0;
    }
    _opaque = false;
    _solidColor = false;

    if (mipmapsNum < 1 || !mipmaps || pixelsWide < 0 || pixelsHigh < 0)
        return false;
    const PixelFormatInfo* info = findPixelFormatInfo(format);
    if (!info)
        return false;
    Configuration* conf = Configuration::getInstance();
    if (info->compressed && !conf->supportsPVRTC() && !conf->supportsETC() && !conf->supportsS3TC() &&
        !conf->supportsATITC())
        return false;

    // Uncompressed levels must hold every pixel GL will read: no read past the caller's bytes.
    if (!info->compressed) {
        long long w = pixelsWide;
        long long h = pixelsHigh;
        for (int i = 0; i < mipmapsNum; ++i) {
            // Level sizes halve down to 1: a 100 × 60 RGBA8888 base with three levels needs 24000,
            // 6000 and 1500 bytes.
            const long long needed = w * h * info->bpp / 8;
            if (mipmaps[i].address && mipmaps[i].len < needed)
                return false;
            // A single null level asks GL for storage without pixels; a null level inside a chain
            // is refused.
            if (!mipmaps[i].address && mipmapsNum > 1)
                return false;
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
    } else {
        for (int i = 0; i < mipmapsNum; ++i)
            if (!mipmaps[i].address || mipmaps[i].len <= 0)
                return false;
    }

    // One uncompressed level gets the alignment its rows allow; mip chains and compressed data use
    // 1, which never expects row padding.
    if (!info->compressed && mipmapsNum == 1)
        gles::PixelStorei(GL_UNPACK_ALIGNMENT,
                          unpackAlignmentForRow(static_cast<long long>(pixelsWide) * info->bpp / 8));
    else
        gles::PixelStorei(GL_UNPACK_ALIGNMENT, 1);

    gles::GenTextures(1, &_name);
    // Registered so that batches meeting only the GL name can reach this texture through forName.
    texturesByName()[_name] = this;
    GL::bindTexture2D(_name);

    // A single level must not get a mipmap filter, which would sample levels GL never received;
    // chains pick the nearest level and filter within it by the antialias flag.
    if (mipmapsNum == 1)
        gles::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, _antialiasEnabled ? GL_LINEAR : GL_NEAREST);
    else
        gles::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                            _antialiasEnabled ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
    gles::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, _antialiasEnabled ? GL_LINEAR : GL_NEAREST);
    gles::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gles::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    // An error left behind by unrelated code must not fail this upload.
    clearPendingGLErrors();

    int width = pixelsWide;
    int height = pixelsHigh;
    for (int i = 0; i < mipmapsNum; ++i) {
        const unsigned char* bytes = mipmaps[i].address;
        if (info->compressed)
            gles::CompressedTexImage2D(GL_TEXTURE_2D, i, info->internalFormat, width, height, 0, mipmaps[i].len,
                                       bytes);
        else
            gles::TexImage2D(GL_TEXTURE_2D, i, static_cast<GLint>(info->internalFormat), width, height, 0,
                             info->format, info->type, bytes);
        // Any level GL rejects ends the upload with false.
        if (gles::GetError() != GL_NO_ERROR)
            return false;
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }

    _contentSize = Size(static_cast<float>(pixelsWide), static_cast<float>(pixelsHigh));
    _pixelsWide = pixelsWide;
    _pixelsHigh = pixelsHigh;
    _pixelFormat = format;
    _maxS = 1.0f;
    _maxT = 1.0f;
    // Straight alpha by default; initWithImage and initWithString set the real value after this
    // returns.
    _hasPremultipliedAlpha = false;
    _hasMipmaps = mipmapsNum > 1;
    // Only one uncompressed level held in memory is inspected; other uploads leave opaque and
    // solid false.
    if (mipmapsNum == 1 && !info->compressed && mipmaps[0].address)
        inspectPixels(mipmaps[0].address, format, pixelsWide, pixelsHigh);

    return true;
}

void Texture2D::inspectPixels(const unsigned char* data, PixelFormat format, int width, int height)
{
    // Empty images stay marked neither opaque nor solid.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (count == 0)
        return;
    switch (format) {
    case PixelFormat::RGB565:
        // RGB565 has no alpha, so it is opaque; its colours are not scanned.
        _opaque = true;
        break;
    case PixelFormat::RGB888: {
        _opaque = true;
        bool same = true;
        // Each pixel is compared with the first, and the scan stops at the first difference.
        for (size_t i = 1; i < count && same; ++i)
            same = std::memcmp(data + i * 3, data, 3) == 0;
        _solidColor = same;
        _solid = Color4B(data[0], data[1], data[2], 255);
        break;
    }
    case PixelFormat::RGBA8888: {
        // One pass for both: a differing pixel ends the colour test, a translucent one the
        // opacity test, and the scan stops once neither can still hold.
        bool opaque = true;
        bool same = true;
        for (size_t i = 0; i < count && (opaque || same); ++i) {
            const unsigned char* pixel = data + i * 4;
            opaque = opaque && pixel[3] == 255;
            same = same && std::memcmp(pixel, data, 4) == 0;
        }
        _opaque = opaque;
        _solidColor = same;
        // _solid is taken from the first pixel even when the image is not solid; only _solidColor
        // says whether it stands for all.
        _solid = Color4B(data[0], data[1], data[2], data[3]);
        break;
    }
    default:
        break;
    }
}

bool Texture2D::updateWithData(const void* data, int offsetX, int offsetY, int width, int height)
{
    if (!_name)
        return false;
    // The new pixels were not looked at.
    _opaque = false;
    _solidColor = false;
    const PixelFormatInfo* info = findPixelFormatInfo(_pixelFormat);
    // Compressed or unknown formats take no partial update here.
    if (!info || info->compressed)
        return false;
    GL::bindTexture2D(_name);
    // The rows are the update's own, not the texture's: GL must not read them padded to an
    // alignment that a wider upload left behind.
    gles::PixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignmentForRow(static_cast<long long>(width) * info->bpp / 8));
    // Data is read in the texture's own format; no conversion happens on update.
    gles::TexSubImage2D(GL_TEXTURE_2D, 0, offsetX, offsetY, width, height, info->format, info->type, data);
    return true;
}

bool Texture2D::initWithString(const char* text, const FontDefinition& textDefinition)
{
    // Null or empty text yields no texture.
    if (!text || !*text)
        return false;

    uint8_t align;
    switch (textDefinition._vertAlignment) {
    case TextVAlignment::TOP:
        align = TextRasterizer::ALIGN_V_TOP;
        break;
    case TextVAlignment::CENTER:
        align = TextRasterizer::ALIGN_V_CENTER;
        break;
    case TextVAlignment::BOTTOM:
        align = TextRasterizer::ALIGN_V_BOTTOM;
        break;
    // An unknown vertical alignment refuses the text, while an unknown horizontal one falls back
    // to centred.
    default:
        return false;
    }
    switch (textDefinition._alignment) {
    case TextHAlignment::LEFT:
        align |= TextRasterizer::ALIGN_H_LEFT;
        break;
    case TextHAlignment::RIGHT:
        align |= TextRasterizer::ALIGN_H_RIGHT;
        break;
    default:
        align |= TextRasterizer::ALIGN_H_CENTER;
        break;
    }

    const float scale = EngineContext::get()->getContentScaleFactor();
    FontDefinition def = textDefinition;
    // Sizes go to the rasterizer in pixels: font size 12 at scale 2 becomes 24, with fractional
    // results truncated.
    def._fontSize = static_cast<int>(static_cast<float>(def._fontSize) * scale);
    def._dimensions.width *= scale;
    def._dimensions.height *= scale;
    def._stroke._strokeSize *= scale;
    // Shadows are turned off for every rasterized string.
    def._shadow._shadowEnabled = false;

    int width = 0;
    int height = 0;
    Data bitmap = TextRasterizer::draw(text, def, align, width, height);
    if (bitmap.isNull())
        return false;

    // The bitmap is RGBA8888 with rows from the top, converted to the default format as an image
    // would be.
    const bool ok = uploadConverted(bitmap.getBytes(), bitmap.getSize(), PixelFormat::RGBA8888,
                                    g_defaultAlphaPixelFormat, width, height);
    // The rasterizer's pixels are premultiplied; flagged otherwise they would be blended by
    // their alpha a second time, with dark fringes.
    _hasPremultipliedAlpha = true;
    return ok;
}

// ---- filtering ----

void Texture2D::setAliasTexParameters()
{
    // The flag is kept even with no name yet, so the next initWithMipmaps uses nearest filtering.
    if (!_antialiasEnabled)
        return;
    _antialiasEnabled = false;
    if (!_name)
        return;
    GL::bindTexture2D(_name);
    // Mipmapped textures keep picking the nearest level, now sampling it without interpolation.
    gles::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, _hasMipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    gles::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

void Texture2D::setAntiAliasTexParameters()
{
    if (_antialiasEnabled)
        return;
    _antialiasEnabled = true;
    if (!_name)
        return;
    GL::bindTexture2D(_name);
    gles::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, _hasMipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    gles::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// ---- process-wide settings ----

void Texture2D::setDefaultAlphaPixelFormat(PixelFormat format)
{
    g_defaultAlphaPixelFormat = format;
}

Texture2D::PixelFormat Texture2D::getDefaultAlphaPixelFormat()
{
    return g_defaultAlphaPixelFormat;
}

void Texture2D::PVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied)
{
    g_PVRHaveAlphaPremultiplied = haveAlphaPremultiplied;
}

unsigned int Texture2D::getBitsPerPixelForFormat() const
{
    return getBitsPerPixelForFormat(_pixelFormat);
}

unsigned int Texture2D::getBitsPerPixelForFormat(PixelFormat format)
{
    const PixelFormatInfo* info = findPixelFormatInfo(format);
    // Zero for formats not in the info table.
    return info ? static_cast<unsigned int>(info->bpp) : 0;
}

// ---- conversions ----

Texture2D::PixelFormat Texture2D::convertDataToFormat(const unsigned char* data, ssize_t dataLen,
                                                      PixelFormat originFormat, PixelFormat format,
                                                      unsigned char** outData, ssize_t* outDataLen)
{
    // Only the four uncompressed source formats are converted; any other, compressed ones
    // included, passes through unchanged with its own format.
    switch (originFormat) {
    case PixelFormat::I8:
        return convertI8ToFormat(data, dataLen, format, outData, outDataLen);
    case PixelFormat::AI88:
        return convertAI88ToFormat(data, dataLen, format, outData, outDataLen);
    case PixelFormat::RGB888:
        return convertRGB888ToFormat(data, dataLen, format, outData, outDataLen);
    case PixelFormat::RGBA8888:
        return convertRGBA8888ToFormat(data, dataLen, format, outData, outDataLen);
    default:
        *outData = const_cast<unsigned char*>(data);
        *outDataLen = dataLen;
        return originFormat;
    }
}

Texture2D::PixelFormat Texture2D::convertI8ToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat format,
                                                    unsigned char** outData, ssize_t* outDataLen)
{
    // Targets leave out A8, since I8 carries no alpha, and I8 itself.
    return convertPixels(data, dataLen, PixelFormat::I8, readI8, true,
                         {PixelFormat::RGBA8888, PixelFormat::RGB888, PixelFormat::RGB565, PixelFormat::AI88,
                          PixelFormat::RGBA4444, PixelFormat::RGB5A1},
                         format, outData, outDataLen);
}

Texture2D::PixelFormat Texture2D::convertAI88ToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat format,
                                                      unsigned char** outData, ssize_t* outDataLen)
{
    return convertPixels(data, dataLen, PixelFormat::AI88, readAI88, true,
                         {PixelFormat::RGBA8888, PixelFormat::RGB888, PixelFormat::RGB565, PixelFormat::A8,
                          PixelFormat::I8, PixelFormat::RGBA4444, PixelFormat::RGB5A1},
                         format, outData, outDataLen);
}

Texture2D::PixelFormat Texture2D::convertRGB888ToFormat(const unsigned char* data, ssize_t dataLen,
                                                        PixelFormat format, unsigned char** outData,
                                                        ssize_t* outDataLen)
{
    // No A8 target, as every RGB888 alpha would be 255.
    return convertPixels(data, dataLen, PixelFormat::RGB888, readRGB888, false,
                         {PixelFormat::RGBA8888, PixelFormat::RGB565, PixelFormat::I8, PixelFormat::AI88,
                          PixelFormat::RGBA4444, PixelFormat::RGB5A1},
                         format, outData, outDataLen);
}

Texture2D::PixelFormat Texture2D::convertRGBA8888ToFormat(const unsigned char* data, ssize_t dataLen,
                                                          PixelFormat format, unsigned char** outData,
                                                          ssize_t* outDataLen)
{
    // Every uncompressed target except RGBA8888 itself.
    return convertPixels(data, dataLen, PixelFormat::RGBA8888, readRGBA8888, false,
                         {PixelFormat::RGB888, PixelFormat::RGB565, PixelFormat::A8, PixelFormat::I8,
                          PixelFormat::AI88, PixelFormat::RGBA4444, PixelFormat::RGB5A1},
                         format, outData, outDataLen);
}

} // namespace engine
