#pragma once

#include <string>

#include "engine/base/Geometry.h"

namespace engine {

// What stands for the device's screen: a window on the desktop, or no display at all, in
// which case views draw into framebuffer objects of the configured size.
class MainScreen
{
public:
    struct Settings
    {
        bool headless = true;
        // The screen's size in points and its pixels per point.
        Size bounds = Size(680, 1136);
        float scale = 1.0f;
        std::string title = "Line Heroes";
        // The synthesised on-screen keyboard's height in points.
        float keyboardHeight = 216.0f;
        // A view's surface makes a context sharing its objects ahead, for a loader thread to
        // take (see ES2Renderer::createOffscreen); a window does so when its GL is EGL's.
        bool sharedContextAhead = false;
    };

    static void configure(const Settings& settings);
    static const Settings& settings();

    static bool isHeadless() { return settings().headless; }
    static Rect bounds();
    static float scale() { return settings().scale; }
};

// The largest size of the given aspect that fits in `available` with a margin for the
// desktop's panels and title bars, never larger than the aspect's own size.
Size fitSizeToScreen(const Size& available, const Size& aspect);

// Parses "WxH" with positive integers; false for anything else.
bool parseSize(const std::string& text, int* width, int* height);

} // namespace engine
