/*
 * Keeps one process-wide Settings value that configure replaces whole and that settings, bounds
 * and the inline accessors read; anything read before configure gets the Settings defaults. Two
 * free helpers sit beside it: one sizes a window of a given aspect to fit the desktop, and one
 * parses "WxH" text.
 */
#include "engine/platform/MainScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace engine {

namespace {

MainScreen::Settings& current()
{
    // A function-local static is made on first call, so it is ready even when read during another
    // unit's static initialisation.
    static MainScreen::Settings s;
    return s;
}

} // namespace

void MainScreen::configure(const Settings& settings)
{
    current() = settings;
}

const MainScreen::Settings& MainScreen::settings()
{
    return current();
}

Rect MainScreen::bounds()
{
    const Size& b = settings().bounds;
    return Rect(0, 0, b.width, b.height);
}

Size fitSizeToScreen(const Size& available, const Size& aspect)
{
    if (aspect.width <= 0 || aspect.height <= 0)
        return Size();
    const float margin = 0.9f;
    float maxW = available.width * margin;
    float maxH = available.height * margin;
    // With no usable space, the aspect comes back unscaled.
    if (maxW <= 0 || maxH <= 0)
        return aspect;
    // The scale is capped at 1, so sizes are never enlarged: available 1000x1000 and aspect
    // 500x1000 give min(1.8, 0.9, 1) = 0.9, so 450x900.
    float scale = std::min(std::min(maxW / aspect.width, maxH / aspect.height), 1.0f);
    return Size(std::floor(aspect.width * scale), std::floor(aspect.height * scale));
}

bool parseSize(const std::string& text, int* width, int* height)
{
    size_t x = text.find('x');
    // The first 'x' splits the text, so "10x20x30" fails because "20x30" is not all digits.
    if (x == std::string::npos || x == 0 || x + 1 >= text.size())
        return false;
    auto parsePositive = [](const std::string& s, int* out) {
        // At most five digits keeps atoi within int, and the > 0 check rejects "0" and "00".
        if (s.empty() || s.size() > 5)
            return false;
        for (char c : s) {
            if (c < '0' || c > '9')
                return false;
        }
        *out = std::atoi(s.c_str());
        return *out > 0;
    };
    return parsePositive(text.substr(0, x), width) && parsePositive(text.substr(x + 1), height);
}

} // namespace engine
