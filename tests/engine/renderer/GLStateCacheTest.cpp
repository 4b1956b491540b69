/*
 * Exercises the engine::GL state cache for blend functions, texture binds per unit, the current
 * program, enabled vertex attribute arrays and VAO binds. Each test calls a cache function and
 * reads callCount() for the matching gles call to see whether it reached GL. Where it matters, the
 * test then queries GL to confirm the state really changed. Invalidation and deletion are tested
 * by showing that the next identical request reaches GL again, and the last test checks the gles
 * counter and observer on their own.
 */
#include <gtest/gtest.h>

#include "engine/base/MatrixStack.h"
#include "engine/renderer/GLCalls.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/ShaderCache.h"
#include "engine/renderer/GLProgram.h"
#include "tests/engine/renderer/RenderTestSupport.h"

using engine::gles::Call;
using engine::gles::callCount;

namespace {

class GLStateCacheTest : public render_test::GLTest
{
};

// The pair ONE, ZERO writes the source unchanged, so it is expected to turn blending off. Every
// other pair turns blending on and sets the factors.
TEST_F(GLStateCacheTest, BlendPairOneZeroDisablesBlendingAndOthersEnableIt)
{
    struct Case
    {
        GLenum src, dst;
        bool blending;
    };
    const Case cases[] = {
        {GL_ONE, GL_ZERO, false},
        {GL_ONE, GL_ONE_MINUS_SRC_ALPHA, true},
        {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, true},
        {GL_SRC_ALPHA, GL_ONE, true},
        {GL_ZERO, GL_ONE, true},
    };
    for (const Case& c : cases) {
        // Start from the opposite state so that the call has to change it.
        if (c.blending)
            glDisable(GL_BLEND);
        else
            glEnable(GL_BLEND);
        engine::GL::blendFunc(c.src, c.dst);
        // std::hex prints the enum pair when a case fails.
        EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, c.blending) << std::hex << c.src << "," << c.dst;
        // Factors are checked only when blending, since the disabled case is not expected to send
        // them.
        if (c.blending) {
            GLint src = 0, dst = 0;
            glGetIntegerv(GL_BLEND_SRC_RGB, &src);
            glGetIntegerv(GL_BLEND_DST_RGB, &dst);
            EXPECT_EQ(GLenum(src), c.src);
            EXPECT_EQ(GLenum(dst), c.dst);
        }
    }
}

TEST_F(GLStateCacheTest, SameBlendPairTwiceReachesGLOnce)
{
    engine::GL::blendFunc(GL_SRC_ALPHA, GL_ONE);
    engine::GL::blendFunc(GL_SRC_ALPHA, GL_ONE);
    EXPECT_EQ(callCount(Call::BlendFunc), 1u);
    // Enable and BlendFunc each reach GL once; the repeat sends nothing.
    EXPECT_EQ(callCount(Call::Enable), 1u);
    // Switching to ONE, ZERO sends one Disable and no BlendFunc, so the BlendFunc count stays at
    // 1.
    engine::GL::blendFunc(GL_ONE, GL_ZERO);
    engine::GL::blendFunc(GL_ONE, GL_ZERO);
    EXPECT_EQ(callCount(Call::Disable), 1u);
    EXPECT_EQ(callCount(Call::BlendFunc), 1u);
}

TEST_F(GLStateCacheTest, TextureBindsAreCachedPerUnit)
{
    engine::GL::bindTexture2DN(0, 5);
    engine::GL::bindTexture2DN(0, 5);
    EXPECT_EQ(callCount(Call::BindTexture), 1u);
    EXPECT_EQ(callCount(Call::ActiveTexture), 1u); // the first bind always selects a unit

    // A different unit needs ActiveTexture first, and unit 1 then stays the active one.
    engine::GL::bindTexture2DN(1, 5);
    EXPECT_EQ(callCount(Call::ActiveTexture), 2u);
    EXPECT_EQ(callCount(Call::BindTexture), 2u);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE1);

    // Same unit and same texture: no call at all.
    engine::GL::bindTexture2DN(1, 5);
    EXPECT_EQ(callCount(Call::ActiveTexture), 2u);
    EXPECT_EQ(callCount(Call::BindTexture), 2u);

    // Unit 1 is already active, so a new texture needs only BindTexture.
    engine::GL::bindTexture2DN(1, 6);
    EXPECT_EQ(callCount(Call::ActiveTexture), 2u);
    EXPECT_EQ(callCount(Call::BindTexture), 3u);
}

