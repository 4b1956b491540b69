#pragma once

#include <GLES2/gl2.h>

#include <cstdint>
#include <sys/types.h>

#include "engine/base/Mat4.h"
#include "engine/renderer/RenderCommand.h"
#include "engine/renderer/RenderTypes.h"

namespace engine {

class GLProgram;

// Textured quads drawn with one program, texture and blend function: the material.
// Consecutive quad commands of equal material are merged by the renderer into one draw.
class QuadCommand : public RenderCommand
{
public:
    QuadCommand();
    ~QuadCommand() override;

    // The quads are the caller's, only read, and must stay valid until the frame is rendered.
    // The material id is recomputed only when the texture, program or blend changes.
    void init(float globalOrder, GLuint textureID, GLProgram* program, BlendFunc blendType,
              const V3F_C4B_T2F_Quad* quads, ssize_t quadCount, const Mat4& modelView);

    // Makes the material current: program, built-in uniforms, texture on unit 0, blending.
    void useMaterial() const;
    // The same with `program` in place of the command's own (one that reads the same inputs).
    void useMaterial(GLProgram* program) const;

    uint32_t getMaterialID() const { return _materialID; }
    GLuint getTextureID() const { return _textureID; }
    GLProgram* getGLProgram() const { return _program; }
    BlendFunc getBlendType() const { return _blendType; }
    const V3F_C4B_T2F_Quad* getQuads() const { return _quads; }
    ssize_t getQuadCount() const { return _quadCount; }
    const Mat4& getModelView() const { return _mv; }

    // XXH32 (seed 0) of the program's GL name, a blend id and the texture name.
    void generateMaterialID();

private:
    uint32_t _materialID = 0;
    GLuint _textureID = 0;
    GLProgram* _program = nullptr;
    BlendFunc _blendType;
    const V3F_C4B_T2F_Quad* _quads = nullptr;
    ssize_t _quadCount = 0;
    Mat4 _mv;
};

} // namespace engine
