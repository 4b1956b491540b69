// The floor of the start-up benchmark: a bare program that opens the surface the game opens
// headless (the same offscreen view: 680 x 1136 pixels, 16-bit colour, 24-bit depth, 8-bit
// stencil), clears it once, presents it, waits until it is drawn, and prints the monotonic time
// then, as the game does with --report-first-frame. With "--frames N" it goes on to present N
// frames in all and then prints "resident-kb: N", its resident memory, as the game does with
// --report-memory. With "--windowed" it opens that view as a window on the X display instead,
// as the game does without --headless.
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <SDL2/SDL.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "engine/platform/MainScreen.h"
#include "engine/platform/PlatformView.h"

namespace {

long residentKb()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = -1;
    if (!(statm >> size >> resident))
        return -1;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace

int main(int argc, char** argv)
{
    long frames = 0;
    bool windowed = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            frames = std::atol(argv[++i]);
        } else if (std::strcmp(argv[i], "--windowed") == 0) {
            windowed = true;
        } else {
            std::fprintf(stderr, "usage: startup_floor [--windowed] [--frames N]\n");
            return 2;
        }
    }
    if (windowed && !engine::PlatformView::startVideo()) {
        std::fprintf(stderr, "startup_floor: no display for a window: %s\n", SDL_GetError());
        return 1;
    }
    engine::MainScreen::Settings screen;
    screen.headless = !windowed;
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
    // Drawn, as the game reports its own first frame.
    view->beginFrame();
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::printf("first-frame-ns: %lld\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    std::fflush(stdout);
    if (frames > 0) {
        for (long i = 1; i < frames; ++i) {
            // Each frame begun as the director begins one.
            view->beginFrame();
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            view->swapBuffers();
        }
        std::printf("resident-kb: %ld\n", residentKb());
        std::fflush(stdout);
    }
    view->release();
    if (windowed)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return 0;
}
