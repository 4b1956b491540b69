#pragma once

#include <cstdint>
#include <string>

#include "engine/base/Geometry.h"

namespace engine {

class Touch;

enum class ResolutionPolicy
{
    EXACT_FIT = 0,
    NO_BORDER = 1,
    SHOW_ALL = 2,
    FIXED_HEIGHT = 3,
    FIXED_WIDTH = 4,
    UNKNOWN = 5,
};

// The drawing surface as the engine sees it: the frame in pixels, the game's design
// resolution and the policy that maps one onto the other, GL boxes given in design units,
// and the touch slots that turn platform touches into touch events.
class GLViewProtocol
{
public:
    // Touches that can be down at once; a further finger is ignored until one lifts.
    static constexpr int kMaxTouches = 5;

    GLViewProtocol();
    virtual ~GLViewProtocol();

    virtual void end() = 0;
    virtual bool isOpenGLReady() = 0;
    // Called before each frame's drawing, after its updates.
    virtual void beginFrame() {}
    virtual void swapBuffers() = 0;
    virtual void setIMEKeyboardState(bool open) = 0;
    virtual void pollInputEvents() {}

    virtual const Size& getFrameSize() const { return _screenSize; }
    virtual void setFrameSize(float width, float height);
    virtual Size getVisibleSize() const;
    virtual Point getVisibleOrigin() const;
    virtual Rect getVisibleRect() const;
    virtual void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
    virtual const Size& getDesignResolutionSize() const { return _designResolutionSize; }
    virtual void setViewPortInPoints(float x, float y, float w, float h);
    virtual void setScissorInPoints(float x, float y, float w, float h);
    virtual bool isScissorEnabled();
    virtual Rect getScissorRect();
    virtual void setViewName(const std::string& name) { _viewName = name; }

    // Counts and arrays of platform ids and points in surface pixels from the top left.
    virtual void handleTouchesBegin(int num, intptr_t ids[], float xs[], float ys[]);
    virtual void handleTouchesMove(int num, intptr_t ids[], float xs[], float ys[]);
    virtual void handleTouchesEnd(int num, intptr_t ids[], float xs[], float ys[]);
    virtual void handleTouchesCancel(int num, intptr_t ids[], float xs[], float ys[]);

    const std::string& getViewName() const { return _viewName; }
    const Rect& getViewPortRect() const { return _viewPortRect; }
    float getScaleX() const { return _scaleX; }
    float getScaleY() const { return _scaleY; }
    ResolutionPolicy getResolutionPolicy() const { return _resolutionPolicy; }

    // The surface changed size (a resized window): the frame takes the new size and the
    // design resolution the game asked for is applied again under its policy.
    void resizeFrame(float width, float height);

    // Ends every touch that is down with CANCELLED, so no slot stays taken by a finger
    // whose end will never arrive (the keyboard came up over it).
    void cancelAllTouches();
    // How many touches hold a slot now.
    static int trackedTouchCount();

protected:
    void updateDesignResolutionSize();
    // A surface pixel (from the top left) into the touch, in design units.
    void setTouchPoint(Touch* touch, int slot, float x, float y) const;
    // The touches among `ids` that are down, at their new points, dispatched as `eventCode`;
    // when `lifted`, their slots are freed and the touches released after.
    void handleTrackedTouches(int eventCode, bool lifted, int num, intptr_t ids[], float xs[], float ys[]);

    Size _screenSize;
    Size _designResolutionSize;
    Rect _viewPortRect;
    std::string _viewName;
    float _scaleX = 1.0f;
    float _scaleY = 1.0f;
    ResolutionPolicy _resolutionPolicy = ResolutionPolicy::UNKNOWN;
    // What the game asked for, kept so that a resize can apply it again.
    Size _requestedDesignSize;
};

} // namespace engine
