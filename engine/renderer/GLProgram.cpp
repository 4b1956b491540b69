/*
 * Builds GL programs and feeds their uniforms. initWithByteArrays compiles each stage with the
 * precision line and the built-in uniform block put before its source; bindAttribLocation and link
 * follow, and updateUniforms then looks up the built-ins and records which ones the program uses.
 * At draw time, setUniformsForBuiltins sends matrices, time and random values through setters that
 * first compare against a per-location byte cache, so unchanged values skip GL. A file-wide flag
 * set at each compile lets releaseCompiler reach the driver only when a compile has happened since
 * the last release.
 */
#include "engine/renderer/GLProgram.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glm/gtc/type_ptr.hpp>

#include "engine/base/EngineContext.h"
#include "engine/base/Log.h"
#include "engine/base/MatrixStack.h"
#include "engine/renderer/GLCalls.h"
#include "engine/renderer/GLStateCache.h"

namespace engine {

namespace {
// A shader was compiled since the driver's compiler was last released.
std::atomic<bool> s_compilerInUse{false};
} // namespace

const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR = "ShaderPositionTextureColor";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP = "ShaderPositionTextureColor_noMVP";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST = "ShaderPositionTextureColorAlphaTest";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV = "ShaderPositionTextureColorAlphaTest_NoMV";
const char* const GLProgram::SHADER_NAME_POSITION_COLOR = "ShaderPositionColor";
const char* const GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP = "ShaderPositionColor_noMVP";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE = "ShaderPositionTexture";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR = "ShaderPositionTexture_uColor";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_A8_COLOR = "ShaderPositionTextureA8Color";
const char* const GLProgram::SHADER_NAME_POSITION_U_COLOR = "ShaderPosition_uColor";
const char* const GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR = "ShaderPositionLengthTextureColor";
const char* const GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL = "ShaderLabelDFNormal";
const char* const GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW = "ShaderLabelDFGlow";
const char* const GLProgram::SHADER_NAME_LABEL_NORMAL = "ShaderLabelNormal";
const char* const GLProgram::SHADER_NAME_LABEL_OUTLINE = "ShaderLabelOutline";

// These names must match the declarations in BUILTIN_UNIFORM_BLOCK below for updateUniforms to
// find them; the sampler u_Texture0 is not in the block and has to come from a shader's own
// source.
const char* const GLProgram::UNIFORM_NAME_P_MATRIX = "u_PMatrix";
const char* const GLProgram::UNIFORM_NAME_MV_MATRIX = "u_MVMatrix";
const char* const GLProgram::UNIFORM_NAME_MVP_MATRIX = "u_MVPMatrix";
const char* const GLProgram::UNIFORM_NAME_TIME = "u_Time";
const char* const GLProgram::UNIFORM_NAME_SIN_TIME = "u_SinTime";
const char* const GLProgram::UNIFORM_NAME_COS_TIME = "u_CosTime";
const char* const GLProgram::UNIFORM_NAME_RANDOM01 = "u_Random01";
const char* const GLProgram::UNIFORM_NAME_SAMPLER = "u_Texture0";
const char* const GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE = "u_alpha_value";
const char* const GLProgram::UNIFORM_NAME_COLOR = "u_color";
const char* const GLProgram::UNIFORM_NAME_POINT_SIZE = "u_pointSize";
const char* const GLProgram::UNIFORM_NAME_TEXT_COLOR = "v_textColor";
const char* const GLProgram::UNIFORM_NAME_EFFECT_COLOR = "v_effectColor";

const char* const GLProgram::ATTRIBUTE_NAME_POSITION = "a_position";
const char* const GLProgram::ATTRIBUTE_NAME_COLOR = "a_color";
const char* const GLProgram::ATTRIBUTE_NAME_TEX_COORD = "a_texCoord";

const char* const GLProgram::VERTEX_PRECISION = "precision highp float;\n";
const char* const GLProgram::FRAGMENT_PRECISION = "precision mediump float;\n";
// The block ends in a GLSL comment line and a blank line, so the shader's own source starts on a
// fresh line.
const char* const GLProgram::BUILTIN_UNIFORM_BLOCK = "uniform mat4 u_PMatrix;\n"
                                                     "uniform mat4 u_MVMatrix;\n"
                                                     "uniform mat4 u_MVPMatrix;\n"
                                                     "uniform vec4 u_Time;\n"
                                                     "uniform vec4 u_SinTime;\n"
                                                     "uniform vec4 u_CosTime;\n"
                                                     "uniform vec4 u_Random01;\n"
                                                     "//ENGINE INCLUDES END\n\n";

namespace {

// Text that GL keeps about a shader or program: its info log or a shader's source.
std::string glObjectText(GLuint object, GLenum lengthName, void (*getIv)(GLuint, GLenum, GLint*),
                         void (*getText)(GLuint, GLsizei, GLsizei*, GLchar*))
{
    // GL's reported length counts the closing null and `written` does not, so the resize leaves
    // only the text; a length of 0 or less gives an empty string.
    GLint length = 0;
    getIv(object, lengthName, &length);
    if (length <= 0)
        return std::string();
    std::string text(static_cast<size_t>(length), '\0');
    GLsizei written = 0;
    getText(object, length, &written, &text[0]);
    text.resize(static_cast<size_t>(written));
    return text;
}

std::string shaderLog(GLuint shader)
{
    return glObjectText(shader, GL_INFO_LOG_LENGTH, gles::GetShaderiv, gles::GetShaderInfoLog);
}

std::string shaderSource(GLuint shader)
{
    return glObjectText(shader, GL_SHADER_SOURCE_LENGTH, gles::GetShaderiv, gles::GetShaderSource);
}

std::string programLog(GLuint program)
{
    return glObjectText(program, GL_INFO_LOG_LENGTH, gles::GetProgramiv, gles::GetProgramInfoLog);
}

} // namespace

GLProgram::GLProgram()
{
    // -1 marks every built-in as absent until updateUniforms runs, so the setters send nothing to
    // them.
    for (GLint& location : _uniforms)
        location = -1;
}

GLProgram::~GLProgram()
{
    // Shader objects are non-zero only between initWithByteArrays and link, because link deletes
    // and zeroes them.
    if (_vertShader)
        gles::DeleteShader(_vertShader);
    if (_fragShader)
        gles::DeleteShader(_fragShader);
    if (_program)
        GL::deleteProgram(_program);
}

bool GLProgram::initWithByteArrays(const GLchar* vertexSource, const GLchar* fragmentSource)
{
    // The program exists before either stage compiles, so a failed init still leaves it for the
    // destructor to delete.
    _program = gles::CreateProgram();

    // A stage with a null source stays 0 and is neither compiled nor attached.
    _vertShader = _fragShader = 0;
    if (vertexSource && !compileShader(&_vertShader, GL_VERTEX_SHADER, vertexSource)) {
        log("GLProgram: the vertex shader did not compile");
        return false;
    }
    if (fragmentSource && !compileShader(&_fragShader, GL_FRAGMENT_SHADER, fragmentSource)) {
        log("GLProgram: the fragment shader did not compile");
        return false;
    }
    if (_vertShader)
        gles::AttachShader(_program, _vertShader);
    if (_fragShader)
        gles::AttachShader(_program, _fragShader);
    return true;
}

bool GLProgram::compileShader(GLuint* shader, GLenum type, const GLchar* source)
{
    if (!source)
        return false;

    // Three strings, each null-terminated because the lengths argument is null: precision first,
    // then the built-in block, then the caller's source.
    const GLchar* sources[] = {
        type == GL_VERTEX_SHADER ? VERTEX_PRECISION : FRAGMENT_PRECISION,
        BUILTIN_UNIFORM_BLOCK,
        source,
    };
    *shader = gles::CreateShader(type);
    gles::ShaderSource(*shader, 3, sources, nullptr);
    // Set before compiling so that the next releaseCompiler reaches GL.
    s_compilerInUse = true;
    gles::CompileShader(*shader);

    GLint status = 0;
    gles::GetShaderiv(*shader, GL_COMPILE_STATUS, &status);
    // The log carries the source as GL holds it, with the added text included; stdout is flushed
    // because abort does not flush stdio buffers.
    if (!status) {
        log("GLProgram: failed to compile %s shader:\n%s\n%s",
            type == GL_VERTEX_SHADER ? "vertex" : "fragment", shaderSource(*shader).c_str(),
            shaderLog(*shader).c_str());
        std::fflush(stdout);
        std::abort();
    }
    return status == GL_TRUE;
}

// GL applies attribute bindings at link time, so this call must come before link to take effect.
void GLProgram::bindAttribLocation(const char* attributeName, GLuint index)
{
    gles::BindAttribLocation(_program, index, attributeName);
}

bool GLProgram::link()
{
    gles::LinkProgram(_program);

    // The shaders are deleted whether or not linking succeeded; a linked program keeps working
    // without them.
    if (_vertShader)
        gles::DeleteShader(_vertShader);
    if (_fragShader)
        gles::DeleteShader(_fragShader);
    _vertShader = _fragShader = 0;

    GLint status = GL_FALSE;
    gles::GetProgramiv(_program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        log("GLProgram: failed to link program %u: %s", _program, programLog(_program).c_str());
        return false;
    }
    return true;
}

void GLProgram::updateUniforms()
{
    _uniforms[UNIFORM_P_MATRIX] = gles::GetUniformLocation(_program, UNIFORM_NAME_P_MATRIX);
    _uniforms[UNIFORM_MV_MATRIX] = gles::GetUniformLocation(_program, UNIFORM_NAME_MV_MATRIX);
    _uniforms[UNIFORM_MVP_MATRIX] = gles::GetUniformLocation(_program, UNIFORM_NAME_MVP_MATRIX);
    _uniforms[UNIFORM_TIME] = gles::GetUniformLocation(_program, UNIFORM_NAME_TIME);
    _uniforms[UNIFORM_SIN_TIME] = gles::GetUniformLocation(_program, UNIFORM_NAME_SIN_TIME);
    _uniforms[UNIFORM_COS_TIME] = gles::GetUniformLocation(_program, UNIFORM_NAME_COS_TIME);
    _uniforms[UNIFORM_RANDOM01] = gles::GetUniformLocation(_program, UNIFORM_NAME_RANDOM01);
    _uniforms[UNIFORM_SAMPLER] = gles::GetUniformLocation(_program, UNIFORM_NAME_SAMPLER);

    // GL returns -1 for names the program does not use, so each flag says whether a built-in is
    // active; any one of the three time uniforms turns on usesTime.
    _flags.usesP = _uniforms[UNIFORM_P_MATRIX] != -1;
    _flags.usesMV = _uniforms[UNIFORM_MV_MATRIX] != -1;
    _flags.usesMVP = _uniforms[UNIFORM_MVP_MATRIX] != -1;
    _flags.usesTime = _uniforms[UNIFORM_TIME] != -1 || _uniforms[UNIFORM_SIN_TIME] != -1 ||
                      _uniforms[UNIFORM_COS_TIME] != -1;
    _flags.usesRandom = _uniforms[UNIFORM_RANDOM01] != -1;

    // The program must be current for the sampler value to reach it; a sampler location of -1 is
    // skipped.
    use();
    setUniformLocationWith1i(_uniforms[UNIFORM_SAMPLER], 0);
}

bool GLProgram::releaseCompiler()
{
    // exchange clears the flag and returns its old value in one step, so after one compile only
    // the first of two calls reaches GL.
    if (!s_compilerInUse.exchange(false))
        return false;
    gles::ReleaseShaderCompiler();
    return true;
}

void GLProgram::use()
{
    GL::useProgram(_program);
}

GLint GLProgram::getUniformLocationForName(const char* name) const
{
    // A null name, or a program not yet created, gives -1 without asking GL.
    if (!name || !_program)
        return -1;
    return gles::GetUniformLocation(_program, name);
}

GLint GLProgram::getUniformLocation(int builtin) const
{
    return builtin >= 0 && builtin < UNIFORM_MAX ? _uniforms[builtin] : -1;
}

bool GLProgram::updateUniformLocation(GLint location, const void* data, size_t bytes)
{
    // The cache belongs to this program and is keyed by location. The first value for a location
    // is always sent; later ones are sent only if their size or bytes differ, so setting 1.0f
    // twice sends it once. Floats compare by bits, so 0.0f and -0.0f count as different.
    if (location < 0)
        return false;
    const auto* begin = static_cast<const uint8_t*>(data);
    auto found = _uniformCache.find(location);
    if (found == _uniformCache.end()) {
        _uniformCache.emplace(location, std::vector<uint8_t>(begin, begin + bytes));
        return true;
    }
    std::vector<uint8_t>& cached = found->second;
    if (cached.size() == bytes && std::memcmp(cached.data(), data, bytes) == 0)
        return false;
    cached.assign(begin, begin + bytes);
    return true;
}

void GLProgram::setUniformLocationWith1i(GLint location, GLint i1)
{
    if (updateUniformLocation(location, &i1, sizeof(i1)))
        gles::Uniform1i(location, i1);
}

void GLProgram::setUniformLocationWith1f(GLint location, GLfloat f1)
{
    if (updateUniformLocation(location, &f1, sizeof(f1)))
        gles::Uniform1f(location, f1);
}

void GLProgram::setUniformLocationWith4f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3, GLfloat f4)
{
    const GLfloat values[4] = {f1, f2, f3, f4};
    if (updateUniformLocation(location, values, sizeof(values)))
        gles::Uniform4f(location, f1, f2, f3, f4);
}