TEST_F(GLStateCacheTest, DeletingATextureForgetsItOnEveryUnit)
{
    const GLuint texture = render_test::makeSolidTexture({255, 0, 0, 255});
    engine::GL::bindTexture2DN(0, texture);
    engine::GL::bindTexture2DN(3, texture);
    // Counting starts after the binds, so only the deletion and the rebinds count.
    engine::gles::resetCallCounts();

    engine::GL::deleteTexture(texture);
    EXPECT_EQ(callCount(Call::DeleteTextures), 1u);

    // GL unbound it everywhere; the next binds of the same name must reach GL again.
    engine::GL::bindTexture2DN(0, texture);
    engine::GL::bindTexture2DN(3, texture);
    EXPECT_EQ(callCount(Call::BindTexture), 2u);
}

TEST_F(GLStateCacheTest, DeletingATextureLeavesOtherUnitsAlone)
{
    engine::GL::bindTexture2DN(0, 7);
    engine::GL::bindTexture2DN(1, 8);
    // Texture 7 is forgotten on unit 0, while unit 1 still records 8.
    engine::GL::deleteTexture(7);
    engine::gles::resetCallCounts();
    engine::GL::bindTexture2DN(1, 8);
    // The record for unit 1 survived the deletion, so rebinding 8 sends nothing.
    EXPECT_EQ(callCount(Call::BindTexture), 0u);
}

TEST_F(GLStateCacheTest, ProgramUseIsCachedAndInvalidationForgetsIt)
{
    auto* program = engine::ShaderCache::getInstance()->getProgram(
        engine::GLProgram::SHADER_NAME_POSITION_COLOR);
    ASSERT_NE(program, nullptr);
    // The cache starts from a known program 0, so the first use below is a change.
    engine::GL::useProgram(0);
    engine::gles::resetCallCounts();

    engine::GL::useProgram(program->getProgram());
    engine::GL::useProgram(program->getProgram());
    EXPECT_EQ(callCount(Call::UseProgram), 1u);

    // After invalidation the cache no longer relies on its record, so the same program reaches GL
    // again.
    engine::GL::invalidateStateCache();
    engine::GL::useProgram(program->getProgram());
    EXPECT_EQ(callCount(Call::UseProgram), 2u);
}

TEST_F(GLStateCacheTest, InvalidationResetsTheMatrixStacks)
{
    engine::MatrixStack::setMode(engine::MatrixStack::Mode::PROJECTION);
    // The projection stack is made two deep so the reset has something to undo; afterwards it
    // holds one entry, the identity.
    engine::MatrixStack::push();
    engine::GL::invalidateStateCache();
    EXPECT_EQ(engine::MatrixStack::depth(engine::MatrixStack::Mode::PROJECTION), 1u);
    EXPECT_EQ(engine::MatrixStack::get(engine::MatrixStack::Mode::PROJECTION), engine::Mat4(1.0f));
}

TEST_F(GLStateCacheTest, DeletingTheCurrentProgramForgetsIt)
{
    const GLuint a = glCreateProgram();
    engine::GL::useProgram(a);
    // Deleting the current program clears the cache's record of it.
    engine::GL::deleteProgram(a);
    engine::gles::resetCallCounts();
    engine::GL::useProgram(a);
    EXPECT_EQ(callCount(Call::UseProgram), 1u);
    // Puts program 0 back as current.
    engine::GL::useProgram(0);
}

