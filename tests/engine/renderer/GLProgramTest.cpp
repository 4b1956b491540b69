/*
 * Checks GLProgram on a live GL context from render_test::GLTest. build() compiles the two
 * sources, binds the position attribute, links, and updates the uniforms only if linking worked.
 * Each test builds at most once, and the fixture releases that program in TearDown. Uniform
 * caching is shown by counting gles calls around repeated sends, and the values GL really holds
 * are read back with glGetUniform*. The time, random and sampler built-ins are checked against the
 * director's frame count, the C rand() sequence and texture unit 0, and log lines are collected
 * through a sink set in SetUp so a test can search what was logged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/base/Clock.h"
#include "engine/director/Director.h"
#include "engine/base/Log.h"
#include "engine/base/MatrixStack.h"
#include "engine/renderer/GLCalls.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLStateCache.h"
#include "tests/engine/renderer/RenderTestSupport.h"

using engine::GLProgram;
using engine::gles::Call;
using engine::gles::callCount;

namespace {

// Function-local static so the capture-free sink lambda in SetUp can reach it. It outlives every
// test and is emptied at the start of each one, so a test sees only its own log lines.
std::vector<std::string>& logLines()
{
    static std::vector<std::string> lines;
    return lines;
}

// u_MVPMatrix is used here without a declaration, yet build() expects this to compile and the
// first test expects usesMVP() to be true.
const char* const kVertex = R"(
attribute vec4 a_position;
void main() { gl_Position = u_MVPMatrix * a_position; }
)";
// This is the one declared uniform, and the UNIFORM_NAME_COLOR lookups are expected to find it.
const char* const kFragment = R"(
uniform vec4 u_color;
void main() { gl_FragColor = u_color; }
)";

class GLProgramTest : public render_test::GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // Cleared before the sink is installed, so nothing logged between tests is counted.
        logLines().clear();
        engine::setLogSink([](const char* line) { logLines().push_back(line); });
    }
    void TearDown() override
    {
        // Removed first, so code run after this fixture is gone no longer writes into logLines().
        engine::setLogSink(nullptr);
        // Null when a test never calls build(), as in the death test, which makes its own local
        // program.
        if (program)
            program->release();
        GLTest::TearDown();
    }

    // Runs the steps in the order GL needs. The position attribute is bound before link(), because
    // a bound location only takes effect at the next link. Uniforms are updated only after a
    // successful link, since locations cannot be queried on an unlinked program. The link result
    // goes to *linked when given, so a failing link can be tested without an expectation failing
    // here.
    GLProgram* build(const char* vertex, const char* fragment, bool* linked = nullptr)
    {
        program = new GLProgram();
        EXPECT_TRUE(program->initWithByteArrays(vertex, fragment));
        program->bindAttribLocation(GLProgram::ATTRIBUTE_NAME_POSITION, GLProgram::VERTEX_ATTRIB_POSITION);
        const bool ok = program->link();
        if (linked)
            *linked = ok;
        if (ok)
            program->updateUniforms();
        return program;
    }

    GLProgram* program = nullptr;
};

TEST_F(GLProgramTest, LinksAndFindsTheBuiltinUniformsItUses)
{
    build(kVertex, kFragment);
    EXPECT_NE(program->getProgram(), 0u);
    // The shader objects are dropped once linked.
    EXPECT_EQ(program->getVertexShader(), 0u);
    EXPECT_EQ(program->getFragmentShader(), 0u);
    EXPECT_TRUE(program->usesMVP());
    EXPECT_FALSE(program->usesProjection());
    EXPECT_FALSE(program->usesModelView());
    EXPECT_FALSE(program->usesTime());
    EXPECT_FALSE(program->usesRandom());
    EXPECT_NE(program->getUniformLocation(GLProgram::UNIFORM_MVP_MATRIX), -1);
    EXPECT_EQ(program->getUniformLocation(GLProgram::UNIFORM_P_MATRIX), -1);
    EXPECT_NE(program->getUniformLocationForName(GLProgram::UNIFORM_NAME_COLOR), -1);
    EXPECT_EQ(program->getUniformLocationForName("u_missing"), -1);
    // After build() the program is also the current one, so the link or the uniform update left it
    // in use.
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(GLuint(current), program->getProgram());
}

TEST_F(GLProgramTest, LinkFailureIsReportedAndLogged)
{
    // The stages disagree on a varying's type: compiles, but cannot link.
    const char* vertex = "attribute vec4 a_position; varying vec2 v_x;\n"
                         "void main() { v_x = a_position.xy; gl_Position = a_position; }\n";
    const char* fragment = "varying vec4 v_x;\nvoid main() { gl_FragColor = v_x; }\n";
    // Starts true so the test proves that build() actually wrote false.
    bool linked = true;
    build(vertex, fragment, &linked);
    EXPECT_FALSE(linked);
    bool mentioned = false;
    for (const std::string& line : logLines())
        mentioned = mentioned || line.find("failed to link") != std::string::npos;
    EXPECT_TRUE(mentioned);
}

TEST_F(GLProgramTest, SameMatrixTwiceReachesGLOnce)
{
    build(kVertex, kFragment);
    const GLint location = program->getUniformLocation(GLProgram::UNIFORM_MVP_MATRIX);
    const engine::Mat4 a = render_test::translation(3, 4);
    const engine::Mat4 b = render_test::translation(5, 6);
    // Counting starts after build(), so uniforms sent while updating them do not count.
    engine::gles::resetCallCounts();

    program->setUniformLocationWithMatrix4fv(location, glm::value_ptr(a), 1);
    // Same bytes at the same location: the cache drops this call, so only one UniformMatrix4fv
    // reaches GL.
    program->setUniformLocationWithMatrix4fv(location, glm::value_ptr(a), 1);
    EXPECT_EQ(callCount(Call::UniformMatrix4fv), 1u);
    program->setUniformLocationWithMatrix4fv(location, glm::value_ptr(b), 1);
    EXPECT_EQ(callCount(Call::UniformMatrix4fv), 2u);

    // glm stores matrices column-major, so the translation sits in elements 12 and 13. Reading 5
    // and 6 proves that b, the last matrix sent, is what GL holds.
    GLfloat sent[16] = {};
    glGetUniformfv(program->getProgram(), location, sent);
    EXPECT_FLOAT_EQ(sent[12], 5.0f);
    EXPECT_FLOAT_EQ(sent[13], 6.0f);
}

TEST_F(GLProgramTest, UniformCacheComparesBytesPerLocation)
{
    build(kVertex, kFragment);
    const GLint colour = program->getUniformLocationForName(GLProgram::UNIFORM_NAME_COLOR);
    engine::gles::resetCallCounts();
    program->setUniformLocationWith4f(colour, 1, 0, 0, 1);
    program->setUniformLocationWith4f(colour, 1, 0, 0, 1);
    // Only alpha differs from the cached value, and that is enough for a second Uniform4f.
    program->setUniformLocationWith4f(colour, 1, 0, 0, 0.5f);
    EXPECT_EQ(callCount(Call::Uniform4f), 2u);

    // Location -1 never reaches GL nor the cache.
    program->setUniformLocationWith4f(-1, 1, 1, 1, 1);
    program->setUniformLocationWith1i(-1, 3);
    program->setUniformLocationWith1f(-1, 3);
    EXPECT_EQ(callCount(Call::Uniform4f), 2u);
    EXPECT_EQ(callCount(Call::Uniform1i), 0u);
    EXPECT_EQ(callCount(Call::Uniform1f), 0u);

    // updateUniformLocation answers whether the bytes differ from what is cached for that
    // location. -1 is refused, the first write to 40 is new, the same 7 again is not, and 8
    // replaces it. Here 40 is only a cache key, not a uniform of this shader.
    const int bytes = 7;
    EXPECT_FALSE(program->updateUniformLocation(-1, &bytes, sizeof(bytes)));
    EXPECT_TRUE(program->updateUniformLocation(40, &bytes, sizeof(bytes)));
    EXPECT_FALSE(program->updateUniformLocation(40, &bytes, sizeof(bytes)));
    const int other = 8;
    EXPECT_TRUE(program->updateUniformLocation(40, &other, sizeof(other)));
}

// setUniformsForBuiltins multiplies the projection stack's top by the given model-view matrix and
// is expected to send the product only when it differs from the last one sent.
TEST_F(GLProgramTest, BuiltinsSendProjectionTimesModelViewOnlyWhenChanged)
{
    build(kVertex, kFragment);
    const GLint location = program->getUniformLocation(GLProgram::UNIFORM_MVP_MATRIX);
    const engine::Mat4 modelView = render_test::translation(10, 20);
    engine::gles::resetCallCounts();

    program->setUniformsForBuiltins(modelView);
    program->setUniformsForBuiltins(modelView);
    EXPECT_EQ(callCount(Call::UniformMatrix4fv), 1u);

    GLfloat sent[16] = {};
    glGetUniformfv(program->getProgram(), location, sent);
    // Projection goes on the left: the expected value is P × MV, compared element by element.
    const engine::Mat4 expected =
        engine::MatrixStack::get(engine::MatrixStack::Mode::PROJECTION) * modelView;
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(sent[i], glm::value_ptr(expected)[i]) << i;

    // A change of one unit in x makes a different product, so a second send reaches GL.
    program->setUniformsForBuiltins(render_test::translation(11, 20));
    EXPECT_EQ(callCount(Call::UniformMatrix4fv), 2u);
}

TEST_F(GLProgramTest, ProgramWithoutRandomUniformNeverDrawsRandomNumbers)
{
    build(kVertex, kFragment);
    // Seeding, drawing once, then seeding again replays the same sequence. An unchanged next value
    // therefore proves that setUniformsForBuiltins drew nothing.
    std::srand(1234);
    const int expectedFirst = std::rand();
    std::srand(1234);
    program->setUniformsForBuiltins(engine::Mat4(1.0f));
    EXPECT_EQ(std::rand(), expectedFirst);
}

TEST_F(GLProgramTest, ProgramWithRandomUniformSendsFourValuesInUnitRange)
{
    // u_Random01 is used without a declaration, and usesRandom() is expected to notice it.
    const char* fragment = "void main() { gl_FragColor = u_Random01; }\n";
    build(kVertex, fragment);
    ASSERT_TRUE(program->usesRandom());
    std::srand(99);
    const int first = std::rand();
    std::srand(99);
    program->setUniformsForBuiltins(engine::Mat4(1.0f));
    EXPECT_NE(std::rand(), first); // four draws were taken
    GLfloat sent[4] = {};
    glGetUniformfv(program->getProgram(), program->getUniformLocation(GLProgram::UNIFORM_RANDOM01), sent);
    // The first component is the first draw divided by RAND_MAX, which keeps it within 0..1.
    EXPECT_FLOAT_EQ(sent[0], float(first) / float(RAND_MAX));
    for (float v : sent) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
}

TEST_F(GLProgramTest, TimeUniformsFollowTheDirectorsFrameCount)
{
    const char* fragment = "void main() { gl_FragColor = u_Time + u_SinTime + u_CosTime; }\n";
    build(kVertex, fragment);
    ASSERT_TRUE(program->usesTime());

    // Frames are counted only when time passes, so the director runs on a clock of ours.
    engine::ManualClock clock(10.0);
    engine::Director* director = engine::Director::getInstance();
    director->setClock(&clock);
    // Stops as soon as 7 frames are counted. The bound of 20 keeps the loop finite if frames fail
    // to count, and the ASSERT below then reports it.
    for (int i = 0; i < 20 && director->getTotalFrames() < 7; ++i) {
        clock.advance(1.0 / 60.0);
        director->drawScene();
    }
    // Detached before the local clock is destroyed, so the director keeps no pointer to it.
    director->setClock(nullptr);
    ASSERT_EQ(director->getTotalFrames(), 7u);

    program->setUniformsForBuiltins(engine::Mat4(1.0f));
    // Elapsed time is frames times the frame interval; with a 1/60 s interval, t = 7/60 ≈ 0.1167.
    const float t = float(director->getTotalFrames() * director->getAnimationInterval());
    struct Row
    {
        int uniform;
        float expected[4];
    };
    // Expected vectors: u_Time is (t/10, t, 2t, 4t), and u_SinTime and u_CosTime are (t/8, t/4,
    // t/2) followed by sin t or cos t.
    const Row rows[] = {
        {GLProgram::UNIFORM_TIME, {t / 10.0f, t, t * 2.0f, t * 4.0f}},
        {GLProgram::UNIFORM_SIN_TIME, {t / 8.0f, t / 4.0f, t / 2.0f, std::sin(t)}},
        {GLProgram::UNIFORM_COS_TIME, {t / 8.0f, t / 4.0f, t / 2.0f, std::cos(t)}},
    };
    for (const Row& row : rows) {
        // Prefilled with -1 so that a component GL does not write fails the comparison.
        GLfloat sent[4] = {-1, -1, -1, -1};
        const GLint location = program->getUniformLocation(row.uniform);
        ASSERT_NE(location, -1) << row.uniform;
        glGetUniformfv(program->getProgram(), location, sent);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(sent[i], row.expected[i]) << "uniform " << row.uniform << " component " << i;
    }
}

TEST_F(GLProgramTest, SamplerPointsAtUnitZero)
{
    const char* fragment = "uniform sampler2D u_Texture0;\n"
                           "void main() { gl_FragColor = texture2D(u_Texture0, vec2(0.5)); }\n";
    build(kVertex, fragment);
    GLint unit = -1;
    // The sampler uniform is expected to hold texture unit 0 right after build().
    glGetUniformiv(program->getProgram(), program->getUniformLocation(GLProgram::UNIFORM_SAMPLER), &unit);
    EXPECT_EQ(unit, 0);
}

TEST_F(GLProgramTest, DescriptionNamesTheGLObjects)
{
    build(kVertex, kFragment);
    const std::string text = program->getDescription();
    // rfind from position 0 is a starts-with test.
    EXPECT_EQ(text.rfind("<GLProgram = ", 0), 0u) << text;
    // Both shader ids print as 0 because they were dropped at link time.
    EXPECT_NE(text.find("| Program = " + std::to_string(program->getProgram()) +
                       ", VertexShader = 0, FragmentShader = 0>"),
              std::string::npos)
        << text;
}

using GLProgramDeathTest = GLProgramTest;

TEST_F(GLProgramDeathTest, ShaderThatDoesNotCompileStopsTheProcess)
{
    // The threadsafe style re-runs the test binary in the child, so the dying process starts
    // afresh rather than as a fork of this one and its GL state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The empty pattern matches any message; only the death of the process is checked.
    EXPECT_DEATH(
        {
            GLProgram broken;
            broken.initWithByteArrays(kVertex, "void main() { this is not glsl; }\n");
        },
        "");
}

} // namespace
