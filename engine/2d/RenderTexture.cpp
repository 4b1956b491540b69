/*
 * Implements an off-screen drawing target: a texture attached to a framebuffer, shown on screen
 * through a vertically flipped child sprite. Calls made while the scene is built (begin, the
 * beginWithClear variants, clearDepth, end, draw, saveToFile) queue custom commands in the
 * renderer and push or pop the matrix stacks. The queued commands (onBegin, onClear, onEnd,
 * onSaveToFile) later run on the GL side, where they switch framebuffer, viewport and matrices and
 * switch them back. Each begin must be matched by an end, because end pops the renderer group and
 * both matrix stacks that begin pushed. A static counter tracks how many targets are open at
 * render time across all instances.
 */
#include "engine/2d/RenderTexture.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include <GLES2/gl2ext.h>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/2d/Sprite.h"
#include "engine/base/AutoreleaseCreate.h"
#include "engine/base/Configuration.h"
#include "engine/base/EngineContext.h"
#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/MatrixStack.h"
#include "engine/renderer/GLCalls.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"

namespace engine {

namespace {

const char* framebufferStatusName(GLenum status)
{
    switch (status) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
        return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
        return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS:
        return "GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS";
    case GL_FRAMEBUFFER_UNSUPPORTED:
        return "GL_FRAMEBUFFER_UNSUPPORTED";
    case 0:
        return "no status (GL error)";
    default:
        return "unknown status";
    }
}

// Smallest power of two not below `value`; e.g. 300 gives 512, 512 stays 512, and any value of 1
// or less gives 1.
int nextPowerOfTwo(int value)
{
    int result = 1;
    while (result < value)
        result <<= 1;
    return result;
}

// GPUs whose tiled framebuffers keep stale contents unless a second target is cleared first.
bool needsCopyTexture() { return Configuration::getInstance()->checkForGLExtension("GL_QCOM"); }

// Commands are queued on whichever renderer the engine context holds at the time of the call.
Renderer* currentRenderer() { return EngineContext::get()->getRenderer(); }

} // namespace

RenderTexture::RenderTexture() = default;

// The sprite holds the only reference this object relies on for the target texture (see init), so
// releasing the sprite also lets the texture go. The GL names are deleted only when they are
// non-zero.
RenderTexture::~RenderTexture()
{
    if (_sprite)
        _sprite->release();
    if (_textureCopy)
        _textureCopy->release();
    if (_FBO)
        gles::DeleteFramebuffers(1, &_FBO);
    if (_depthRenderBuffer)
        gles::DeleteRenderbuffers(1, &_depthRenderBuffer);
    if (_UITextureImage)
        _UITextureImage->release();
}

// Makes a target with no depth buffer (depth format 0). The helper receives both the object and
// whether initialisation succeeded; `rt &&` skips init when allocation failed.
RenderTexture* RenderTexture::create(int width, int height, PixelFormat format)
{
    RenderTexture* rt = new (std::nothrow) RenderTexture();
    return autoreleaseIfInitialised(rt, rt && rt->initWithWidthAndHeight(width, height, format, 0));
}

