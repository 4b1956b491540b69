#pragma once

namespace engine {

// printf-style diagnostics to standard output, each line prefixed "engine: ".
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Receives every finished log line (the director's debug console registers here).
using LogSink = void (*)(const char* line);
void setLogSink(LogSink sink);
// The sink now set (null when none), so another can pass lines on to it.
LogSink getLogSink();

} // namespace engine
