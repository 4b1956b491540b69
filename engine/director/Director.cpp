#include "engine/director/Director.h"

#include <GLES2/gl2.h>

#include <cfloat>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>

#include "engine/2d/actions/ActionManager.h"
#include "engine/2d/AnimationCache.h"
#include "engine/2d/text/BMFontConfiguration.h"
#include "engine/2d/DrawPrimitives.h"
#include "engine/2d/LayerColor.h"
#include "engine/2d/text/FontFreeType.h"
#include "engine/2d/Scene.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Configuration.h"
#include "engine/2d/events/EventCustom.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/text/LabelAtlas.h"
#include "engine/base/FileUtils.h"
#include "engine/base/Scheduler.h"
#include "engine/base/StringUtils.h"
#include "engine/base/SystemMemory.h"
#include "engine/director/Console.h"
#include "engine/director/StatsGlyphs.h"
#include "engine/base/UserDefault.h"
#include "engine/platform/Application.h"
#include "engine/platform/GLView.h"
#include "engine/renderer/GLCalls.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/ShaderCache.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace engine {

const char* Director::EVENT_PROJECTION_CHANGED = "director_projection_changed";
const char* Director::EVENT_AFTER_DRAW = "director_after_draw";
const char* Director::EVENT_AFTER_VISIT = "director_after_visit";
const char* Director::EVENT_AFTER_UPDATE = "director_after_update";

namespace {

Director* s_sharedDirector = nullptr;

// Frames a second while paused: enough to keep the screen alive, little CPU.
constexpr double kPausedAnimationInterval = 1.0 / 4;

// Where the statistics glyph image lives in the texture cache.
const char* const kStatsGlyphsKey = "/engine_fps_images";

} // namespace

EngineContext* Director::makeContext()
{
    return getInstance();
}

Director* Director::getInstance()
{
    if (!s_sharedDirector) {
        s_sharedDirector = new DisplayLinkDirector();
        EngineContext::set(s_sharedDirector);
        s_sharedDirector->init();
    }
    return s_sharedDirector;
}

bool Director::init()
{
    // No configuration file is loaded, so the defaults given here are what runs.
    Configuration* conf = Configuration::getInstance();
    _animationInterval = 1.0 / conf->getValue("engine.fps", Value(60)).asDouble();
    _oldAnimationInterval = _animationInterval;
    _displayStats = conf->getValue("engine.display_fps", Value(false)).asBool();

    const std::string projection = conf->getValue("engine.gl.projection", Value("3d")).asString();
    if (projection == "3d")
        _projection = Projection::_3D;
    else if (projection == "2d")
        _projection = Projection::_2D;
    else if (projection == "custom")
        _projection = Projection::CUSTOM;
    else
        _projection = Projection::DEFAULT;

    // Any other text leaves the textures' default format alone.
    const std::string pixelFormat =
        conf->getValue("engine.texture.pixel_format_for_png", Value("rgba8888")).asString();
    if (pixelFormat == "rgba8888")
        Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGBA8888);
    else if (pixelFormat == "rgba4444")
        Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGBA4444);
    else if (pixelFormat == "rgba5551")
        Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGB5A1);

    Texture2D::PVRImagesHavePremultipliedAlpha(
        conf->getValue("engine.texture.pvrv2_has_alpha_premultiplied", Value(false)).asBool());

    _runningScene = nullptr;
    _nextScene = nullptr;
    _scenesStack.reserve(15);
    _accumDt = 0.0f;
    _frameRate = 0.0f;
    _totalFrames = 0;
    _frames = 0;
    _paused = false;
    _purgeDirectorInNextLoop = false;
    _winSizeInPoints = Size::ZERO;
    _openGLView = nullptr;
    _contentScaleFactor = 1.0f;
    // A frame drawn before the animation starts must not measure from the clock's origin.
    _clock->now(_lastUpdate);

    _scheduler = new Scheduler();
    // Actions are stepped before every other per-frame update.
    _actionManager = new ActionManager();
    ActionManager* actionManager = _actionManager;
    _scheduler->schedulePerFrame([actionManager](float dt) { actionManager->update(dt); }, actionManager,
                                 Scheduler::PRIORITY_SYSTEM, false);

    _eventDispatcher = new EventDispatcher();
    _eventAfterDraw = new EventCustom(EVENT_AFTER_DRAW);
    _eventAfterDraw->setUserData(this);
    _eventAfterVisit = new EventCustom(EVENT_AFTER_VISIT);
    _eventAfterVisit->setUserData(this);
    _eventAfterUpdate = new EventCustom(EVENT_AFTER_UPDATE);
    _eventAfterUpdate->setUserData(this);
    _eventProjectionChanged = new EventCustom(EVENT_PROJECTION_CHANGED);
    _eventProjectionChanged->setUserData(this);

    _textureCache = new TextureCache();
    _renderer = new Renderer();
    // Off until asked to listen.
    _console = new Console();
    return true;
}

