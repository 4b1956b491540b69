#include "engine/base/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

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
    std::strcat(buf, "\n");

    std::fprintf(stdout, "engine: %s", buf);
    std::fflush(stdout);

    if (LogSink sink = s_logSink.load())
        sink(buf);
}

} // namespace engine
