/*
 * Compiles each built-in program from the shader cache and checks it by drawing a square and
 * reading pixels back. The parameterised test takes a shader type index, finds that type's row in
 * the case table, sets up a texture, vertices and uniforms, draws with drawStrip, then compares
 * probe pixels against expected colours. The remaining tests cover the cache itself: one distinct
 * program per type with fixed attribute slots, lazy compilation, the first program stored under a
 * key winning, lookups by key content, program lifetime by reference count, and point drawing.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/renderer/GLCalls.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/ShaderCache.h"
#include "tests/engine/renderer/RenderTestSupport.h"

using engine::GLProgram;
using engine::ShaderCache;
using render_test::RGBA;

namespace {

// Every test clears to this colour, so a probe outside the square, or on a discarded fragment,
// reads it back.
const RGBA kClear = {10, 20, 30, 255};

struct Probe
{
    int x, y;
    // Compared per channel within a small tolerance, not exactly.
    RGBA expected;
};

// One built-in program drawn over the square (8,8)-(24,24).
struct ProgramCase
{
    const char* key;
    bool appliesModelView; // false: the program applies the projection only
    // One row of texels, so with four texels each covers 4 of the square's 16 pixel columns.
    std::vector<RGBA> texels; // one row; empty for no texture
    GLenum textureFormat;
    engine::Color4B colour;
    // Texture coordinates at the left/bottom and right/top edges.
    float u0, v0, u1, v1;
    // Optional; called after the built-in uniforms are set, to supply uniforms only this program
    // reads.
    std::function<void(GLProgram*)> setUniforms;
    std::vector<Probe> probes;
};

// Looks up the location by name on every call and sets a vec4 on it.
void setColorUniform(GLProgram* p, const char* name, float r, float g, float b, float a)
{
    p->setUniformLocationWith4f(p->getUniformLocationForName(name), r, g, b, a);
}

std::vector<ProgramCase> cases()
{
    const RGBA outside = kClear;
    // Row order must match the cache's type indices: the test picks a row by its parameter and
    // asserts that keyForType gives the same key. First row, traced: texel (255,128,64) times
    // vertex colour (128,255,255)/255 gives (128,128,64).
    return {
        {GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR, true, {{255, 128, 64, 255}}, GL_RGBA, {128, 255, 255, 255},
         0, 0, 1, 1, nullptr, {{16, 16, {128, 128, 64, 255}}, {4, 4, outside}, {26, 26, outside}}},
        {GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP, false, {{255, 128, 64, 255}}, GL_RGBA,
         {128, 255, 255, 255}, 0, 0, 1, 1, nullptr, {{16, 16, {128, 128, 64, 255}}, {4, 4, outside}}},
        // Texels at or below the threshold are discarded.
        {GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST, true, {{0, 255, 0, 51}, {0, 0, 255, 255}}, GL_RGBA,
         {255, 255, 255, 255}, 0, 0, 1, 1,
         [](GLProgram* p) { p->setUniformLocationWith1f(p->getUniformLocationForName("u_alpha_value"), 0.5f); },
         {{11, 16, outside}, {20, 16, {0, 0, 255, 255}}}},
        {GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV, false, {{0, 255, 0, 51}, {0, 0, 255, 255}},
         GL_RGBA, {255, 255, 255, 255}, 0, 0, 1, 1,
         [](GLProgram* p) { p->setUniformLocationWith1f(p->getUniformLocationForName("u_alpha_value"), 0.5f); },
         {{11, 16, outside}, {20, 16, {0, 0, 255, 255}}}},
        {GLProgram::SHADER_NAME_POSITION_COLOR, true, {}, GL_RGBA, {255, 0, 0, 255}, 0, 0, 1, 1, nullptr,
         {{16, 16, {255, 0, 0, 255}}, {4, 4, outside}}},
        {GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP, false, {}, GL_RGBA, {0, 255, 0, 255}, 0, 0, 1, 1, nullptr,
         {{16, 16, {0, 255, 0, 255}}, {4, 4, outside}}},
        // The vertex colour plays no part.
        {GLProgram::SHADER_NAME_POSITION_TEXTURE, true, {{10, 200, 30, 255}}, GL_RGBA, {0, 0, 0, 0}, 0, 0, 1, 1,
         nullptr, {{16, 16, {10, 200, 30, 255}}}},
        {GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR, true, {{255, 128, 255, 255}}, GL_RGBA, {0, 0, 0, 0}, 0, 0,
         1, 1, [](GLProgram* p) { setColorUniform(p, "u_color", 1, 1, 0, 1); }, {{16, 16, {255, 128, 0, 255}}}},
        // Alpha-only texture: rgb from the vertices, alpha from both.
        {GLProgram::SHADER_NAME_POSITION_TEXTURE_A8_COLOR, true, {{0, 0, 0, 128}}, GL_ALPHA, {255, 0, 0, 255}, 0, 0,
         1, 1, nullptr, {{16, 16, {255, 0, 0, 128}}}},
        // Drawn as a point below (see the dedicated test); here as a filled square.
        {GLProgram::SHADER_NAME_POSITION_U_COLOR, true, {}, GL_RGBA, {0, 0, 0, 0}, 0, 0, 1, 1,
         [](GLProgram* p) { setColorUniform(p, "u_color", 0, 0, 1, 1); }, {{16, 16, {0, 0, 255, 255}}}},
        // A disc of radius 1 in texture space, colour premultiplied; the corners lie outside it.
        {GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR, true, {}, GL_RGBA, {255, 0, 0, 128}, -1, -1, 1, 1,
         nullptr, {{16, 16, {128, 0, 0, 128}}, {9, 9, {0, 0, 0, 0}}, {23, 23, {0, 0, 0, 0}}}},
        // Distance field: 0.3 is outside the glyph's edge, 0.9 inside.
        {GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL, true, {{0, 0, 0, 77}, {0, 0, 0, 230}}, GL_ALPHA,
         {255, 255, 255, 255}, 0, 0, 1, 1, [](GLProgram* p) { setColorUniform(p, "v_textColor", 0, 1, 0, 1); },
         {{11, 16, {0, 255, 0, 0}}, {20, 16, {0, 255, 0, 255}}}},
        // Glow: outside the edge the effect colour fades as smoothstep(0.5, 1, sqrt(d)).
        {GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW, true, {{0, 0, 0, 115}, {0, 0, 0, 230}}, GL_ALPHA,
         {255, 255, 255, 255}, 0, 0, 1, 1,
         [](GLProgram* p) {
             // At x = 11 the texel is 115/255 ≈ 0.451; sqrt gives ≈ 0.672, smoothstep(0.5, 1) of
             // that gives ≈ 0.27, and 0.27 × 255 ≈ 69 is the expected alpha. At x = 20, 230/255 ≈
             // 0.9 lies inside the edge and takes the text colour.
             setColorUniform(p, "v_textColor", 0, 1, 0, 1);
             setColorUniform(p, "v_effectColor", 1, 0, 0, 1);
         },
         {{11, 16, {255, 0, 0, 69}}, {20, 16, {0, 255, 0, 255}}}},
        {GLProgram::SHADER_NAME_LABEL_NORMAL, true, {{0, 0, 0, 128}}, GL_ALPHA, {255, 255, 255, 255}, 0, 0, 1, 1,
         [](GLProgram* p) { setColorUniform(p, "v_textColor", 1, 0, 0, 1); }, {{16, 16, {255, 0, 0, 128}}}},
        // Outline in red, glyph in alpha: outline only, nothing (discarded), glyph.
        {GLProgram::SHADER_NAME_LABEL_OUTLINE, true, {{255, 0, 0, 0}, {0, 0, 0, 0}, {255, 0, 0, 255}, {255, 0, 0, 255}},
         GL_RGBA, {255, 255, 255, 255}, 0, 0, 1, 1,
         [](GLProgram* p) {
             // Each texel covers 4 columns: x = 9 falls on texel 0 (outline only, blue), x = 13 on
             // texel 1 (discarded, clear colour), x = 21 on texel 3 (glyph, green). Texel 2 is not
             // probed.
             setColorUniform(p, "v_textColor", 0, 1, 0, 1);
             setColorUniform(p, "v_effectColor", 0, 0, 1, 1);
         },
         {{9, 16, {0, 0, 255, 255}}, {13, 16, outside}, {21, 16, {0, 255, 0, 255}}}},
    };
}

// Interleaved layout read by drawStrip with a stride of sizeof(Vertex); the colour is four bytes
// normalised to 0–1.
struct Vertex
{
    float x, y;
    engine::Color4B colour;
    float u, v;
};

// Draws a triangle strip from client memory with the program's attribute slots.
void drawStrip(const Vertex* vertices, int count, GLenum mode = GL_TRIANGLE_STRIP)
{
    // Each pointer is the address of a field in the first vertex, so the offsets between fields
    // come from the struct layout.
    engine::GL::enableVertexAttribs(engine::GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
    engine::gles::VertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                                      &vertices[0].x);
    engine::gles::VertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                                      &vertices[0].colour);
    engine::gles::VertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                                      &vertices[0].u);
    engine::gles::DrawArrays(mode, 0, count);
}

class BuiltinProgramTest : public render_test::GLTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(BuiltinProgramTest, CompilesAndDrawsWhatItIsFor)
{
    // cases() rebuilds the table on each call; the case is copied so it outlives the temporary.
    const ProgramCase c = cases()[static_cast<size_t>(GetParam())];
    ASSERT_STREQ(ShaderCache::keyForType(GetParam()), c.key);
    GLProgram* program = ShaderCache::getInstance()->getProgram(c.key);
    ASSERT_NE(program, nullptr) << c.key;
    GLint linked = GL_FALSE;
    glGetProgramiv(program->getProgram(), GL_LINK_STATUS, &linked);
    // A program that failed to link would make every pixel check meaningless, so this stops the
    // test here.
    ASSERT_EQ(linked, GL_TRUE);

    clear(kClear);
    GLuint texture = 0;
    if (!c.texels.empty())
        texture = render_test::makeTexture(static_cast<int>(c.texels.size()), 1, c.texels, c.textureFormat);

    // With the model-view applied the square is given in local coordinates and moved into
    // place; without, it is given in place and a wild model-view must be ignored.
    const float x = c.appliesModelView ? 0.0f : 8.0f;
    // Without the model-view, the translation to (100,100) would move the square far from every
    // probe if it were applied, so the probes catch a program that wrongly uses it.
    const engine::Mat4 modelView =
        c.appliesModelView ? render_test::translation(8, 8) : render_test::translation(100, 100);
    // Strip order bottom-left, bottom-right, top-left, top-right gives two triangles covering the
    // square.
    const Vertex strip[4] = {
        {x, x, c.colour, c.u0, c.v0},
        {x + 16, x, c.colour, c.u1, c.v0},
        {x, x + 16, c.colour, c.u0, c.v1},
        {x + 16, x + 16, c.colour, c.u1, c.v1},
    };

    // use() comes first so the uniform calls below go to this program, and per-case uniforms
    // follow the built-ins.
    program->use();
    program->setUniformsForBuiltins(modelView);
    if (c.setUniforms)
        c.setUniforms(program);
    // Binds 0 when the case has no texture, so no texture left over from an earlier test is
    // sampled.
    engine::GL::bindTexture2D(texture);
    // Writes fragments unblended, so expected colours with alpha below 255, or all zeros, are what
    // the program produced and not a mix with the clear colour.
    engine::GL::blendFunc(GL_ONE, GL_ZERO);
    drawStrip(strip, 4);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // The tolerance of 3 allows for rounding; the message names the key and the probe position.
    for (const Probe& probe : c.probes)
        EXPECT_PIXEL_NEAR(pixel(probe.x, probe.y), probe.expected, 3) << c.key << " at " << probe.x << "," << probe.y;
    if (texture)
        render_test::deleteTexture(texture);
}

// One instance per shader type, named after that type's key.
INSTANTIATE_TEST_SUITE_P(AllFifteen, BuiltinProgramTest, ::testing::Range(0, int(ShaderCache::kShaderType_MAX)),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(ShaderCache::keyForType(info.param));
                         });

class ShaderCacheTest : public render_test::GLTest
{
};

TEST_F(ShaderCacheTest, HoldsFifteenDistinctProgramsWithFixedAttributeSlots)
{
    ShaderCache* cache = ShaderCache::getInstance();
    std::set<GLuint> names;
    for (int type = 0; type < ShaderCache::kShaderType_MAX; ++type) {
        GLProgram* program = cache->getProgram(ShaderCache::keyForType(type));
        ASSERT_NE(program, nullptr) << type;
        // Collected GL program names: 15 distinct entries below prove no two keys share a program.
        names.insert(program->getProgram());
        EXPECT_EQ(glGetAttribLocation(program->getProgram(), "a_position"), 0) << type;
        const GLint colour = glGetAttribLocation(program->getProgram(), "a_color");
        const GLint texCoord = glGetAttribLocation(program->getProgram(), "a_texCoord");
        // A program that does not declare an attribute reports −1; one that does must use the same
        // slot as every other program.
        EXPECT_TRUE(colour == -1 || colour == 1) << type;
        EXPECT_TRUE(texCoord == -1 || texCoord == 2) << type;
    }
    EXPECT_EQ(names.size(), 15u);
    EXPECT_EQ(cache->getProgram("NoSuchProgram"), nullptr);
    // Indices one past the end and below zero both give null rather than a key.
    EXPECT_EQ(ShaderCache::keyForType(15), nullptr);
    EXPECT_EQ(ShaderCache::keyForType(-1), nullptr);
}

TEST_F(ShaderCacheTest, CompilesABuiltInProgramOnlyWhenFirstAskedFor)
{
    // Drops the cache shared with earlier tests so the counts start from a fresh instance.
    ShaderCache::destroyInstance();
    ShaderCache* cache = ShaderCache::getInstance();
    EXPECT_EQ(cache->programCount(), 0u) << "a fresh cache compiles nothing";
    GLProgram* colour = cache->getProgram(GLProgram::SHADER_NAME_POSITION_COLOR);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(cache->programCount(), 1u) << "only the program asked for";
    EXPECT_EQ(cache->getProgram(GLProgram::SHADER_NAME_POSITION_COLOR), colour) << "made once";
    EXPECT_EQ(cache->getProgram("NoSuchProgram"), nullptr);
    EXPECT_EQ(cache->programCount(), 1u) << "an unknown key makes nothing";
    // Compiles the rest; the program already made is kept, not rebuilt, as the last check shows.
    cache->loadDefaultShaders();
    EXPECT_EQ(cache->programCount(), 15u);
    EXPECT_EQ(cache->getProgram(GLProgram::SHADER_NAME_POSITION_COLOR), colour) << "kept when all are loaded";
}

TEST_F(ShaderCacheTest, QuadProgramsApplyOnlyTheProjection)
{
    ShaderCache* cache = ShaderCache::getInstance();
    for (const char* key : {GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP,
                            GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV,
                            GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP}) {
        GLProgram* program = cache->getProgram(key);
        EXPECT_TRUE(program->usesProjection()) << key;
        EXPECT_FALSE(program->usesMVP()) << key;
    }
    EXPECT_TRUE(cache->getProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR)->usesMVP());
}

TEST_F(ShaderCacheTest, FirstProgramStoredUnderAKeyStays)
{
    ShaderCache* cache = ShaderCache::getInstance();
    GLProgram* original = cache->getProgram(GLProgram::SHADER_NAME_POSITION_COLOR);
    auto* other = new GLProgram();
    // The key is already taken, so the new program is not stored; its count staying at 1 shows the
    // cache did not retain it, and the test releases it itself.
    cache->addProgram(other, GLProgram::SHADER_NAME_POSITION_COLOR);
    EXPECT_EQ(cache->getProgram(GLProgram::SHADER_NAME_POSITION_COLOR), original);
    EXPECT_EQ(other->getReferenceCount(), 1u);
    other->release();
}

TEST_F(ShaderCacheTest, ABuiltInNameAndACopyOfItFindTheSameProgram)
{
    ShaderCache::destroyInstance();
    ShaderCache* cache = ShaderCache::getInstance();
    // Stored under a built-in key before the built-in is ever asked for: it is what the key holds.
    auto* own = new GLProgram();
    // The cache is fresh, so the built-in under this key has never been compiled; storing first
    // means lookups find this program.
    cache->addProgram(own, GLProgram::SHADER_NAME_POSITION_COLOR);
    const std::string copy = GLProgram::SHADER_NAME_POSITION_COLOR;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(cache->getProgram(GLProgram::SHADER_NAME_POSITION_COLOR), own);
        // The copy lives at a different address, so a match shows lookup compares key contents;
        // two passes show the first lookup changes nothing.
        EXPECT_EQ(cache->getProgram(copy), own);
    }
    // The first part of a built-in name, at the name's own address, is another key.
    const std::string_view head(GLProgram::SHADER_NAME_POSITION_COLOR, 6);
    // Same start address, shorter length: a different key, so nothing is found and nothing is
    // made.
    EXPECT_EQ(cache->getProgram(head), nullptr);
    EXPECT_EQ(cache->getProgram(GLProgram::SHADER_NAME_POSITION_COLOR), own);
    own->release();

    // A fresh cache holds nothing of the last one's.
    ShaderCache::destroyInstance();
    cache = ShaderCache::getInstance();
    GLProgram* builtin = cache->getProgram(GLProgram::SHADER_NAME_POSITION_COLOR);
    ASSERT_NE(builtin, nullptr);
    // After the reset the built-in is compiled on demand and found by the copied key; the count of
    // 1 shows nothing of the earlier cache carried over.
    EXPECT_EQ(cache->getProgram(copy), builtin);
    EXPECT_EQ(cache->programCount(), 1u);
}

TEST_F(ShaderCacheTest, ProgramsOutliveTheCacheWhileRetained)
{
    GLProgram* program = ShaderCache::getInstance()->getProgram(GLProgram::SHADER_NAME_POSITION_COLOR);
    program->retain();
    EXPECT_EQ(program->getReferenceCount(), 2u);
    ShaderCache::destroyInstance();
    // Destroying the cache dropped only its own reference; the GL program object still exists
    // while the test's reference remains.
    EXPECT_EQ(program->getReferenceCount(), 1u);
    EXPECT_EQ(glIsProgram(program->getProgram()), GL_TRUE);
    program->release();
}

TEST_F(ShaderCacheTest, UniformColourProgramDrawsPointsOfTheGivenSize)
{
    GLProgram* program = ShaderCache::getInstance()->getProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    clear(kClear);
    program->use();
    program->setUniformsForBuiltins(engine::Mat4(1.0f));
    setColorUniform(program, "u_color", 0, 0, 1, 1);
    program->setUniformLocationWith1f(program->getUniformLocationForName("u_pointSize"), 6.0f);
    engine::GL::blendFunc(GL_ONE, GL_ZERO);
    // The vertex colour is left empty: this program takes its colour from u_color.
    const Vertex point[1] = {{40, 40, {}, 0, 0}};
    drawStrip(point, 1, GL_POINTS);
    // A 6-point point centred on (40,40) covers 37 to 43, so (42,42) lies inside it and (44,44)
    // outside.
    EXPECT_PIXEL_NEAR(pixel(40, 40), (RGBA{0, 0, 255, 255}), 1);
    EXPECT_PIXEL_NEAR(pixel(42, 42), (RGBA{0, 0, 255, 255}), 1);
    EXPECT_PIXEL_NEAR(pixel(44, 44), kClear, 1);
}

} // namespace