bool RenderTexture::initWithWidthAndHeight(int width, int height, PixelFormat format, GLuint depthStencilFormat)
{
    // Width and height are in points. Each is scaled by the content scale factor; e.g. 100 x 50
    // points at scale 2 become 200 x 100 pixels.
    if (width <= 0 || height <= 0) {
        log("RenderTexture: cannot make a texture of %d x %d points", width, height);
        return false;
    }
    EngineContext* context = EngineContext::get();
    const float scale = context->getContentScaleFactor();
    const Size winSize = context->getWinSize();

    _fullRect = _rtTextureRect = Rect(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
    // The full viewport is the whole window in pixels. onBegin later sets a viewport of this size
    // while drawing into the texture.
    _fullviewPort = Rect(0.0f, 0.0f, winSize.width * scale, winSize.height * scale);
    const int pixelsWide = static_cast<int>(width * scale);
    const int pixelsHigh = static_cast<int>(height * scale);

    Configuration* configuration = Configuration::getInstance();
    // Without non-power-of-two support the buffer is rounded up per side: 200 x 100 pixels become
    // 256 x 128. The content size stays 200 x 100.
    const int bufferWide = configuration->supportsNPOT() ? pixelsWide : nextPowerOfTwo(pixelsWide);
    const int bufferHigh = configuration->supportsNPOT() ? pixelsHigh : nextPowerOfTwo(pixelsHigh);
    const int maxSize = configuration->getMaxTextureSize();
    // Truncation can reach zero; e.g. 1 point at scale 0.4 gives 0 pixels. A maximum size of 0 or
    // less skips the size check.
    if (pixelsWide <= 0 || pixelsHigh <= 0 || (maxSize > 0 && (bufferWide > maxSize || bufferHigh > maxSize))) {
        log("RenderTexture: a texture of %d x %d pixels is not possible here (at most %d a side)", bufferWide,
            bufferHigh, maxSize);
        return false;
    }

    // Four bytes per pixel whatever the format. calloc zeroes the memory, so the texture starts
    // fully transparent black.
    const size_t bytes = static_cast<size_t>(bufferWide) * static_cast<size_t>(bufferHigh) * 4;
    void* data = std::calloc(bytes, 1);
    if (!data) {
        log("RenderTexture: out of memory for %zu bytes of pixels", bytes);
        return false;
    }
    _pixelFormat = format;

    // Both bindings are put back on success and by `fail`, so the caller's GL state is the same
    // afterwards.
    GLint oldFBO = 0;
    GLint oldRBO = 0;
    gles::GetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFBO);
    gles::GetIntegerv(GL_RENDERBUFFER_BINDING, &oldRBO);

    // Undoes everything made so far and says why.
    auto fail = [&](const char* why, const char* detail) {
        log("RenderTexture: %s (%s)", why, detail);
        gles::BindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(oldRBO));
        gles::BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(oldFBO));
        if (_FBO)
            gles::DeleteFramebuffers(1, &_FBO);
        if (_depthRenderBuffer)
            gles::DeleteRenderbuffers(1, &_depthRenderBuffer);
        _FBO = 0;
        _depthRenderBuffer = 0;
        if (_texture)
            _texture->release();
        if (_textureCopy)
            _textureCopy->release();
        _texture = nullptr;
        _textureCopy = nullptr;
        std::free(data);
        return false;
    };

    // Stored content size is in pixels, not buffer size, so newImage reads back only the used part
    // of a rounded-up buffer.
    const Size contentSize(static_cast<float>(pixelsWide), static_cast<float>(pixelsHigh));
    _texture = new (std::nothrow) Texture2D();
    if (!_texture || !_texture->initWithData(data, static_cast<ssize_t>(bytes), format, bufferWide, bufferHigh,
                                             contentSize))
        return fail("cannot make the target texture", "its pixel format cannot be uploaded");
    if (needsCopyTexture()) {
        _textureCopy = new (std::nothrow) Texture2D();
        if (!_textureCopy || !_textureCopy->initWithData(data, static_cast<ssize_t>(bytes), format, bufferWide,
                                                         bufferHigh, contentSize))
            return fail("cannot make the second target texture", "its pixel format cannot be uploaded");
    }

    gles::GenFramebuffers(1, &_FBO);
    gles::BindFramebuffer(GL_FRAMEBUFFER, _FBO);
    gles::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _texture->getName(), 0);
    // A non-zero depth format adds a renderbuffer as the depth attachment. The packed
    // depth-stencil format also serves as the stencil attachment.
    if (depthStencilFormat != 0) {
        gles::GenRenderbuffers(1, &_depthRenderBuffer);
        gles::BindRenderbuffer(GL_RENDERBUFFER, _depthRenderBuffer);
        gles::RenderbufferStorage(GL_RENDERBUFFER, depthStencilFormat, bufferWide, bufferHigh);
        gles::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depthRenderBuffer);
        if (depthStencilFormat == GL_DEPTH24_STENCIL8_OES)
            gles::FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depthRenderBuffer);
    }
    // Drawing into an incomplete framebuffer silently goes nowhere: refuse it here instead.
    const GLenum status = gles::CheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        return fail("the framebuffer is incomplete", framebufferStatusName(status));

    _texture->setAliasTexParameters();
    // From here the node reaches the texture through the sprite's reference; the destructor never
    // releases `_texture` itself.
    _sprite = Sprite::createWithTexture(_texture);
    if (!_sprite)
        return fail("cannot make the sprite", "that shows the texture");
    _sprite->retain();
    _texture->release(); // the sprite holds it from now on
    // A negative Y scale shows the texture upside down relative to its default sprite orientation.
    _sprite->setScaleY(-1.0f);
    _sprite->setBlendFunc(BlendFunc::ALPHA_PREMULTIPLIED);

    gles::BindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(oldRBO));
    gles::BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(oldFBO));
    // Automatic drawing is off by default; draw does nothing until `_autoDraw` is set.
    _autoDraw = false;
    // The sprite is a child like any other; visit and draw treat it separately from the rest.
    addChild(_sprite);
    std::free(data);
    return true;
}

