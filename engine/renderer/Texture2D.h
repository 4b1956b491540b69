#pragma once

#include <GLES2/gl2.h>
#include <sys/types.h>

#include <functional>
#include <string>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"
#include "engine/renderer/FontDefinition.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/PixelFormat.h"

namespace engine {

class GLProgram;

// One GL texture and what drawing it needs to know: format, size in pixels and points,
// premultiplied colours, mipmaps, filtering and the default program. GL work happens on the
// main thread only; the pixel-format table and the conversions may run on any thread.
class Texture2D : public Ref
{
public:
    using PixelFormat = engine::PixelFormat;
    using PixelFormatInfo = engine::PixelFormatInfo;
    using PixelFormatInfoMap = engine::PixelFormatInfoMap;

    Texture2D();
    ~Texture2D() override;

    Texture2D(const Texture2D&) = delete;
    Texture2D& operator=(const Texture2D&) = delete;

    virtual std::string getDescription() const;

    // The formats that can be uploaded, one row each.
    static const PixelFormatInfoMap& getPixelFormatInfoMap();

    // ---- creation; each returns false and keeps no usable texture on failure ----
    bool initWithImage(Image* image);
    // NONE converts to the default alpha pixel format.
    bool initWithImage(Image* image, PixelFormat format);
    // One level of raw pixels already in `format`; the content size follows the pixel size.
    bool initWithData(const void* data, ssize_t dataLen, PixelFormat format, int pixelsWide, int pixelsHigh,
                      const Size& contentSize);
    bool initWithMipmaps(const MipmapInfo* mipmaps, int mipmapsNum, PixelFormat format, int pixelsWide, int pixelsHigh);
    // What another context needs to write a texture's pixels (see describePixelWrite).
    struct PixelWrite
    {
        GLuint name = 0;
        GLint internalFormat = 0;
        GLenum format = 0;
        GLenum type = 0;
        int width = 0;
        int height = 0;
        int alignment = 1;
        GLint minFilter = GL_LINEAR;
        GLint magFilter = GL_LINEAR;
        const unsigned char* pixels = nullptr;

        // With plain GL calls on the calling thread's current context, which must share the
        // texture's: binds it, sets its filters and wrapping as initWithImage does, writes the
        // pixels and waits for the GL to be done with them. Whether the GL took them.
        bool write() const;
    };
    // What writing `image` into the texture `name` as it is takes, on any thread; false for an
    // image that would need converting to `defaultFormat`, is compressed or has mipmaps (those
    // go through initWithImage).
    static bool describePixelWrite(Image* image, GLuint name, PixelFormat defaultFormat, PixelWrite* write);
    // As initWithImage, except that the pixels go into the texture `name` (made by the caller)
    // from a context that shares this one's objects: the texture is sized here and its pixels
    // looked at, and the first bind or delete of it waits until `settled` returns. False, with
    // the name left to the caller, for an image describePixelWrite refuses.
    bool initWithPixelsWrittenElsewhere(Image* image, GLuint name, std::function<void()> settled);
    // Replaces a rectangle of level 0 with pixels in the texture's own format.
    bool updateWithData(const void* data, int offsetX, int offsetY, int width, int height);
    // Text drawn by the platform in a system or named font.
    bool initWithString(const char* text, const FontDefinition& textDefinition);

    // Nearest or linear filtering; GL is touched only when the setting changes.
    void setAliasTexParameters();
    void setAntiAliasTexParameters();

    // ---- process-wide settings ----
    static void setDefaultAlphaPixelFormat(PixelFormat format);
    static PixelFormat getDefaultAlphaPixelFormat();
    // Whether legacy PVR files, which do not say, hold premultiplied colours.
    static void PVRImagesHavePremultipliedAlpha(bool haveAlphaPremultiplied);

    // Bits per pixel of this texture's format (0 when it has none).
    unsigned int getBitsPerPixelForFormat() const;
    static unsigned int getBitsPerPixelForFormat(PixelFormat format);