Director::~Director()
{
    // First: its worker reaches into the engine below.
    delete _console;
    _console = nullptr;
    releaseStatsLabels();
    if (_runningScene)
        _runningScene->release();
    _runningScene = nullptr;
    // Nodes may keep the scheduler alive; it must not step a released manager.
    _scheduler->unscheduleUpdate(_actionManager);
    _scheduler->release();
    _actionManager->release();
    _eventDispatcher->release();

    _eventAfterUpdate->release();
    _eventAfterVisit->release();
    _eventAfterDraw->release();
    _eventProjectionChanged->release();
    delete _renderer;

    PoolManager::destroyInstance();

    if (s_sharedDirector == this) {
        s_sharedDirector = nullptr;
        EngineContext::set(nullptr);
    }
}

void Director::setClock(const Clock* clock)
{
    _clock = clock ? clock : MonotonicClock::getInstance();
    _clock->now(_lastUpdate);
    _nextDeltaTimeZero = true;
}

// ---------------------------------------------------------------------------------------------
// Frame

void Director::calculateDeltaTime()
{
    double now = 0.0;
    if (!_clock->now(now)) {
        _deltaTime = 0.0f;
        return;
    }

    if (_nextDeltaTimeZero) {
        _deltaTime = 0.0f;
        _nextDeltaTimeZero = false;
    } else {
        // A monotonic clock never steps; a clock that went back still gives no negative time.
        _deltaTime = static_cast<float>(now - _lastUpdate);
        if (_deltaTime < 0.0f)
            _deltaTime = 0.0f;
    }
    _lastUpdate = now;
}

void Director::calculateMPF()
{
    double now = 0.0;
    if (_clock->now(now))
        _secondsPerFrame = static_cast<float>(now - _lastUpdate);
}

void Director::drawScene()
{
    calculateDeltaTime();

    // Nothing elapsed (first frame after a start or resume, or a stopped clock): skip it all.
    if (_deltaTime < FLT_EPSILON)
        return;

    if (_openGLView)
        _openGLView->pollInputEvents();

    if (!_paused) {
        _scheduler->update(_deltaTime);
        _eventDispatcher->dispatchEvent(_eventAfterUpdate);
    }

    // The updates above ran while the surface may still be drawing the last frame.
    if (_openGLView)
        _openGLView->beginFrame();

    // Only a depth or stencil test writes those buffers. Until one is turned on they keep
    // what their first clear wrote, and clearing them every frame is a full pass over memory
    // for nothing; should a test be turned on during this frame, they are cleared right then.
    GLbitfield clearMask = GL_COLOR_BUFFER_BIT;
    if (!_depthStencilCleared || gles::depthStencilTestsUsed()) {
        clearMask |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
        _depthStencilCleared = true;
    } else {
        gles::GetIntegerv(GL_FRAMEBUFFER_BINDING, reinterpret_cast<GLint*>(&_frameFramebuffer));
        _depthStencilPending = true;
    }
    gles::Clear(clearMask);

    if (_nextScene)
        setNextScene();

    MatrixStack::setMode(MatrixStack::Mode::MODELVIEW);
    MatrixStack::push();

    if (_runningScene) {
        _runningScene->visit(_renderer, Mat4(1.0f), false);
        _eventDispatcher->dispatchEvent(_eventAfterVisit);
    }

    if (_displayStats)
        showStats();

    _renderer->render();

    _eventDispatcher->dispatchEvent(_eventAfterDraw);

    MatrixStack::setMode(MatrixStack::Mode::MODELVIEW);
    MatrixStack::pop();

    _totalFrames++;
    _depthStencilPending = false;

    if (_openGLView)
        _openGLView->swapBuffers();

    if (_displayStats)
        calculateMPF();
}

