#pragma once

#include <glm/mat4x4.hpp>

namespace engine {

using Mat4 = glm::mat4;

// The GL-style matrix stacks (model-view, projection, texture) that the director sets up and
// nodes push, load and pop around their visit. Each stack starts with one identity matrix.
// Main thread only.
class MatrixStack
{
public:
    enum class Mode
    {
        MODELVIEW,
        PROJECTION,
        TEXTURE
    };

    static void setMode(Mode mode);
    static Mode getMode();

    // The operations below act on the stack of the current mode.
    static void push();
    // The bottom matrix is never popped.
    static void pop();
    static void loadIdentity();
    static void load(const Mat4& matrix);
    // Top = top * matrix.
    static void multiply(const Mat4& matrix);

    // The top of the stack of `mode`.
    static const Mat4& get(Mode mode);
    static size_t depth(Mode mode);

    // Every stack back to a single identity matrix and the mode back to model-view.
    static void reset();
};

} // namespace engine