// An ortho box of half-size 1/ratio scales coordinates by the ratio of window pixels to texture
// pixels. E.g. a 960 x 640 window and a 200 x 100 texture give ratios 4.8 and 6.4. With no texture
// this returns the identity.
Mat4 RenderTexture::textureProjection() const
{
    if (!_texture)
        return Mat4(1.0f);
    const Size& texSize = _texture->getContentSizeInPixels();
    const float widthRatio = _fullviewPort.size.width / texSize.width;
    const float heightRatio = _fullviewPort.size.height / texSize.height;
    return glm::ortho(-1.0f / widthRatio, 1.0f / widthRatio, -1.0f / heightRatio, 1.0f / heightRatio, -1.0f, 1.0f);
}

// ---- begin and end ----

void RenderTexture::begin()
{
    // Pushes both stacks now, so nodes visited between begin and end see this target's matrices.
    // The pushed tops are saved, because the commands run later, after end has popped them;
    // onBegin reloads these copies at render time.
    MatrixStack::setMode(MatrixStack::Mode::PROJECTION);
    MatrixStack::push();
    _projectionMatrix = MatrixStack::get(MatrixStack::Mode::PROJECTION);
    MatrixStack::setMode(MatrixStack::Mode::MODELVIEW);
    MatrixStack::push();
    _transformMatrix = MatrixStack::get(MatrixStack::Mode::MODELVIEW);

    // `_keepMatrix` leaves the caller's projection untouched; otherwise the texture projection is
    // applied for the nodes visited now.
    if (!_keepMatrix) {
        MatrixStack::setMode(MatrixStack::Mode::PROJECTION);
        MatrixStack::multiply(textureProjection());
        MatrixStack::setMode(MatrixStack::Mode::MODELVIEW);
    }

    // Commands added after pushGroup go into the group's own queue until end pops it. The begin,
    // clear, child and end commands therefore stay together at this node's global z.
    Renderer* renderer = currentRenderer();
    _groupCommand.init(_globalZOrder);
    renderer->addCommand(&_groupCommand);
    renderer->pushGroup(_groupCommand.getRenderQueueID());

    _beginCommand.init(_globalZOrder);
    // The lambda captures `this`, so the node must still exist when the renderer runs the command.
    _beginCommand.func = [this]() { onBegin(); };
    renderer->addCommand(&_beginCommand);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a)
{
    // Clearing only colour: depth and stencil values are passed but not used by the flags.
    beginWithClear(r, g, b, a, 0.0f, 0, GL_COLOR_BUFFER_BIT);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue)
{
    beginWithClear(r, g, b, a, depthValue, 0, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue)
{
    beginWithClear(r, g, b, a, depthValue, stencilValue,
                   GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// The clear values are stored for onClear. Its command is queued after begin's command in the same
// group, so it clears the target framebuffer, not the screen.
void RenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue,
                                   GLbitfield flags)
{
    _clearColor = Color4F(r, g, b, a);
    _clearDepth = depthValue;
    _clearStencil = stencilValue;
    _clearFlags = flags;
    begin();
    _beginWithClearCommand.init(_globalZOrder);
    _beginWithClearCommand.func = [this]() { onClear(); };
    currentRenderer()->addCommand(&_beginWithClearCommand);
}

// The end command joins the group before it is popped, so it runs after everything drawn since
// begin. The stacks are then popped back to where begin found them.
void RenderTexture::end()
{
    Renderer* renderer = currentRenderer();
    _endCommand.init(_globalZOrder);
    _endCommand.func = [this]() { onEnd(); };
    renderer->addCommand(&_endCommand);
    renderer->popGroup();

    MatrixStack::setMode(MatrixStack::Mode::PROJECTION);
    MatrixStack::pop();
    MatrixStack::setMode(MatrixStack::Mode::MODELVIEW);
    MatrixStack::pop();
}

// A whole begin/end pass whose only command clears depth with the stored depth value.
void RenderTexture::clearDepth(float depthValue)
{
    _clearDepth = depthValue;
    begin();
    _clearDepthCommand.init(_globalZOrder);
    _clearDepthCommand.func = [this]() { onClearDepth(); };
    currentRenderer()->addCommand(&_clearDepthCommand);
    end();
}

// Unlike the other clears, this one is not queued: it clears the stencil of whatever framebuffer
// is bound now, then puts the old clear value back.
void RenderTexture::clearStencil(int stencilValue)
{
    GLint old = 0;
    gles::GetIntegerv(GL_STENCIL_CLEAR_VALUE, &old);
    gles::ClearStencil(stencilValue);
    gles::Clear(GL_STENCIL_BUFFER_BIT);
    gles::ClearStencil(old);
}

// ---- render time ----

int RenderTexture::s_targetsOpen = 0;

void RenderTexture::onBegin()
{
    // Counts targets between onBegin and onEnd; onEnd never takes the count below zero.
    ++s_targetsOpen;
    // Saves the current tops for onEnd. `_projectionMatrix` was captured before begin multiplied
    // in the texture projection, so that multiply is repeated here.
    _oldProjMatrix = MatrixStack::get(MatrixStack::Mode::PROJECTION);
    _oldTransMatrix = MatrixStack::get(MatrixStack::Mode::MODELVIEW);
    MatrixStack::setMode(MatrixStack::Mode::PROJECTION);
    MatrixStack::load(_projectionMatrix);
    if (!_keepMatrix)
        MatrixStack::multiply(textureProjection());
    MatrixStack::setMode(MatrixStack::Mode::MODELVIEW);
    MatrixStack::load(_transformMatrix);

    // The viewport in force is put back by the end command.
    gles::GetIntegerv(GL_VIEWPORT, _oldViewport);
    // The ratios are window pixels per texture point; e.g. a 960-pixel window and a 100-point
    // texture give 9.6. init makes `_fullRect` equal to `_rtTextureRect`, which puts the origin at
    // (0, 0). An `_rtTextureRect` origin of (10, 0) would shift it to x = -96.
    const float widthRatio = _fullviewPort.size.width / _fullRect.size.width;
    const float heightRatio = _fullviewPort.size.height / _fullRect.size.height;
    const Point origin((_fullRect.origin.x - _rtTextureRect.origin.x) * widthRatio,
                       (_fullRect.origin.y - _rtTextureRect.origin.y) * heightRatio);
    gles::Viewport(static_cast<GLint>(origin.x), static_cast<GLint>(origin.y),
                   static_cast<GLsizei>(_fullviewPort.size.width), static_cast<GLsizei>(_fullviewPort.size.height));

    // The bound framebuffer is saved so onEnd can rebind it.
    gles::GetIntegerv(GL_FRAMEBUFFER_BINDING, &_oldFBO);
    gles::BindFramebuffer(GL_FRAMEBUFFER, _FBO);
    // The second texture is attached and cleared first, then the real target is attached again.
    // All drawing from here on lands in `_texture`.
    if (_textureCopy) {
        gles::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _textureCopy->getName(), 0);
        gles::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gles::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _texture->getName(), 0);
    }
}