TEST_F(GLStateCacheTest, AttributeArraysChangeOnlyWhenTheirFlagDoes)
{
    using namespace engine::GL;
    // The flags form a bit mask, so two new bits mean two EnableVertexAttribArray calls. The
    // checks show that the colour flag maps to attribute 1.
    enableVertexAttribs(VERTEX_ATTRIB_FLAG_POSITION | VERTEX_ATTRIB_FLAG_COLOR);
    EXPECT_EQ(callCount(Call::EnableVertexAttribArray), 2u);
    GLint enabled = 0;
    glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_TRUE);

    enableVertexAttribs(VERTEX_ATTRIB_FLAG_POSITION | VERTEX_ATTRIB_FLAG_COLOR);
    EXPECT_EQ(callCount(Call::EnableVertexAttribArray), 2u);

    // Colour goes and tex coord comes: one enable for attribute 2 and one disable for attribute 1,
    // while position is untouched.
    enableVertexAttribs(VERTEX_ATTRIB_FLAG_POSITION | VERTEX_ATTRIB_FLAG_TEX_COORD);
    EXPECT_EQ(callCount(Call::EnableVertexAttribArray), 3u);
    EXPECT_EQ(callCount(Call::DisableVertexAttribArray), 1u);
    glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_FALSE);
    glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_TRUE);
}

TEST_F(GLStateCacheTest, AttributeArraysAreEnabledOnVAOZeroNotOnTheBoundVAO)
{
    GLuint vao = 0;
    engine::gles::GenVertexArrays(1, &vao);
    ASSERT_NE(vao, 0u);
    // A non-zero VAO is bound first, so the test can show that enableVertexAttribs moves off it.
    engine::GL::bindVAO(vao);

    engine::GL::enableVertexAttribs(engine::GL::VERTEX_ATTRIB_FLAG_POSITION);
    GLint bound = -1;
    // enableVertexAttribs bound VAO 0 before enabling, so the default vertex array state holds the
    // change.
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING_OES, &bound);
    EXPECT_EQ(bound, 0);
    GLint enabled = GL_FALSE;
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_TRUE);

    // The VAO's own arrays were left as they were.
    engine::gles::BindVertexArray(vao);
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_FALSE);
    engine::gles::BindVertexArray(0);
    engine::gles::DeleteVertexArrays(1, &vao);
}

TEST_F(GLStateCacheTest, VAOBindsAreCachedAndSkippedWithoutSupport)
{
    GLuint vao = 0;
    engine::gles::GenVertexArrays(1, &vao);
    ASSERT_NE(vao, 0u);
    engine::gles::resetCallCounts();
    engine::GL::bindVAO(vao);
    // The repeated bind is skipped; binding 0 is a change and reaches GL.
    engine::GL::bindVAO(vao);
    EXPECT_EQ(callCount(Call::BindVertexArray), 1u);
    engine::GL::bindVAO(0);
    EXPECT_EQ(callCount(Call::BindVertexArray), 2u);

    // With VAO use switched off, bindVAO sends nothing.
    useVAO(false);
    engine::GL::bindVAO(vao);
    EXPECT_EQ(callCount(Call::BindVertexArray), 2u);
    engine::gles::DeleteVertexArrays(1, &vao);
}

TEST(GLCalls, CountsNamesAndObservesCalls)
{
    // Static so that the capture-free lambda can count into it.
    static int observed = 0;
    engine::gles::resetCallCounts();
    engine::gles::setCallObserver([](Call call) {
        if (call == Call::GetError)
            ++observed;
    });
    // The observer is set, so this call is seen.
    engine::gles::GetError(); // no context: GL returns a harmless value
    engine::gles::setCallObserver(nullptr);
    // The observer is removed, so this call is counted but not seen.
    engine::gles::GetError();
    EXPECT_EQ(observed, 1);
    EXPECT_EQ(callCount(Call::GetError), 2u);
    EXPECT_EQ(engine::gles::totalCallCount(), 2u);
    // callName gives the enum member's name as text.
    EXPECT_STREQ(engine::gles::callName(Call::DrawElements), "DrawElements");
    engine::gles::resetCallCounts();
    EXPECT_EQ(engine::gles::totalCallCount(), 0u);
}

} // namespace
