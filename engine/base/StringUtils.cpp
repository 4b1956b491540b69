/*
 * Formats printf-style text into a std::string through one heap scratch buffer; format gathers its
 * arguments and passes them to formatV.
 */
#include "engine/base/StringUtils.h"

#include <cstdio>
#include <memory>
#include <new>

namespace engine {
namespace StringUtils {

std::string formatV(const char* fmt, va_list args)
{
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kFormatBufferSize]);
    if (!buffer)
        return std::string();
    int written = vsnprintf(buffer.get(), kFormatBufferSize, fmt, args);
    if (written < 0)
        return std::string();
    // Copies up to the terminator, so text that vsnprintf cut comes back cut, not at its full
    // written length.
    return std::string(buffer.get());
}

std::string format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string result = formatV(fmt, args);
    va_end(args);
    return result;
}

} // namespace StringUtils
} // namespace engine
