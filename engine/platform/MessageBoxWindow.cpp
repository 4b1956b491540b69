/*
 * Runs as the helper process that shows one alert. run first checks its six arguments. It then
 * ties its life to the parent with a death signal and confirms the parent pid. It reads the title,
 * message and button from standard input and draws them with MessageBoxPicture. It shows the
 * picture in an SDL window centred over the given rectangle and waits for an answer. The picture's
 * pixel buffer is also the SDL surface's memory, so the picture must outlive the surface.
 */
#include "engine/platform/MessageBoxWindow.h"

#include <SDL2/SDL.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/platform/MessageBoxPicture.h"
#include "engine/platform/SystemFontRenderer.h"

namespace engine {

const char* const MessageBoxWindow::kArgument = "--message-box";

namespace {

// Rejects overflow (errno is set), empty text, trailing characters and values outside [low, high].
bool toInt(const char* text, long low, long high, long* out)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno || end == text || *end || value < low || value > high)
        return false;
    *out = value;
    return true;
}

// The three NUL-ended strings of standard input.
bool readRecord(AlertRecord* record)
{
    std::string input;
    char buffer[4096];
    for (;;) {
        // Reads to end of input. An interrupted read is retried, and any other error ends reading
        // the same way end of input does.
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        input.append(buffer, static_cast<size_t>(n));
        // Input over the limit fails the whole record rather than being cut short.
        if (input.size() > static_cast<size_t>(MessageBoxWindow::kMaxInputBytes))
            return false;
    }
    std::string* parts[] = {&record->title, &record->message, &record->button};
    size_t from = 0;
    for (std::string* part : parts) {
        // Each part needs its own NUL, and bytes after the third are ignored: "T\0M\0OK\0" gives
        // title T, message M and button OK, while a missing final NUL fails.
        const size_t end = input.find('\0', from);
        if (end == std::string::npos)
            return false;
        *part = input.substr(from, end - from);
        from = end + 1;
    }
    return true;
}

void present(SDL_Window* window, SDL_Surface* picture)
{
    // Without a window surface nothing is drawn until the next expose or resize event.
    if (SDL_Surface* surface = SDL_GetWindowSurface(window)) {
        SDL_BlitSurface(picture, nullptr, surface, nullptr);
        SDL_UpdateWindowSurface(window);
    }
}

} // namespace

bool MessageBoxWindow::wanted(int argc, char** argv)
{
    return argc >= 2 && std::strcmp(argv[1], kArgument) == 0;
}

int MessageBoxWindow::run(int argc, char** argv)
{
    long parent = 0, x = 0, y = 0, w = 0, h = 0;
    // argc must be exactly 7: the program, the flag and five numbers. The parent pid must be at
    // least 1.
    if (argc != 7 || !toInt(argv[2], 1, 1L << 30, &parent) || !toInt(argv[3], -100000, 100000, &x) ||
        !toInt(argv[4], -100000, 100000, &y) || !toInt(argv[5], 0, 100000, &w) || !toInt(argv[6], 0, 100000, &h)) {
        std::fprintf(stderr, "usage: %s %s <parent pid> <x> <y> <width> <height>\n", argc > 0 ? argv[0] : "", kArgument);
        return 2;
    }
    // Gone with the game, however it ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // This check comes after the death signal is set. A parent that died before prctl leaves the
    // process reparented, so getppid no longer matches and the box exits instead of outliving the
    // game.
    if (getppid() != static_cast<pid_t>(parent))
        return 1;
    AlertRecord record;
    if (!readRecord(&record)) {
        std::fprintf(stderr, "message box: no title, message and button on standard input\n");
        return 2;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "message box: no display: %s\n", SDL_GetError());
        return 1;
    }
    // Over the game's window and no larger than it; where its size is not known (a start that
    // failed before it opened), no larger than the screen.
    SDL_Rect screen{};
    const bool screenKnown = SDL_GetDisplayUsableBounds(0, &screen) == 0;
    // Room comes from the game window's size, else from the display's usable bounds, else 0, which
    // means no limit but kWidest and kTallest.
    const int roomWidth = MessageBoxPicture::roomIn(w > 0 ? static_cast<int>(w) : screenKnown ? screen.w : 0);
    const int roomHeight = MessageBoxPicture::roomIn(h > 0 ? static_cast<int>(h) : screenKnown ? screen.h : 0);
    MessageBoxPicture picture = MessageBoxPicture::draw(record, roomWidth, roomHeight);
    // Once the picture is drawn only its pixels are needed, so the font renderer is released.
    SystemFontRenderer::destroyInstance();
    int left = SDL_WINDOWPOS_CENTERED, top = SDL_WINDOWPOS_CENTERED;
    if (w > 0 && h > 0) {
        // Because roomIn never exceeds w, the box fits the window's width: x=100, w=800 and a
        // 520-wide box give left=240. A box taller than h keeps top at y.
        left = static_cast<int>(x + (w - picture.width) / 2);
        top = static_cast<int>(y + std::max(0L, (h - picture.height) / 2));
    }
    SDL_Window* window = SDL_CreateWindow(record.title.c_str(), left, top, picture.width, picture.height,
                                          SDL_WINDOW_SHOWN | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR);
    // The surface wraps picture.rgba without copying; RGBA32 matches its r, g, b, a byte order.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(picture.rgba.data(), picture.width, picture.height, 32,
                                                              picture.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!window || !surface) {
        std::fprintf(stderr, "message box: no window: %s\n", SDL_GetError());
        if (surface)
            SDL_FreeSurface(surface);
        if (window)
            SDL_DestroyWindow(window);
        SDL_Quit();
        return 1;
    }
    present(window, surface);
    bool answered = false;
    SDL_Event event;
    // If SDL_WaitEvent fails, the loop ends and the box still exits with 0.
    while (!answered && SDL_WaitEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT:
            answered = true;
            break;
        case SDL_WINDOWEVENT:
            // When the window is exposed or resized, the picture is blitted again to its current
            // surface.
            if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                answered = true;
            else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                     event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                present(window, surface);
            break;
        case SDL_KEYDOWN:
            // Any other key sets answered to false, which changes nothing because the loop only
            // runs while it is false.
            answered = event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER ||
                       event.key.keysym.sym == SDLK_ESCAPE || event.key.keysym.sym == SDLK_SPACE;
            break;
        case SDL_MOUSEBUTTONUP:
            // The window is exactly the picture's size, so event coordinates are picture pixels
            // and can be tested against the button directly.
            answered = event.button.button == SDL_BUTTON_LEFT && picture.onButton(event.button.x, event.button.y);
            break;
        default:
            break;
        }
    }
    // The surface is freed before the picture it borrows from goes out of scope.
    SDL_FreeSurface(surface);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

} // namespace engine
