#pragma once

#include "engine/2d/BlendProtocol.h"

namespace engine {

class Texture2D;

// Something drawn from one texture with a blend function: sprites, batches, atlas nodes.
class TextureProtocol : public BlendProtocol
{
public:
    virtual Texture2D* getTexture() const = 0;
    virtual void setTexture(Texture2D* texture) = 0;
};

} // namespace engine
