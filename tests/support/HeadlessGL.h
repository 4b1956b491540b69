#pragma once

#include <GLES2/gl2.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace engine_test {

using RGBA = std::array<uint8_t, 4>;

// A GLES 2.0 context on EGL's surfaceless platform, drawing into our own RGBA8888
// framebuffer object, so rendering is real and needs no display.
class HeadlessGL
{
public:
    HeadlessGL(int width = 64, int height = 64);
    ~HeadlessGL();

    HeadlessGL(const HeadlessGL&) = delete;
    HeadlessGL& operator=(const HeadlessGL&) = delete;

    bool ok() const { return _ok; }
    const std::string& error() const { return _error; }
    int width() const { return _width; }
    int height() const { return _height; }
    GLuint framebuffer() const { return _fbo; }

    void makeCurrent();
    void bindFramebuffer();

    // Pixels in GL's orientation: (0,0) is the bottom-left.
    RGBA pixel(int x, int y) const;
    std::vector<uint8_t> readPixels() const;

private:
    void fail(const std::string& why);

    int _width;
    int _height;
    bool _ok = false;
    std::string _error;
    void* _display = nullptr;
    void* _context = nullptr;
    GLuint _fbo = 0;
    GLuint _colorTexture = 0;
    GLuint _depthStencil = 0;
};

// Ends whatever EGL a test left open (a context still current, a display still initialised),
// so that the driver's worker threads are joined before the process's leak check stops the
// world: threads still running then can crash LeakSanitizer's tracer. Does nothing when the
// process never opened EGL.
void releaseLeftoverEGL();

// True when Mesa's GL driver is loaded in this process (nothing is loaded to find out).
bool glDriverLoaded();

// Enough blended full-surface triangles on a size x size viewport that the rasteriser is still
// busy long after the commands have been handed over. Leaves no program, blending or vertex
// array on, but says nothing of it to the engine's GL state cache.
void drawAHeavyFrame(int size);

// A fence after the GL commands given so far in the current context, whose status is read
// without waiting.
class DrawnFence
{
public:
    DrawnFence();
    ~DrawnFence();
    DrawnFence(const DrawnFence&) = delete;
    DrawnFence& operator=(const DrawnFence&) = delete;

    bool ok() const { return _sync != nullptr; }
    // Whether the commands before it are all drawn.
    bool signalled() const;

private:
    void* _display = nullptr;
    void* _sync = nullptr;
};

// True when two colours differ by at most `tolerance` in every channel.
bool colorNear(const RGBA& a, const RGBA& b, int tolerance = 2);
std::string toString(const RGBA& c);

} // namespace engine_test