void RenderTexture::onEnd()
{
    if (s_targetsOpen > 0)
        --s_targetsOpen;
    // Undoes onBegin in reverse order. The matrices are loaded, not popped, because onBegin loaded
    // rather than pushed.
    gles::BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(_oldFBO));
    gles::Viewport(_oldViewport[0], _oldViewport[1], _oldViewport[2], _oldViewport[3]);
    MatrixStack::setMode(MatrixStack::Mode::PROJECTION);
    MatrixStack::load(_oldProjMatrix);
    MatrixStack::setMode(MatrixStack::Mode::MODELVIEW);
    MatrixStack::load(_oldTransMatrix);
}

// Only the buffers named in `flags` have their clear value replaced and then restored; e.g. depth
// alone leaves the colour and stencil clear values untouched.
void RenderTexture::clearWith(GLbitfield flags, const Color4F& color, float depth, int stencil)
{
    GLfloat oldColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    GLfloat oldDepth = 0.0f;
    GLint oldStencil = 0;
    if (flags & GL_COLOR_BUFFER_BIT) {
        gles::GetFloatv(GL_COLOR_CLEAR_VALUE, oldColor);
        gles::ClearColor(color.r, color.g, color.b, color.a);
    }
    if (flags & GL_DEPTH_BUFFER_BIT) {
        gles::GetFloatv(GL_DEPTH_CLEAR_VALUE, &oldDepth);
        gles::ClearDepthf(depth);
    }
    if (flags & GL_STENCIL_BUFFER_BIT) {
        gles::GetIntegerv(GL_STENCIL_CLEAR_VALUE, &oldStencil);
        gles::ClearStencil(stencil);
    }
    gles::Clear(flags);
    if (flags & GL_COLOR_BUFFER_BIT)
        gles::ClearColor(oldColor[0], oldColor[1], oldColor[2], oldColor[3]);
    if (flags & GL_DEPTH_BUFFER_BIT)
        gles::ClearDepthf(oldDepth);
    if (flags & GL_STENCIL_BUFFER_BIT)
        gles::ClearStencil(oldStencil);
}

