#include "engine/base/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace engine {

namespace {
constexpr int kMaxLogLength = 16 * 1024;
// Lines come from any thread; the sink is set from the main thread.
std::atomic<LogSink> s_logSink{nullptr};

// The length of the well-formed UTF-8 sequence starting at p, or 0 when none starts there.
size_t utf8SequenceLength(const char* p)
{
    const auto byte = [p](int i) { return static_cast<unsigned char>(p[i]); };
    const unsigned char lead = byte(0);
    size_t length;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F; // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (byte(1) < low || byte(1) > high)
        return 0;
    // The text ends in a zero byte, which is no continuation byte: the loop stops there.
    for (size_t i = 2; i < length; ++i) {
        if (byte(int(i)) < 0x80 || byte(int(i)) > 0xBF)
            return 0;
    }
    return length;
}
} // namespace

void setLogSink(LogSink sink)
{
    s_logSink.store(sink);
}

LogSink getLogSink()
{
    return s_logSink.load();
}

void log(const char* format, ...)
{
    char buf[kMaxLogLength];
    va_list args;
    va_start(args, format);
    // At most 16380 characters and the terminator, leaving room for the newline.
    if (vsnprintf(buf, kMaxLogLength - 3, format, args) < 0)
        buf[0] = '\0'; // a formatting error leaves the buffer undefined
    va_end(args);

    // One call is one line: a newline or a terminal escape inside the text (a peer's chat or
    // name) is written as a visible escape, so it can neither forge lines nor drive a terminal.
    // The backslash is escaped too, so text that spells an escape never reads as one.
    std::string line;
    line.reserve(std::strlen(buf) + 1);
    for (const char* p = buf; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const unsigned char next = static_cast<unsigned char>(p[1]);
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\\') {
            line += "\\\\";
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            // A C1 control in UTF-8 (U+0085 a line end, U+009B a terminal escape).
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", next);
            line += escaped;
            ++p;
        } else if (const size_t length = utf8SequenceLength(p); length > 1) {
            line.append(p, length); // a whole letter, whatever bytes 0x80-0x9F it holds
            p += length - 1;
        } else if ((c < 0x20 && c != '\t') || (c >= 0x7F && c <= 0x9F)) {
            // Including a C1 byte on its own, which a terminal taking 8-bit controls obeys.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            line += escaped;
        } else {
            line += static_cast<char>(c);
        }
    }
    line += '\n';

    std::fprintf(stdout, "engine: %s", line.c_str());
    std::fflush(stdout);

    if (LogSink sink = s_logSink.load())
        sink(line.c_str());
}

} // namespace engine
