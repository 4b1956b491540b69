/*
 * Holds one run of caller-owned quads together with its material, and condenses that material into
 * a 32-bit hash so the renderer can compare commands cheaply. init stores the per-frame data on
 * every call but rehashes only when the texture, program or blend differ from the stored ones.
 * useMaterial then binds what the hash was made from.
 */
#include "engine/renderer/QuadCommand.h"

#include <cstring>

#include <xxhash.h>

#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLStateCache.h"

namespace engine {

QuadCommand::QuadCommand()
    : _blendType(BlendFunc::DISABLE)
    , _mv(1.0f)
{
    _type = Type::QUAD_COMMAND;
}

QuadCommand::~QuadCommand() = default;

void QuadCommand::init(float globalOrder, GLuint textureID, GLProgram* program, BlendFunc blendType,
                       const V3F_C4B_T2F_Quad* quads, ssize_t quadCount, const Mat4& modelView)
{
    _globalOrder = globalOrder;
    _quads = quads;
    _quadCount = quadCount;
    _mv = modelView;

    // An init whose arguments equal the constructor's defaults (null program, texture 0, DISABLE)
    // never hashes, so the id stays 0.
    if (_textureID != textureID || _program != program || _blendType.src != blendType.src ||
        _blendType.dst != blendType.dst) {
        _textureID = textureID;
        _program = program;
        _blendType = blendType;
        generateMaterialID();
    }
}

void QuadCommand::generateMaterialID()
{
    // Any blend other than the four named ones gets id 4.
    uint32_t blendID = 4;
    if (_blendType == BlendFunc::DISABLE)
        blendID = 0;
    else if (_blendType == BlendFunc::ALPHA_PREMULTIPLIED)
        blendID = 1;
    else if (_blendType == BlendFunc::ALPHA_NON_PREMULTIPLIED)
        blendID = 2;
    else if (_blendType == BlendFunc::ADDITIVE)
        blendID = 3;

    const uint32_t words[3] = {
        _program ? static_cast<uint32_t>(_program->getProgram()) : 0u,
        blendID,
        static_cast<uint32_t>(_textureID),
    };
    // Hashes the 12 bytes of the three words; equal inputs give equal ids, which is what batching
    // compares.
    _materialID = XXH32(words, sizeof(words), 0);
}

void QuadCommand::useMaterial() const
{
    useMaterial(_program);
}

void QuadCommand::useMaterial(GLProgram* program) const
{
    if (program) {
        program->use();
        // The built-in uniforms get the command's own model-view, whichever program is passed.
        program->setUniformsForBuiltins(_mv);
    }
    GL::bindTexture2D(_textureID);
    GL::blendFunc(_blendType.src, _blendType.dst);
}

} // namespace engine
