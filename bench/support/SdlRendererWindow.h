#pragma once

#include <SDL.h>

#include <string>

namespace bench {

// SDL's own renderer on its GLES2 backend, in a hidden window with the GL attributes the
// engine asks for its own: the other side of the benchmarks that compare drawing with SDL.
struct SdlRendererWindow
{
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_GLContext context = nullptr;

    // False with `error` set when SDL cannot open it, or chose another backend.
    bool open(const char* title, int width, int height, std::string* error);
};

} // namespace bench
