#pragma once

#include <cstdint>

#include "engine/2d/Scene.h"
#include "engine/base/Clock.h"
#include "engine/base/EngineContext.h"
#include "engine/base/Geometry.h"
#include "engine/base/MatrixStack.h"
#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/base/Vector.h"

namespace engine {

class ActionManager;
class Console;
class EventCustom;
class EventDispatcher;
class GLView;
class LabelAtlas;
class Renderer;
class Scheduler;
class TextureCache;

// The process-wide frame driver. Once per display refresh it measures the frame's time,
// updates the scheduler, switches scenes, visits the running scene, renders, swaps the
// buffers and drains the autorelease pool. Main thread only.
class Director : public Ref, public EngineContext
{
public:
    // Names of the custom events dispatched each frame; their user data is the director.
    static const char* EVENT_PROJECTION_CHANGED;
    static const char* EVENT_AFTER_DRAW;
    static const char* EVENT_AFTER_VISIT;
    static const char* EVENT_AFTER_UPDATE;

    enum class Projection
    {
        _2D = 0,
        _3D = 1,
        CUSTOM = 2,
        DEFAULT = _3D,
    };

    static Director* getInstance();
    // The engine context's factory: the layers below make the director through it on first
    // use, as getInstance does.
    static EngineContext* makeContext();

    ~Director() override;
    virtual bool init();

    // ---- the frame loop (implemented by the display-link director) ----
    virtual void setAnimationInterval(double interval) = 0;
    virtual void stopAnimation() = 0;
    virtual void startAnimation() = 0;
    void mainLoop() override = 0;
    double getAnimationInterval() const override { return _animationInterval; }

    // One frame: skipped when no time has passed since the last one.
    void drawScene() override;

    // Where frame time comes from (not owned); null restores the monotonic clock. The next
    // frame after a change measures no time.
    void setClock(const Clock* clock) override;
    const Clock* getClock() const override { return _clock; }

    // ---- scenes ----
    Scene* getRunningScene() const { return _runningScene; }
    Node* getRunningSceneRoot() const override { return _runningScene; }
    void runWithScene(Scene* scene);
    // The switch happens at the next drawn frame; the old scene is then cleaned up.
    void replaceScene(Scene* scene);
    // The next main-loop pass purges the director instead of drawing.
    void end();
    // Frames go on at 4 per second, without updating the scheduler.
    void pause();
    void resume();
    bool isPaused() const { return _paused; }

    // ---- view and projection ----
    GLView* getOpenGLView() const override { return _openGLView; }
    void setOpenGLView(GLView* view);
    // The GL view's design resolution changed: the window size follows it, and the statistics
    // labels and GL defaults are rebuilt.
    void onDesignResolutionChanged() override;

    Projection getProjection() const { return _projection; }
    void setProjection(Projection projection);
    void setViewport();
    void setGLDefaultValues();
    // What the whole surface is cleared to each frame, the bars beside a letterboxed design
    // included; black unless the game chooses.
    void setClearColor(const Color4F& color);
    const Color4F& getClearColor() const { return _clearColor; }

    const Size& getWinSize() const override { return _winSizeInPoints; }
    Size getWinSizeInPixels() const;
    Size getVisibleSize() const;
    Point getVisibleOrigin() const;
    float getContentScaleFactor() const override { return _contentScaleFactor; }
    Size getSurfaceSizeInPixels() const override;
    void setContentScaleFactor(float scaleFactor);

    // From view coordinates (origin top left, y down, design units) to GL coordinates.
    Point convertToGL(const Point& point) const override;

    // ---- statistics ----
    void setDisplayStats(bool displayStats) { _displayStats = displayStats; }
    bool isDisplayStats() const { return _displayStats; }
    float getSecondsPerFrame() const { return _secondsPerFrame; }
    float getFrameRate() const { return _frameRate; }
    unsigned int getTotalFrames() const override { return _totalFrames; }