void RenderTexture::onClear()
{
    clearWith(_clearFlags, _clearColor, _clearDepth, _clearStencil);
}

void RenderTexture::onClearDepth()
{
    // Passes only the depth bit, so the stored colour and stencil values are ignored.
    clearWith(GL_DEPTH_BUFFER_BIT, _clearColor, _clearDepth, _clearStencil);
}

// ---- drawing the node ----

void RenderTexture::visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated)
{
    // A hidden node or one whose init failed queues nothing, and neither do its children. Children
    // are reached only through draw.
    if (!_visible || !_sprite)
        return;
    // Returns whether this node's model view changed, so the sprite and children rebuild theirs
    // only then.
    const bool dirty = updateModelViewTransform(parentTransform, parentTransformUpdated);
    pushModelViewTransform();
    // The sprite is visited with this node's model view and shows the texture; draw then renders
    // the other children into it.
    _sprite->visit(renderer, _modelViewTransform, dirty);
    draw(renderer, _modelViewTransform, dirty);
    popModelViewTransform();
    _orderOfArrival = 0;
}

void RenderTexture::draw(Renderer* renderer, const Mat4& transform, bool transformUpdated)
{
    // With automatic drawing, each visit clears the target with the stored clear values and
    // renders every child except the sprite into it.
    if (!_autoDraw)
        return;
    begin();
    _clearCommand.init(_globalZOrder);
    _clearCommand.func = [this]() { onClear(); };
    renderer->addCommand(&_clearCommand);

    // Sorting first keeps children in local z order, and each child gets this node's transform as
    // its parent.
    sortAllChildren();
    for (Node* child : _children) {
        if (child != _sprite)
            child->visit(renderer, transform, transformUpdated);
    }
    end();
}

// ---- reading back ----

