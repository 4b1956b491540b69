/*
 * Holds the three stacks and the current mode in one function-local static, built on first use,
 * which every method goes through. push, pop, load and multiply act on the current mode's stack,
 * while get and depth take the mode to read.
 */
#include "engine/base/MatrixStack.h"

#include <vector>

namespace engine {

namespace {

struct Stacks
{
    std::vector<Mat4> stacks[3] = {{Mat4(1.0f)}, {Mat4(1.0f)}, {Mat4(1.0f)}};
    MatrixStack::Mode mode = MatrixStack::Mode::MODELVIEW;

    std::vector<Mat4>& current() { return stacks[static_cast<int>(mode)]; }
};

Stacks& state()
{
    static Stacks s;
    return s;
}

} // namespace

void MatrixStack::setMode(Mode mode)
{
    state().mode = mode;
}

MatrixStack::Mode MatrixStack::getMode()
{
    return state().mode;
}

void MatrixStack::push()
{
    auto& stack = state().current();
    // The copy on top lets later load or multiply calls change it while pop restores the matrix
    // below.
    stack.push_back(stack.back());
}

void MatrixStack::pop()
{
    auto& stack = state().current();
    if (stack.size() > 1)
        stack.pop_back();
}

void MatrixStack::loadIdentity()
{
    state().current().back() = Mat4(1.0f);
}

void MatrixStack::load(const Mat4& matrix)
{
    state().current().back() = matrix;
}

void MatrixStack::multiply(const Mat4& matrix)
{
    Mat4& top = state().current().back();
    // With glm's column vectors, post-multiplying makes the new matrix act on a vertex before the
    // matrices already on top.
    top = top * matrix;
}

const Mat4& MatrixStack::get(Mode mode)
{
    return state().stacks[static_cast<int>(mode)].back();
}

size_t MatrixStack::depth(Mode mode)
{
    return state().stacks[static_cast<int>(mode)].size();
}

void MatrixStack::reset()
{
    Stacks& s = state();
    for (auto& stack : s.stacks)
        stack.assign(1, Mat4(1.0f));
    s.mode = Mode::MODELVIEW;
}

} // namespace engine