void Director::releaseFrameLeftovers()
{
    // A scene's programs are compiled as it is built and first drawn, then kept; the driver
    // need not keep its compiler beside them.
    const bool compiled = GLProgram::releaseCompiler();
    if (compiled || _sceneChanged)
        returnFreeMemoryToSystem();
    _sceneChanged = false;
}

void Director::clearDepthStencilOnFirstUse()
{
    Director* director = s_sharedDirector;
    if (!director || !director->_depthStencilPending)
        return;
    director->_depthStencilPending = false;
    // As the frame's first clear would have: on its framebuffer, whole, every bit.
    GLint framebuffer = 0, scissor = 0, depthMask = 1, stencilMask = -1;
    gles::GetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    gles::GetIntegerv(GL_SCISSOR_TEST, &scissor);
    gles::GetIntegerv(GL_DEPTH_WRITEMASK, &depthMask);
    gles::GetIntegerv(GL_STENCIL_WRITEMASK, &stencilMask);
    if (framebuffer != director->_frameFramebuffer)
        gles::BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(director->_frameFramebuffer));
    if (scissor)
        gles::Disable(GL_SCISSOR_TEST);
    gles::DepthMask(GL_TRUE);
    gles::StencilMask(~0u);
    gles::Clear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gles::StencilMask(static_cast<GLuint>(stencilMask));
    gles::DepthMask(depthMask ? GL_TRUE : GL_FALSE);
    if (scissor)
        gles::Enable(GL_SCISSOR_TEST);
    if (framebuffer != director->_frameFramebuffer)
        gles::BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
}

void Director::setNextScene()
{
    _sceneChanged = true;
    if (_runningScene) {
        _runningScene->onExitTransitionDidStart();
        _runningScene->onExit();
        if (_sendCleanupToScene)
            _runningScene->cleanup();
        _runningScene->release();
    }

    _runningScene = _nextScene;
    if (_runningScene)
        _runningScene->retain();
    _nextScene = nullptr;

    if (_runningScene) {
        _runningScene->onEnter();
        _runningScene->onEnterTransitionDidFinish();
    }
}

// ---------------------------------------------------------------------------------------------
// Scenes

void Director::runWithScene(Scene* scene)
{
    if (!scene)
        return;
    _sendCleanupToScene = false;
    _scenesStack.pushBack(scene);
    _nextScene = scene;
    startAnimation();
}

void Director::replaceScene(Scene* scene)
{
    if (!scene)
        return;
    _sendCleanupToScene = true;
    if (_scenesStack.empty())
        _scenesStack.pushBack(scene);
    else
        _scenesStack.replace(_scenesStack.size() - 1, scene);
    _nextScene = scene;
}

void Director::end()
{
    _purgeDirectorInNextLoop = true;
}

void Director::pause()
{
    if (_paused)
        return;
    _oldAnimationInterval = _animationInterval;
    setAnimationInterval(kPausedAnimationInterval);
    _paused = true;
}

void Director::resume()
{
    if (!_paused)
        return;
    setAnimationInterval(_oldAnimationInterval);
    _paused = false;
    _deltaTime = 0.0f;
    _nextDeltaTimeZero = true;
}

