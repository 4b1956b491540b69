#pragma once

#include <GLES2/gl2.h>

#include "engine/base/Mat4.h"
#include "engine/renderer/RenderCommand.h"
#include "engine/renderer/RenderTypes.h"

namespace engine {

class GLProgram;
class TextureAtlas;

// Draws a whole texture atlas (a sprite batch) at its place in the queue.
class BatchCommand : public RenderCommand
{
public:
    BatchCommand();
    ~BatchCommand() override;

    // The atlas is not retained; it must outlive the frame.
    void init(float globalOrder, GLProgram* program, BlendFunc blendType, TextureAtlas* textureAtlas,
              const Mat4& modelViewTransform);
    // Program, built-in uniforms, texture on unit 0 and blending, then the atlas's quads.
    void execute();

    GLuint getTextureID() const { return _textureID; }
    GLProgram* getGLProgram() const { return _shader; }
    BlendFunc getBlendType() const { return _blendType; }
    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    const Mat4& getModelView() const { return _mv; }

private:
    GLuint _textureID = 0;
    GLProgram* _shader = nullptr;
    BlendFunc _blendType;
    TextureAtlas* _textureAtlas = nullptr;
    Mat4 _mv;
};

} // namespace engine
