#pragma once

#include "engine/base/Geometry.h"

namespace engine {

class ActionManager;
class Clock;
class EventDispatcher;
class GLView;
class Node;
class Renderer;
class Scheduler;
class TextureCache;

// What the layers below the director may ask of it. The director owns these services and
// registers itself here, so the renderer, the scene graph and the platform layer reach them
// without including the director's header. Main thread only.
class EngineContext
{
public:
    virtual ~EngineContext() = default;

    virtual Scheduler* getScheduler() const = 0;
    virtual ActionManager* getActionManager() const = 0;
    virtual EventDispatcher* getEventDispatcher() const = 0;
    virtual Renderer* getRenderer() const = 0;
    virtual TextureCache* getTextureCache() const = 0;
    virtual GLView* getOpenGLView() const = 0;
    // The scene being run, as the root of the node tree; null before the first scene.
    virtual Node* getRunningSceneRoot() const = 0;

    virtual const Size& getWinSize() const = 0;
    virtual float getContentScaleFactor() const = 0;
    // The whole surface drawn into, in pixels, bars beside a letterboxed design included;
    // empty when not known (then only the design area is drawn).
    virtual Size getSurfaceSizeInPixels() const { return Size(); }
    virtual unsigned int getTotalFrames() const = 0;
    virtual double getAnimationInterval() const = 0;
    // From view coordinates (origin top left, y down, design units) to GL coordinates.
    virtual Point convertToGL(const Point& point) const = 0;

    virtual const Clock* getClock() const = 0;
    virtual void setClock(const Clock* clock) = 0;
    virtual void onDesignResolutionChanged() = 0;
    virtual void drawScene() = 0;
    virtual void mainLoop() = 0;

    // The registered context. When none is registered yet, the factory (if one was set)
    // makes it, as the director's getInstance makes the director on first use; null when no
    // director is linked into the program.
    static EngineContext* get();
    static void set(EngineContext* context);
    static void setFactory(EngineContext* (*factory)());
};

} // namespace engine