void GLProgram::setUniformLocationWithMatrix4fv(GLint location, const GLfloat* matrices,
                                                unsigned int numberOfMatrices)
{
    // Each matrix is 16 floats: one matrix compares 64 bytes, two compare 128.
    if (updateUniformLocation(location, matrices, sizeof(GLfloat) * 16 * numberOfMatrices))
        gles::UniformMatrix4fv(location, static_cast<GLsizei>(numberOfMatrices), GL_FALSE, matrices);
}

void GLProgram::setUniformsForBuiltins(const Mat4& modelView)
{
    // Projection is read from the matrix stack on every call, even when the program uses no matrix
    // uniform.
    const Mat4& projection = MatrixStack::get(MatrixStack::Mode::PROJECTION);

    if (_flags.usesP)
        setUniformLocationWithMatrix4fv(_uniforms[UNIFORM_P_MATRIX], glm::value_ptr(projection), 1);
    if (_flags.usesMV)
        setUniformLocationWithMatrix4fv(_uniforms[UNIFORM_MV_MATRIX], glm::value_ptr(modelView), 1);
    if (_flags.usesMVP) {
        // Projection times model-view, in that order, built only when the program declares
        // u_MVPMatrix.
        const Mat4 mvp = projection * modelView;
        setUniformLocationWithMatrix4fv(_uniforms[UNIFORM_MVP_MATRIX], glm::value_ptr(mvp), 1);
    }

    if (_flags.usesTime) {
        EngineContext* director = EngineContext::get();
        // Time comes from the frame count rather than a clock: 120 frames at an interval of 1/60
        // gives 2, so u_Time is (0.2, 2, 4, 8) and u_SinTime is (0.25, 0.5, 1, sin 2).
        const float time =
            static_cast<float>(director->getTotalFrames() * director->getAnimationInterval());
        setUniformLocationWith4f(_uniforms[UNIFORM_TIME], time / 10.0f, time, time * 2.0f, time * 4.0f);
        setUniformLocationWith4f(_uniforms[UNIFORM_SIN_TIME], time / 8.0f, time / 4.0f, time / 2.0f,
                                 std::sin(time));
        setUniformLocationWith4f(_uniforms[UNIFORM_COS_TIME], time / 8.0f, time / 4.0f, time / 2.0f,
                                 std::cos(time));
    }

    if (_flags.usesRandom) {
        // Drawn one by one: argument evaluation order is unspecified.
        const float max = static_cast<float>(RAND_MAX);
        float r[4];
        for (float& value : r)
            value = static_cast<float>(std::rand()) / max;
        setUniformLocationWith4f(_uniforms[UNIFORM_RANDOM01], r[0], r[1], r[2], r[3]);
    }
}

std::string GLProgram::getDescription() const
{
    char text[160];
    // The object's address is printed in hex; the shader names read 0 once the program has been
    // linked.
    std::snprintf(text, sizeof(text), "<GLProgram = %08zX | Program = %i, VertexShader = %i, FragmentShader = %i>",
                  reinterpret_cast<size_t>(this), static_cast<int>(_program), static_cast<int>(_vertShader),
                  static_cast<int>(_fragShader));
    return text;
}

} // namespace engine
