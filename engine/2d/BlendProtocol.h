#pragma once

#include "engine/renderer/RenderTypes.h"

namespace engine {

// Something drawn with a blend function that its owner may change.
class BlendProtocol
{
public:
    virtual ~BlendProtocol() = default;

    virtual void setBlendFunc(const BlendFunc& blendFunc) = 0;
    virtual const BlendFunc& getBlendFunc() const = 0;
};

} // namespace engine