void Director::purgeDirector()
{
    _scheduler->unscheduleAll();
    _eventDispatcher->setEnabled(false);

    if (_runningScene) {
        _runningScene->onExitTransitionDidStart();
        _runningScene->onExit();
        _runningScene->cleanup();
        _runningScene->release();
    }
    // A scene that was queued but never ran still holds its nodes' actions, and the action
    // manager holds those nodes: clean it up too, or both outlive the director.
    for (Scene* scene : _scenesStack) {
        if (scene != _runningScene)
            scene->cleanup();
    }
    _runningScene = nullptr;
    _nextScene = nullptr;
    _scenesStack.clear();
    // Actions run on nodes outside any scene (timers) still hold those nodes, and the nodes
    // the manager.
    _actionManager->removeAllActions();

    stopAnimation();

    releaseStatsLabels();

    // The texture loader thread may still be decoding through the file utility and the
    // configuration: it is joined before they go.
    _textureCache->waitForQuit();

    // Shared caches and singletons, in this order.
    BMFontConfiguration::removeCache();
    FontFreeType::shutdownFreeType();
    DrawPrimitives::free();
    AnimationCache::destroyInstance();
    SpriteFrameCache::destroyInstance();
    ShaderCache::destroyInstance();
    FileUtils::destroyInstance();
    Configuration::destroyInstance();
    UserDefault::destroyInstance();
    GL::invalidateStateCache();

    _textureCache->release();
    _textureCache = nullptr;

    // The view stops the display link and lets its surface go once the link's callback (the
    // one running this purge) has returned; our reference to it goes now.
    if (_openGLView) {
        _openGLView->end();
        _openGLView->release();
        _openGLView = nullptr;
    }

    // Last: this deletes the director. The caller (the main loop) returns at once.
    release();
}

// ---------------------------------------------------------------------------------------------
// View and projection

void Director::setOpenGLView(GLView* view)
{
    if (view == _openGLView)
        return;

    Configuration::getInstance()->gatherGPUInfo();
    // Decoders refuse a picture no texture could hold before spending memory on it.
    Image::setMaxTextureSide(Configuration::getInstance()->getMaxTextureSize());

    if (_openGLView)
        _openGLView->release();
    _openGLView = view;
    if (_openGLView)
        _openGLView->retain();
    // A new view has buffers nothing cleared yet.
    _depthStencilCleared = false;
    gles::setDepthStencilFirstUse(&Director::clearDepthStencilOnFirstUse);

    _winSizeInPoints = _openGLView ? _openGLView->getDesignResolutionSize() : Size::ZERO;

    createStatsLabel();

    if (_openGLView)
        setGLDefaultValues();

    _renderer->initGLView();

    _eventDispatcher->setEnabled(true);
}

void Director::onDesignResolutionChanged()
{
    if (!_openGLView)
        return;
    _winSizeInPoints = _openGLView->getDesignResolutionSize();
    createStatsLabel();
    setGLDefaultValues();
}

void Director::setGLDefaultValues()
{
    GL::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gles::Disable(GL_DEPTH_TEST);
    setProjection(_projection);
    gles::ClearColor(_clearColor.r, _clearColor.g, _clearColor.b, _clearColor.a);
}

void Director::setClearColor(const Color4F& color)
{
    _clearColor = color;
    if (_openGLView)
        gles::ClearColor(color.r, color.g, color.b, color.a);
}

Size Director::getSurfaceSizeInPixels() const
{
    return _openGLView ? _openGLView->getFrameSize() : Size();
}

void Director::setViewport()
{
    if (_openGLView)
        _openGLView->setViewPortInPoints(0, 0, _winSizeInPoints.width, _winSizeInPoints.height);
}

