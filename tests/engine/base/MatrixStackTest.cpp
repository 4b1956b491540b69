/*
 * Tests MatrixStack, a static store that keeps one stack per mode (projection, modelview,
 * texture); load, push, pop and multiply act on the stack of the current mode. Because this state
 * belongs to the process, TearDown calls reset, so each test starts with one identity matrix per
 * stack and the modelview mode.
 */
#include "engine/base/MatrixStack.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

namespace {

using engine::Mat4;
using engine::MatrixStack;

class MatrixStackTest : public ::testing::Test
{
protected:
    void TearDown() override { MatrixStack::reset(); }
};

TEST_F(MatrixStackTest, EachModeHasItsOwnStackStartingAtIdentity)
{
    const Mat4 t = glm::translate(Mat4(1.0f), glm::vec3(1, 2, 3));
    MatrixStack::setMode(MatrixStack::Mode::PROJECTION);
    MatrixStack::load(t);
    EXPECT_EQ(MatrixStack::get(MatrixStack::Mode::PROJECTION), t);
    EXPECT_EQ(MatrixStack::get(MatrixStack::Mode::MODELVIEW), Mat4(1.0f));
    EXPECT_EQ(MatrixStack::get(MatrixStack::Mode::TEXTURE), Mat4(1.0f));
    EXPECT_EQ(MatrixStack::getMode(), MatrixStack::Mode::PROJECTION);
}

TEST_F(MatrixStackTest, PushCopiesTheTopAndPopRestoresItButNeverEmptiesTheStack)
{
    const Mat4 a = glm::translate(Mat4(1.0f), glm::vec3(5, 0, 0));
    const Mat4 b = glm::scale(Mat4(1.0f), glm::vec3(2, 2, 1));
    MatrixStack::setMode(MatrixStack::Mode::MODELVIEW);
    MatrixStack::load(a);
    MatrixStack::push();
    EXPECT_EQ(MatrixStack::depth(MatrixStack::Mode::MODELVIEW), 2u);
    EXPECT_EQ(MatrixStack::get(MatrixStack::Mode::MODELVIEW), a);

    MatrixStack::multiply(b);
    // multiply puts the argument on the right of the top matrix, so b acts on points before a.
    EXPECT_EQ(MatrixStack::get(MatrixStack::Mode::MODELVIEW), a * b) << "top times the argument";
    // (1,1) is scaled first, then translated.
    const glm::vec4 p = MatrixStack::get(MatrixStack::Mode::MODELVIEW) * glm::vec4(1, 1, 0, 1);
    // (1,1) becomes (2,2) after the scale, plus 5 in x gives (7,2).
    EXPECT_EQ(p, glm::vec4(7, 2, 0, 1));

    MatrixStack::pop();
    EXPECT_EQ(MatrixStack::get(MatrixStack::Mode::MODELVIEW), a);
    // The stack is already at depth 1 here; these pops leave the last matrix in place instead of
    // emptying the stack.
    MatrixStack::pop();
    MatrixStack::pop();
    EXPECT_EQ(MatrixStack::depth(MatrixStack::Mode::MODELVIEW), 1u);
    EXPECT_EQ(MatrixStack::get(MatrixStack::Mode::MODELVIEW), a);

    MatrixStack::loadIdentity();
    EXPECT_EQ(MatrixStack::get(MatrixStack::Mode::MODELVIEW), Mat4(1.0f));
}

TEST_F(MatrixStackTest, ResetLeavesOneIdentityPerStack)
{
    MatrixStack::setMode(MatrixStack::Mode::TEXTURE);
    MatrixStack::push();
    MatrixStack::load(glm::scale(Mat4(1.0f), glm::vec3(3.0f)));
    // reset also puts the mode back to MODELVIEW, even though TEXTURE was current.
    MatrixStack::reset();
    EXPECT_EQ(MatrixStack::getMode(), MatrixStack::Mode::MODELVIEW);
    EXPECT_EQ(MatrixStack::depth(MatrixStack::Mode::TEXTURE), 1u);
    EXPECT_EQ(MatrixStack::get(MatrixStack::Mode::TEXTURE), Mat4(1.0f));
}

} // namespace
