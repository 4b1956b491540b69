/*
 * Builds the table of uploadable pixel formats once and answers lookups into it.
 * getPixelFormatInfoMap creates the map on its first call through a function-local static and
 * returns that same object afterwards. findPixelFormatInfo goes through it and hands out either a
 * pointer into the map or null.
 */
#include "engine/renderer/PixelFormat.h"

#include <GLES2/gl2ext.h>

namespace engine {

namespace {

// All bits set. This is the value the format and type columns hold for compressed rows, which have
// no separate format or type.
constexpr GLenum kNoGLEnum = static_cast<GLenum>(-1);

PixelFormatInfoMap buildPixelFormatInfoMap()
{
    // The bpp column counts bits, so PVRTC rows hold 2 or 4. The last two columns are compressed
    // and alpha. Formats without a row here, such as AUTO, NONE or ETC, make findPixelFormatInfo
    // return null.
    return PixelFormatInfoMap{
        {PixelFormat::BGRA8888, {GL_RGBA, GL_BGRA_EXT, GL_UNSIGNED_BYTE, 32, false, true}},
        {PixelFormat::RGBA8888, {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 32, false, true}},
        {PixelFormat::RGBA4444, {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 16, false, true}},
        {PixelFormat::RGB5A1, {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 16, false, true}},
        {PixelFormat::RGB565, {GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 16, false, false}},
        {PixelFormat::RGB888, {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 24, false, false}},
        {PixelFormat::A8, {GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 8, false, false}},
        {PixelFormat::I8, {GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, 8, false, false}},
        {PixelFormat::AI88, {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 16, false, true}},
        {PixelFormat::PVRTC2, {GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, kNoGLEnum, kNoGLEnum, 2, true, false}},
        {PixelFormat::PVRTC2A, {GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, kNoGLEnum, kNoGLEnum, 2, true, true}},
        {PixelFormat::PVRTC4, {GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, kNoGLEnum, kNoGLEnum, 4, true, false}},
        {PixelFormat::PVRTC4A, {GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, kNoGLEnum, kNoGLEnum, 4, true, true}},
    };
}

} // namespace

const PixelFormatInfoMap& getPixelFormatInfoMap()
{
    // Initialised once, on the first call; C++ makes that initialisation thread-safe, and after it
    // the map is only read.
    static const PixelFormatInfoMap table = buildPixelFormatInfoMap();
    return table;
}

const PixelFormatInfo* findPixelFormatInfo(PixelFormat format)
{
    const auto& table = getPixelFormatInfoMap();
    auto it = table.find(format);
    // The pointer stays valid for the rest of the program, because the map is a static that is
    // never changed after it is built.
    return it == table.end() ? nullptr : &it->second;
}

} // namespace engine
