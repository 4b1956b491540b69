#pragma once

#include <string>

#include "engine/base/Ref.h"
#include "engine/platform/GLViewProtocol.h"

namespace engine {

class PlatformView;

// The engine's GL view over a platform view: creation, presenting frames, the keyboard
// state and the content scale.
class GLView : public GLViewProtocol, public Ref
{
public:
    // A new autoreleased view over `view`, sized to its pixels. The GL view holds one
    // reference to the platform view and gives it up exactly once (end or destruction).
    static GLView* createWithPlatformView(PlatformView* view);
    // A new autoreleased view over a new platform view of the main screen's size (RGB565,
    // 24-bit depth with 8-bit stencil); null when no GL ES 2.0 context can be made.
    static GLView* create(const std::string& viewName);

    ~GLView() override;

    // Stops the display link and lets the platform view go. Called from the director's purge,
    // inside the display link's callback: the driver, the surface and this view are destroyed
    // once that callback has returned. Only the first call does anything.
    void end() override;
    bool isOpenGLReady() override;
    void beginFrame() override;
    void swapBuffers() override;
    void setIMEKeyboardState(bool open) override;

    float getContentScaleFactor() const;
    PlatformView* getPlatformView() const { return _platformView; }

private:
    GLView() = default;
    void releasePlatformView();

    PlatformView* _platformView = nullptr;
    bool _ended = false;
};

} // namespace engine
