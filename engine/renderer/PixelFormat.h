#pragma once

#include <GLES2/gl2.h>

#include <map>

namespace engine {

// The pixel formats a texture can hold. Texture2D exposes this enum as Texture2D::PixelFormat;
// it lives on its own so that images can name formats without pulling in the texture class.
enum class PixelFormat
{
    AUTO = 0,
    BGRA8888 = 1,
    RGBA8888 = 2,
    RGB888 = 3,
    RGB565 = 4,
    A8 = 5,
    I8 = 6,
    AI88 = 7,
    RGBA4444 = 8,
    RGB5A1 = 9,
    PVRTC4 = 10,
    PVRTC4A = 11,
    PVRTC2 = 12,
    PVRTC2A = 13,
    ETC = 14,
    S3TC_DXT1 = 15,
    S3TC_DXT3 = 16,
    S3TC_DXT5 = 17,
    ATC_RGB = 18,
    ATC_EXPLICIT_ALPHA = 19,
    ATC_INTERPOLATED_ALPHA = 20,
    NONE = -1,
};

// How one pixel format is uploaded: the GL enums, its size and its flags.
struct PixelFormatInfo
{
    GLenum internalFormat;
    GLenum format; // all bits set for compressed formats, which have no separate format
    GLenum type;   // likewise
    int bpp;
    bool compressed;
    bool alpha;
};

using PixelFormatInfoMap = std::map<PixelFormat, PixelFormatInfo>;

// The formats that can be uploaded. ETC, S3TC and ATC have no row: such data is decoded to
// plain pixels before it reaches a texture. Read-only, so any thread may read it.
const PixelFormatInfoMap& getPixelFormatInfoMap();

// The row of a format, or null when the format cannot be uploaded.
const PixelFormatInfo* findPixelFormatInfo(PixelFormat format);

} // namespace engine
