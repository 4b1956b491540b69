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
}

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
        } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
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
