#pragma once

#include <GLES2/gl2.h>

#include <functional>
#include <list>
#include <string>

#include "engine/2d/Node.h"
#include "engine/base/Geometry.h"
#include "engine/base/Mat4.h"
#include "engine/base/Types.h"
#include "engine/renderer/CustomCommand.h"
#include "engine/renderer/GroupCommand.h"
#include "engine/renderer/PixelFormat.h"

namespace engine {

class Image;
class Sprite;
class Texture2D;

// An offscreen framebuffer with a texture: between begin and end every node visited draws into
// the texture instead of the screen. The texture shows through a vertically flipped sprite
// child, and its pixels can be read back or saved as a file. The GL work of begin, end, the
// clears and saving runs when the renderer executes the queued commands.
class RenderTexture : public Node
{
public:
    // How a queued save ended.
    enum class SaveStatus
    {
        NONE,      // nothing asked yet
        PENDING,   // queued, the frame has not been rendered
        SUCCEEDED, // the whole file is in place
        FAILED,    // nothing was written (the reason is logged)
    };
    // Called once the file is written or has failed, at render time, with the full path.
    using SaveCallback = std::function<void(RenderTexture*, const std::string& path, bool succeeded)>;

    // Null (and a logged reason) when the texture or its framebuffer cannot be made.
    static RenderTexture* create(int width, int height, PixelFormat format = PixelFormat::RGBA8888);

    ~RenderTexture() override;

    // `depthStencilFormat` 0 makes no depth buffer.
    bool initWithWidthAndHeight(int width, int height, PixelFormat format, GLuint depthStencilFormat);

    virtual void begin();
    virtual void beginWithClear(float r, float g, float b, float a);
    virtual void beginWithClear(float r, float g, float b, float a, float depthValue);
    virtual void beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue);
    virtual void end();
    virtual void clearDepth(float depthValue);
    virtual void clearStencil(int stencilValue);
    virtual void beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue,
                                GLbitfield flags);

    void visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated) override;
    using Node::visit;
    void draw(Renderer* renderer, const Mat4& transform, bool transformUpdated) override;
    using Node::draw;

    // Queues a save of the texture, top row first, to `fileName` in the writable directory (PNG
    // or JPEG by the name). The file is written atomically when the frame is rendered; the
    // outcome goes to `callback` and getSaveStatus. Returns whether the save was queued.
    bool saveToFile(const std::string& fileName, const SaveCallback& callback = nullptr);
    SaveStatus getSaveStatus() const { return _saveStatus; }

    // The texture's pixels as a new RGBA image (the caller releases it), rows top first when
    // `flipImage`; null without a texture.
    Image* newImage(bool flipImage = true);

    // Whether the renderer is drawing into a render texture now (between the begin and end
    // commands of one, at render time) rather than onto the window.
    static bool isDrawingIntoTexture() { return s_targetsOpen > 0; }

    Sprite* getSprite() const { return _sprite; }
    bool isAutoDraw() const { return _autoDraw; }
    void setAutoDraw(bool autoDraw) { _autoDraw = autoDraw; }
    GLbitfield getClearFlags() const { return _clearFlags; }
    const Color4F& getClearColor() const { return _clearColor; }

protected:
    RenderTexture();

    // Render-time halves of the queued commands.
    void onBegin();
    void onEnd();
    void onClear();
    void onClearDepth();
    void onSaveToFile(const std::string& path, const SaveCallback& callback);
    // Clears the bound framebuffer with the given values, keeping GL's clear values as they were.
    static void clearWith(GLbitfield flags, const Color4F& color, float depth, int stencil);
    // The orthographic correction from the window's pixels to the texture's.
    Mat4 textureProjection() const;

    bool _keepMatrix = false;
    Rect _rtTextureRect;
    Rect _fullRect;
    Rect _fullviewPort;
    GLuint _FBO = 0;
    GLuint _depthRenderBuffer = 0;
    GLint _oldFBO = 0;
    Texture2D* _texture = nullptr;     // held through the sprite
    Texture2D* _textureCopy = nullptr; // retained
    Image* _UITextureImage = nullptr;
    PixelFormat _pixelFormat = PixelFormat::RGBA8888;

    GLbitfield _clearFlags = 0;
    Color4F _clearColor;
    float _clearDepth = 0.0f;
    int _clearStencil = 0;
    bool _autoDraw = false;
    Sprite* _sprite = nullptr; // retained

    GroupCommand _groupCommand;
    CustomCommand _beginWithClearCommand;
    CustomCommand _clearDepthCommand;
    CustomCommand _clearCommand;
    CustomCommand _beginCommand;
    CustomCommand _endCommand;
    // One command per save asked before the frame is rendered; a command that has run is
    // dropped at the next save, once the renderer no longer holds it.
    struct PendingSave
    {
        CustomCommand command;
        bool done = false;
    };
    std::list<PendingSave> _saves;
    SaveStatus _saveStatus = SaveStatus::NONE;

    Mat4 _oldTransMatrix = Mat4(1.0f);
    Mat4 _oldProjMatrix = Mat4(1.0f);
    Mat4 _transformMatrix = Mat4(1.0f);
    Mat4 _projectionMatrix = Mat4(1.0f);
    GLint _oldViewport[4] = {0, 0, 0, 0};

    // Render textures between their begin and end commands (they nest).
    static int s_targetsOpen;
};

} // namespace engine
