/*
 * Turns the game's command line into an AppOptions by walking argv once, filling a field as each
 * option is matched. The first unknown, unreadable or out-of-range option stops the walk: a reason
 * goes into error, false is returned, and fields set before it stay set. An option that takes a
 * value accepts it after '=' in the same word or as the next argument. A flag refuses the '='
 * form. A repeated option overwrites its earlier value.
 */
#include "app/AppOptions.h"

#include <cerrno>
#include <cstdlib>

#include "engine/platform/MainScreen.h"

namespace {

// Only 1 to 9 digits are accepted, so strtol stays below 1000000000 and cannot overflow. "0" or
// "000" parse to 0 and fail the final test, though out is written first.
bool parseFrames(const std::string& text, long* out)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *out = std::strtol(text.c_str(), nullptr, 10);
    return *out > 0;
}

// Five digits at most keep strtol well inside a long. The range test then turns away 0 and values
// such as 70000, and out is written only once the port is accepted.
bool parsePort(const std::string& text, int* out)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long port = std::strtol(text.c_str(), nullptr, 10);
    if (port < 1 || port > 65535)
        return false;
    *out = static_cast<int>(port);
    return true;
}

} // namespace

bool parseAppOptions(int argc, const char* const* argv, AppOptions* options, std::string* error)
{
    // Starts at 1 to skip the program name. i also moves forward inside takeValue when a value
    // comes from the next argument, so that argument is never read as an option.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        size_t eq = arg.find('=');
        // Only words starting with "--" are split: "--size=800x600" becomes arg "--size" and value
        // "800x600", while "-h=x" stays whole and is unknown. "--frames=" sets hasValue with an
        // empty value, which takeValue rejects.
        if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        auto takeValue = [&](std::string* out) {
            if (!hasValue) {
                // With no '=' form, a missing next argument is an error for the option named in
                // arg.
                if (i + 1 >= argc) {
                    *error = arg + " needs a value";
                    return false;
                }
                // The next argument is taken whatever it looks like: "--home --trace" makes
                // "--trace" the home directory and consumes it.
                value = argv[++i];
            }
            if (value.empty()) {
                *error = arg + " needs a value";
                return false;
            }
            *out = value;
            return true;
        };

        // A flag given a value, such as "--headless=1", matches no branch and ends in the
        // unknown-option error, which names the split arg "--headless".
        if (arg == "--headless" && !hasValue) {
            options->headless = true;
        } else if ((arg == "--help" || arg == "-h") && !hasValue) {
            options->help = true;
        } else if (arg == "--frames") {
            std::string text;
            if (!takeValue(&text))
                return false;
            if (!parseFrames(text, &options->frames)) {
                *error = "--frames takes a whole number of frames above 0, not '" + text + "'";
                return false;
            }
        } else if (arg == "--screenshot") {
            if (!takeValue(&options->screenshot))
                return false;
        } else if (arg == "--size") {
            std::string text;
            if (!takeValue(&text))
                return false;
            if (!engine::parseSize(text, &options->width, &options->height)) {
                *error = "--size takes WIDTHxHEIGHT in pixels, not '" + text + "'";
                return false;
            }
            // The bound is checked after parsing, so "9000x600" parses but fails here because 9000
            // > kMaxSizeSide (8192).
            if (options->width > kMaxSizeSide || options->height > kMaxSizeSide) {
                *error = "--size " + text + " is too large: at most " + std::to_string(kMaxSizeSide) + "x"
                         + std::to_string(kMaxSizeSide) + " pixels";
                return false;
            }
        } else if (arg == "--lang") {
            if (!takeValue(&options->lang))
                return false;
        } else if (arg == "--home") {
            if (!takeValue(&options->home))
                return false;
        } else if (arg == "--resources") {
            if (!takeValue(&options->resources))
                return false;
        } else if (arg == "--report-first-frame" && !hasValue) {
            options->reportFirstFrame = true;
        } else if (arg == "--report-memory" && !hasValue) {
            options->reportMemory = true;
        } else if (arg == "--input-script") {
            if (!takeValue(&options->inputScript))
                return false;
        } else if (arg == "--trace" && !hasValue) {
            options->trace = true;
        } else if (arg == "--invite-wait") {
            std::string text;
            if (!takeValue(&text))
                return false;
            char* end = nullptr;
            // strtod also reads forms such as "1e2" (100 seconds). end marks the first character
            // it did not use.
            const double seconds = std::strtod(text.c_str(), &end);
            // Trailing text such as "5s" leaves end on 's' and fails. "nan" parses, but every
            // comparison with NaN is false, so the range test rejects it.
            if (text.empty() || *end != '\0' || !(seconds > 0 && seconds <= 3600)) {
                *error = "--invite-wait takes seconds from above 0 to 3600, not '" + text + "'";
                return false;
            }
            options->inviteWait = seconds;
        } else if (arg == "--report-frame-work" && !hasValue) {
            options->reportFrameWork = true;
        } else if (arg == "--console" && !hasValue) {
            options->console = true;
        } else if (arg == "--console-port") {
            std::string text;
            if (!takeValue(&text))
                return false;
            if (!parsePort(text, &options->consolePort)) {
                *error = "--console-port takes a port from 1 to 65535, not '" + text + "'";
                return false;
            }
            // A port alone also turns the console on, so --console is not needed alongside it.
            options->console = true;
        } else {
            *error = "unknown option '" + arg + "'";
            return false;
        }
    }
    // Options never named keep the defaults AppOptions starts with.
    return true;
}

// The parser does not read this text, so an option added above needs its line here as well.
std::string appUsage()
{
    return "usage: lineheroes [options]\n"
           "  --headless         run with no window, drawing offscreen, frames stepped 1/60 s apart\n"
           "  --frames N         run N frames, then exit\n"
           "  --screenshot PATH  write the last frame as a PNG image\n"
           "  --size WxH         the window (or offscreen surface) size in pixels\n"
           "  --lang CODE        the language: en (English) or zh (Chinese; also zh_CN, cn)\n"
           "  --home DIR         the directory for settings and saved files\n"
           "  --resources DIR    the game's resource directory\n"
           "  --console          open the debug console on 127.0.0.1 (port 5678)\n"
           "  --console-port N   open the debug console on 127.0.0.1 at port N\n"
           "  --report-first-frame\n"
           "                     for tests and benchmarks: print 'first-frame-ns: N' (the monotonic\n"
           "                     clock in nanoseconds) once the first scene's first frame is\n"
           "                     presented, then exit\n"
           "  --report-memory    for benchmarks: print 'resident-kb: N' (the resident memory in kB)\n"
           "                     once the run's frames are done\n"
           "  --input-script FILE\n"
           "                     for tests: play the steps of FILE (taps, keys, text and waits, see\n"
           "                     app/InputScript.h) into the game, then exit; a wait that runs out\n"
           "                     exits with 3 and names the script line\n"
           "  --trace            for tests: log 'trace: ' lines of scenes, rounds, blocks on the play\n"
           "                     field, the round's stop, results and chat\n"
           "  --invite-wait SECONDS\n"
           "                     for tests: how long an invitation waits for its answer (30 s\n"
           "                     otherwise)\n"
           "  --report-frame-work\n"
           "                     for benchmarks: after every frame print 'frame-work-ns: T max-us: W'\n"
           "                     (T the monotonic clock in nanoseconds, W the frame's own work,\n"
           "                     without the wait for the next one)\n";
}