    // ---- owned services ----
    Scheduler* getScheduler() const override { return _scheduler; }
    ActionManager* getActionManager() const override { return _actionManager; }
    EventDispatcher* getEventDispatcher() const override { return _eventDispatcher; }
    TextureCache* getTextureCache() const override { return _textureCache; }
    Renderer* getRenderer() const override { return _renderer; }
    float getDeltaTime() const { return _deltaTime; }
    Console* getConsole() const { return _console; }

protected:
    Director() = default;

    void purgeDirector();
    void setNextScene();
    // What the last drawn frame left behind, given back at the start of the next pass (so the
    // frame is shown first, and the pool has let an old scene go): after shaders were compiled,
    // the driver's shader compiler; after those or a scene change, the allocator's free pages.
    void releaseFrameLeftovers();
    void calculateDeltaTime();
    void calculateMPF();
    // The depth and stencil clear a frame left out, done when a test is first turned on in it.
    static void clearDepthStencilOnFirstUse();
    void showStats();
    void createStatsLabel();
    void releaseStatsLabels();

    bool _purgeDirectorInNextLoop = false;

    // The depth and stencil buffers have been cleared once on this view.
    bool _depthStencilCleared = false;
    // This frame left them uncleared, on this framebuffer.
    bool _depthStencilPending = false;
    int _frameFramebuffer = 0;
    Scheduler* _scheduler = nullptr;
    ActionManager* _actionManager = nullptr;
    EventDispatcher* _eventDispatcher = nullptr;
    EventCustom* _eventProjectionChanged = nullptr;
    EventCustom* _eventAfterDraw = nullptr;
    EventCustom* _eventAfterVisit = nullptr;
    EventCustom* _eventAfterUpdate = nullptr;
    float _deltaTime = 0.0f;
    GLView* _openGLView = nullptr;
    TextureCache* _textureCache = nullptr;
    double _animationInterval = 1.0 / 60.0;
    double _oldAnimationInterval = 1.0 / 60.0;
    bool _displayStats = false;
    float _accumDt = 0.0f;
    float _frameRate = 0.0f;
    LabelAtlas* _FPSLabel = nullptr;         // retained; null until statistics are first shown
    LabelAtlas* _drawnBatchesLabel = nullptr; // retained
    LabelAtlas* _drawnVerticesLabel = nullptr; // retained
    // The counts the labels show, so their text changes only when a count does.
    ssize_t _shownBatches = 0;
    ssize_t _shownVertices = 0;
    // The labels were built (or failed to be) for the current view and scale.
    bool _statsLabelsTried = false;
    bool _paused = false;
    unsigned int _totalFrames = 0;
    unsigned int _frames = 0;
    float _secondsPerFrame = 0.0f;
    Scene* _runningScene = nullptr;
    Scene* _nextScene = nullptr; // held by the scene stack
    bool _sendCleanupToScene = false;
    Vector<Scene*> _scenesStack;
    double _lastUpdate = 0.0; // clock seconds at the last measured frame
    bool _nextDeltaTimeZero = false;
    bool _sceneChanged = false;  // since the last release of leftovers
    bool _leftoversDue = false;  // a frame was drawn since then
    Projection _projection = Projection::DEFAULT;
    Color4F _clearColor = Color4F(0, 0, 0, 1);
    Size _winSizeInPoints;
    float _contentScaleFactor = 1.0f;
    Renderer* _renderer = nullptr;
    Console* _console = nullptr; // owned
    const Clock* _clock = MonotonicClock::getInstance();
};

// The director driven by the display link: one main-loop pass per refresh.
class DisplayLinkDirector : public Director
{
public:
    DisplayLinkDirector() = default;

    void mainLoop() override;
    void setAnimationInterval(double interval) override;
    void startAnimation() override;
    void stopAnimation() override;

    bool isAnimationStopped() const { return _invalid; }

protected:
    bool _invalid = false; // true while the animation is stopped
};

} // namespace engine
