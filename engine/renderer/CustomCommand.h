#pragma once

#include <functional>

#include "engine/renderer/RenderCommand.h"

namespace engine {

// Arbitrary drawing at its place in the queue: the renderer flushes the quads batched
// before it, then calls the callback.
class CustomCommand : public RenderCommand
{
public:
    CustomCommand();
    ~CustomCommand() override;

    void init(float globalOrder);
    // Calls the callback when one is set.
    void execute();

    // Assigned by the owner, typically its draw method bound to this frame's transform.
    std::function<void()> func;
};

} // namespace engine
