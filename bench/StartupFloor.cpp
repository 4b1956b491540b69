// The floor of the start-up benchmark: a bare program that opens the surface the game opens
// headless (the same offscreen view: 680 x 1136 pixels, 16-bit colour, 24-bit depth, 8-bit
// stencil), clears it once, presents it, and prints the monotonic time then, as the game does
// with --report-first-frame.
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <chrono>
#include <cstdio>

#include "engine/platform/MainScreen.h"
#include "engine/platform/PlatformView.h"

int main()
{
    engine::MainScreen::Settings screen;
    screen.headless = true;
    screen.bounds = engine::Size(680, 1136);
    engine::MainScreen::configure(screen);
    engine::PlatformView* view =
        engine::PlatformView::create(engine::MainScreen::bounds(), engine::PlatformView::kColorFormatRGB565,
                                     GL_DEPTH24_STENCIL8_OES, false, false, 0);
    if (!view || !view->makeCurrent()) {
        std::fprintf(stderr, "startup_floor: no OpenGL ES 2.0 surface\n");
        return 1;
    }
    view->retain();
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    view->swapBuffers();
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::printf("first-frame-ns: %lld\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    std::fflush(stdout);
    view->release();
    return 0;
}
