/*
 * Records a sprite-batch draw in init and replays it in execute: the program and its built-in
 * uniforms, the atlas texture, blending, then the atlas's quads.
 */
#include "engine/renderer/BatchCommand.h"

#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureAtlas.h"

namespace engine {

BatchCommand::BatchCommand()
    : _blendType(BlendFunc::DISABLE)
    , _mv(1.0f)
{
    _type = Type::BATCH_COMMAND;
}

BatchCommand::~BatchCommand() = default;

void BatchCommand::init(float globalOrder, GLProgram* program, BlendFunc blendType, TextureAtlas* textureAtlas,
                        const Mat4& modelViewTransform)
{
    _globalOrder = globalOrder;
    _textureAtlas = textureAtlas;
    // The texture name is read once here and is 0 when there is no atlas or the atlas has no
    // texture, so a texture swapped in later is not seen.
    _textureID = textureAtlas && textureAtlas->getTexture() ? textureAtlas->getTexture()->getName() : 0;
    _shader = program;
    _blendType = blendType;
    _mv = modelViewTransform;
}

void BatchCommand::execute()
{
    if (_shader) {
        _shader->use();
        _shader->setUniformsForBuiltins(_mv);
    }
    GL::bindTexture2D(_textureID);
    GL::blendFunc(_blendType.src, _blendType.dst);
    if (_textureAtlas)
        _textureAtlas->drawQuads();
}

} // namespace engine