Image* RenderTexture::newImage(bool flipImage)
{
    // Runs GL at once rather than through a command, so it needs a current context; saveToFile
    // defers it to render time. The size read is the content size in pixels, not the rounded-up
    // buffer.
    if (!_texture)
        return nullptr;
    const Size& size = _texture->getContentSizeInPixels();
    const int width = static_cast<int>(size.width);
    const int height = static_cast<int>(size.height);
    if (width <= 0 || height <= 0)
        return nullptr;

    const size_t rowBytes = static_cast<size_t>(width) * 4;
    std::vector<unsigned char> pixels(rowBytes * static_cast<size_t>(height));

    GLint oldFBO = 0;
    gles::GetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFBO);
    gles::BindFramebuffer(GL_FRAMEBUFFER, _FBO);
    // The same second-target clear as in onBegin, done before reading from the framebuffer.
    if (_textureCopy) {
        gles::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _textureCopy->getName(), 0);
        gles::Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gles::FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _texture->getName(), 0);
    }
    // Pack alignment 1 keeps rows exactly width * 4 bytes, matching the buffer size. Rows arrive
    // bottom row first.
    gles::PixelStorei(GL_PACK_ALIGNMENT, 1);
    gles::ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    gles::BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(oldFBO));

    // Swaps rows from both ends inward; e.g. height 5 swaps rows 0 and 4, then 1 and 3, leaving
    // row 2 in place.
    if (flipImage) {
        std::vector<unsigned char> row(rowBytes);
        for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
            unsigned char* a = pixels.data() + static_cast<size_t>(top) * rowBytes;
            unsigned char* b = pixels.data() + static_cast<size_t>(bottom) * rowBytes;
            std::memcpy(row.data(), a, rowBytes);
            std::memcpy(a, b, rowBytes);
            std::memcpy(b, row.data(), rowBytes);
        }
    }

    auto* image = new (std::nothrow) Image();
    if (!image)
        return nullptr;
    // On failure the image is released and null returned; on success the caller owns the image and
    // must release it.
    if (!image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), width, height, 8, false)) {
        image->release();
        return nullptr;
    }
    return image;
}

// ---- saving ----

bool RenderTexture::saveToFile(const std::string& fileName, const SaveCallback& callback)
{
    // An empty name or a missing texture fails at once: status FAILED, and the callback is called
    // synchronously with false.
    if (fileName.empty() || !_texture) {
        log("RenderTexture: nothing to save to \"%s\"", fileName.c_str());
        _saveStatus = SaveStatus::FAILED;
        if (callback)
            callback(this, fileName, false);
        return false;
    }
    // Saves that have run are no longer in any render queue.
    _saves.remove_if([](const PendingSave& save) { return save.done; });

    // The name is relative to the writable path.
    const std::string path = FileUtils::getInstance()->getWritablePath() + fileName;
    // The command lives in the list entry and the lambda refers to that entry. The entry must stay
    // in place until the command has run; only entries marked done are pruned.
    _saves.emplace_back();
    PendingSave& save = _saves.back();
    save.command.init(_globalZOrder);
    save.command.func = [this, &save, path, callback]() {
        // The callback may save again (which tidies the list) or drop this node.
        retain();
        onSaveToFile(path, callback);
        save.done = true;
        release();
    };
    currentRenderer()->addCommand(&save.command);
    // A return of true only means the save is queued; the status stays PENDING until onSaveToFile
    // runs.
    _saveStatus = SaveStatus::PENDING;
    return true;
}

void RenderTexture::onSaveToFile(const std::string& path, const SaveCallback& callback)
{
    // The rows are flipped so the image runs top to bottom. The status is set before the callback
    // so the callback sees the final result.
    Image* image = newImage(true);
    const bool saved = image && image->saveToFile(path, true);
    if (image)
        image->release();
    if (!saved)
        log("RenderTexture: could not save the texture to %s", path.c_str());
    _saveStatus = saved ? SaveStatus::SUCCEEDED : SaveStatus::FAILED;
    if (callback)
        callback(this, path, saved);
}

} // namespace engine
