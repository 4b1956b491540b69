#pragma once

namespace engine {

// A drawing request that a node fills and hands to the renderer each frame. The node owns
// and reuses it; the renderer keeps a pointer only until the frame is rendered. The
// renderer dispatches on the type, never through virtual calls.
class RenderCommand
{
public:
    enum class Type
    {
        UNKNOWN_COMMAND = 0,
        QUAD_COMMAND = 1,
        CUSTOM_COMMAND = 2,
        BATCH_COMMAND = 3,
        GROUP_COMMAND = 4,
    };

    virtual ~RenderCommand();

    Type getType() const { return _type; }
    // Commands of a queue are drawn by ascending global z.
    float getGlobalOrder() const { return _globalOrder; }

protected:
    RenderCommand();

    Type _type = Type::UNKNOWN_COMMAND;
    float _globalOrder = 0.0f;
};

} // namespace engine