void Director::setProjection(Projection projection)
{
    const float w = _winSizeInPoints.width;
    const float h = _winSizeInPoints.height;

    setViewport();

    switch (projection) {
    case Projection::_2D:
        MatrixStack::setMode(MatrixStack::Mode::PROJECTION);
        MatrixStack::loadIdentity();
        MatrixStack::multiply(glm::ortho(0.0f, w, 0.0f, h, -1024.0f, 1024.0f));
        MatrixStack::setMode(MatrixStack::Mode::MODELVIEW);
        MatrixStack::loadIdentity();
        break;

    case Projection::_3D: {
        // Without a window there is no aspect ratio to project with.
        if (w <= 0.0f || h <= 0.0f)
            break;
        const float zeye = h / 1.1566f;
        const Mat4 perspective = glm::perspective(glm::radians(60.0f), w / h, 10.0f, zeye + h / 2.0f);
        const Mat4 lookAt =
            glm::lookAt(glm::vec3(w / 2, h / 2, zeye), glm::vec3(w / 2, h / 2, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
        MatrixStack::setMode(MatrixStack::Mode::PROJECTION);
        MatrixStack::loadIdentity();
        MatrixStack::multiply(perspective);
        MatrixStack::multiply(lookAt);
        MatrixStack::setMode(MatrixStack::Mode::MODELVIEW);
        MatrixStack::loadIdentity();
        break;
    }

    case Projection::CUSTOM:
        break;
    }

    _projection = projection;
    _eventDispatcher->dispatchEvent(_eventProjectionChanged);
}

Size Director::getWinSizeInPixels() const
{
    return Size(_winSizeInPoints.width * _contentScaleFactor, _winSizeInPoints.height * _contentScaleFactor);
}

void Director::setContentScaleFactor(float scaleFactor)
{
    if (scaleFactor == _contentScaleFactor)
        return;
    _contentScaleFactor = scaleFactor;
    createStatsLabel();
}

Size Director::getVisibleSize() const
{
    return _openGLView ? _openGLView->getVisibleSize() : Size::ZERO;
}

Point Director::getVisibleOrigin() const
{
    return _openGLView ? _openGLView->getVisibleOrigin() : Point::ZERO;
}

Point Director::convertToGL(const Point& point) const
{
    const Mat4 transform =
        MatrixStack::get(MatrixStack::Mode::PROJECTION) * MatrixStack::get(MatrixStack::Mode::MODELVIEW);
    const Mat4 inverse = glm::inverse(transform);

    // The depth of the model-view origin's plane, so the point lands on z = 0.
    const float z = transform[3][2] / transform[3][3];

    const Size glSize = _openGLView ? _openGLView->getDesignResolutionSize() : _winSizeInPoints;
    const glm::vec4 clip(2.0f * point.x / glSize.width - 1.0f, 1.0f - 2.0f * point.y / glSize.height, z, 1.0f);
    const glm::vec4 gl = inverse * clip;
    return Point(gl.x / gl.w, gl.y / gl.w);
}

// ---------------------------------------------------------------------------------------------
// Statistics

void Director::showStats()
{
    _frames++;
    _accumDt += _deltaTime;

    if (_displayStats && !_FPSLabel && !_statsLabelsTried)
        createStatsLabel();
    if (!_displayStats || !_FPSLabel || !_drawnBatchesLabel || !_drawnVerticesLabel)
        return;

    // The frame rate changes its text ten times a second at most.
    if (_accumDt > 0.1f) {
        _frameRate = static_cast<float>(_frames) / _accumDt;
        _frames = 0;
        _accumDt = 0.0f;
        _FPSLabel->setString(StringUtils::format("%.1f / %.3f", _frameRate, _secondsPerFrame));
    }

    const ssize_t batches = _renderer->getDrawnBatches();
    const ssize_t vertices = _renderer->getDrawnVertices();
    if (batches != _shownBatches) {
        _drawnBatchesLabel->setString(StringUtils::format("GL calls:%6lu", static_cast<unsigned long>(batches)));
        _shownBatches = batches;
    }
    if (vertices != _shownVertices) {
        _drawnVerticesLabel->setString(StringUtils::format("GL verts:%6lu", static_cast<unsigned long>(vertices)));
        _shownVertices = vertices;
    }

    const Mat4 identity(1.0f);
    _drawnVerticesLabel->visit(_renderer, identity, false);
    _drawnBatchesLabel->visit(_renderer, identity, false);
    _FPSLabel->visit(_renderer, identity, false);
}

void Director::releaseStatsLabels()
{
    for (LabelAtlas** label : {&_FPSLabel, &_drawnBatchesLabel, &_drawnVerticesLabel}) {
        if (*label)
            (*label)->release();
        *label = nullptr;
    }
}

void Director::createStatsLabel()
{
    // The glyph texture goes to GL: only with a view (and its context).
    if (!_openGLView)
        return;

    // Rebuilding: the old labels and glyph texture go, and the file lookup forgets what it cached.
    if (_FPSLabel || _textureCache->getTextureForKey(kStatsGlyphsKey)) {
        releaseStatsLabels();
        _textureCache->removeTextureForKey(kStatsGlyphsKey);
        FileUtils::getInstance()->purgeCachedEntries();
    }
    // Most runs never show them: the glyphs are decoded and uploaded when they are first shown.
    _statsLabelsTried = _displayStats;
    if (!_displayStats)
        return;

    // Half the memory of RGBA8888 is plenty for white glyphs.
    const Texture2D::PixelFormat currentFormat = Texture2D::getDefaultAlphaPixelFormat();
    Texture2D::setDefaultAlphaPixelFormat(Texture2D::PixelFormat::RGBA4444);

    Image* image = new Image();
    Texture2D* texture = nullptr;
    if (image->initWithImageData(kStatsGlyphsPng, static_cast<ssize_t>(kStatsGlyphsPngSize)))
        texture = _textureCache->addImage(image, kStatsGlyphsKey);
    image->release();

    if (texture) {
        const float scale = 1.0f / _contentScaleFactor;
        auto makeLabel = [texture, scale](const char* text) -> LabelAtlas* {
            LabelAtlas* label = LabelAtlas::create();
            if (!label)
                return nullptr;
            label->retain();
            // Cells are counted in the image's pixels whatever the screen's scale.
            label->setIgnoreContentScaleFactor(true);
            if (!label->initWithString(text, texture, 12, 32, '.')) {
                label->release();
                return nullptr;
            }
            label->setScale(scale);
            return label;
        };
        _FPSLabel = makeLabel("00.0");
        _drawnBatchesLabel = makeLabel("000");
        _drawnVerticesLabel = makeLabel("00000");
        if (!_FPSLabel || !_drawnBatchesLabel || !_drawnVerticesLabel)
            releaseStatsLabels();
    }
    _shownBatches = 0;
    _shownVertices = 0;

    Texture2D::setDefaultAlphaPixelFormat(currentFormat);

    if (!_FPSLabel)
        return;
    const float spacing = static_cast<float>(static_cast<int>(22.0f / _contentScaleFactor));
    const Point origin = getVisibleOrigin();
    _drawnVerticesLabel->setPosition(Point(origin.x, origin.y + 2 * spacing));
    _drawnBatchesLabel->setPosition(Point(origin.x, origin.y + spacing));
    _FPSLabel->setPosition(origin);

    // White glyphs vanish on a white screen: a dark backing under all three labels. It hangs
    // under the labels' first-drawn one, in that label's cells (image pixels).
    constexpr float kCells = 15; // "GL verts:    12", the widest text
    constexpr float kPad = 4;
    const float below = 2 * spacing * _contentScaleFactor;
    if (LayerColor* backing = LayerColor::create(Color4B(0, 0, 0, 170), kCells * 12 + 2 * kPad, below + 32 + 2 * kPad)) {
        backing->setPosition(Point(-kPad, -below - kPad));
        _drawnVerticesLabel->addChild(backing, -1);
    }
}

// ---------------------------------------------------------------------------------------------
// DisplayLinkDirector

void DisplayLinkDirector::mainLoop()
{
    if (_purgeDirectorInNextLoop) {
        _purgeDirectorInNextLoop = false;
        // Deletes this director: nothing below may touch it.
        purgeDirector();
        return;
    }
    // The console steers the director itself ("director resume", "director start"), so its
    // work runs whether the director is paused or stopped.
    if (_console)
        _console->runMainThreadWork();
    if (_invalid)
        return;

    if (_leftoversDue) {
        _leftoversDue = false;
        releaseFrameLeftovers();
    }
    const unsigned int drawnBefore = _totalFrames;
    drawScene();
    // Also when the frame was skipped.
    PoolManager::getInstance()->getCurrentPool()->clear();
    _leftoversDue = _totalFrames != drawnBefore;
}

void DisplayLinkDirector::startAnimation()
{
    _clock->now(_lastUpdate);
    _invalid = false;
    if (Application* app = Application::getInstance())
        app->setAnimationInterval(_animationInterval);
    // The time since the animation stopped is not a frame's time.
    _nextDeltaTimeZero = true;
}

void DisplayLinkDirector::stopAnimation()
{
    _invalid = true;
}

void DisplayLinkDirector::setAnimationInterval(double interval)
{
    _animationInterval = interval;
    if (!_invalid) {
        stopAnimation();
        startAnimation();
    }
}

} // namespace engine