    // ---- CPU conversions between uncompressed formats ----
    // Converts `data` (in `originFormat`) to `format`. When a new buffer was made, *outData
    // points to it (malloc'ed, the caller frees it); otherwise *outData is `data` itself.
    // Returns the format the output is really in.
    static PixelFormat convertDataToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat originFormat,
                                           PixelFormat format, unsigned char** outData, ssize_t* outDataLen);
    static PixelFormat convertI8ToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat format,
                                         unsigned char** outData, ssize_t* outDataLen);
    static PixelFormat convertAI88ToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat format,
                                           unsigned char** outData, ssize_t* outDataLen);
    static PixelFormat convertRGB888ToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat format,
                                             unsigned char** outData, ssize_t* outDataLen);
    static PixelFormat convertRGBA8888ToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat format,
                                               unsigned char** outData, ssize_t* outDataLen);

    // ---- accessors ----
    PixelFormat getPixelFormat() const { return _pixelFormat; }
    int getPixelsWide() const { return _pixelsWide; }
    int getPixelsHigh() const { return _pixelsHigh; }
    GLuint getName() const { return _name; }
    // The live texture of a GL name, or null for a name no Texture2D made (or one deleted).
    static Texture2D* forName(GLuint name);
    float getMaxS() const { return _maxS; }
    void setMaxS(float maxS) { _maxS = maxS; }
    float getMaxT() const { return _maxT; }
    void setMaxT(float maxT) { _maxT = maxT; }
    const Size& getContentSizeInPixels() const { return _contentSize; }
    // In points: pixels divided by the director's content scale factor.
    Size getContentSize() const;
    bool hasPremultipliedAlpha() const { return _hasPremultipliedAlpha; }
    bool hasMipmaps() const { return _hasMipmaps; }
    // Whether every pixel given at load was fully opaque, so that drawing it at full opacity
    // needs no blending. Found once, from the pixels of a single-level RGBA8888, RGB888 or
    // RGB565 upload; anything else, and any later update, leaves it false.
    bool isOpaque() const { return _opaque; }
    // Whether every pixel given at load had one and the same colour (RGBA8888 and RGB888
    // uploads only): then `getSolidColor` is that colour as stored, and the texture can be
    // drawn as a plain colour without sampling it. Any later update clears it.
    bool hasSolidColor() const { return _solidColor; }
    const Color4B& getSolidColor() const { return _solid; }
    bool isAntialiased() const { return _antialiasEnabled; }
    // The program set, else the shader cache's plain textured one, looked up only now: most
    // textures are drawn only by nodes with programs of their own, and every program the
    // driver links keeps about 1 MB.
    GLProgram* getGLProgram() const;
    // Retains the new program and releases the old one.
    void setGLProgram(GLProgram* program);

private:
    // Looks at the pixels of a single-level upload once, for `isOpaque` and `hasSolidColor`.
    void inspectPixels(const unsigned char* data, PixelFormat format, int width, int height);
    // Takes whether the image's colours are premultiplied by their alpha.
    void adoptPremultipliedAlpha(const Image* image);

    // Uploads one level after converting from `imageFormat` to `format`.
    bool uploadConverted(const unsigned char* data, ssize_t dataLen, PixelFormat imageFormat, PixelFormat format,
                         int width, int height);

    PixelFormat _pixelFormat = PixelFormat::AUTO;
    int _pixelsWide = 0;
    int _pixelsHigh = 0;
    GLuint _name = 0;
    float _maxS = 0.0f;
    float _maxT = 0.0f;
    Size _contentSize;
    bool _hasPremultipliedAlpha = false;
    bool _hasMipmaps = false;
    bool _opaque = false;
    bool _solidColor = false;
    Color4B _solid;
    GLProgram* _shaderProgram = nullptr;
    bool _antialiasEnabled = true;
};

} // namespace engine
