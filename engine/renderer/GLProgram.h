#pragma once

#include <GLES2/gl2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/Mat4.h"
#include "engine/base/Ref.h"

namespace engine {

// A linked vertex and fragment shader with fixed attribute slots, the built-in uniform block
// prepended to both stages, and a cache of the bytes last sent to each uniform so that
// repeated values never reach GL. Programs are made by the shader cache. Main thread only.
class GLProgram : public Ref
{
public:
    // Attribute slots, the same in every program.
    enum : GLuint
    {
        VERTEX_ATTRIB_POSITION = 0,
        VERTEX_ATTRIB_COLOR = 1,
        VERTEX_ATTRIB_TEX_COORD = 2,
        VERTEX_ATTRIB_MAX = 3,
    };

    // Indices of the built-in uniforms in the location table.
    enum
    {
        UNIFORM_P_MATRIX = 0,
        UNIFORM_MV_MATRIX,
        UNIFORM_MVP_MATRIX,
        UNIFORM_TIME,
        UNIFORM_SIN_TIME,
        UNIFORM_COS_TIME,
        UNIFORM_RANDOM01,
        UNIFORM_SAMPLER,
        UNIFORM_MAX,
    };

    static const char* const SHADER_NAME_POSITION_TEXTURE_COLOR;
    static const char* const SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP;
    static const char* const SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST;
    static const char* const SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV;
    static const char* const SHADER_NAME_POSITION_COLOR;
    static const char* const SHADER_NAME_POSITION_COLOR_NO_MVP;
    static const char* const SHADER_NAME_POSITION_TEXTURE;
    static const char* const SHADER_NAME_POSITION_TEXTURE_U_COLOR;
    static const char* const SHADER_NAME_POSITION_TEXTURE_A8_COLOR;
    static const char* const SHADER_NAME_POSITION_U_COLOR;
    static const char* const SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR;
    static const char* const SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL;
    static const char* const SHADER_NAME_LABEL_DISTANCEFIELD_GLOW;
    static const char* const SHADER_NAME_LABEL_NORMAL;
    static const char* const SHADER_NAME_LABEL_OUTLINE;

    static const char* const UNIFORM_NAME_P_MATRIX;
    static const char* const UNIFORM_NAME_MV_MATRIX;
    static const char* const UNIFORM_NAME_MVP_MATRIX;
    static const char* const UNIFORM_NAME_TIME;
    static const char* const UNIFORM_NAME_SIN_TIME;
    static const char* const UNIFORM_NAME_COS_TIME;
    static const char* const UNIFORM_NAME_RANDOM01;
    static const char* const UNIFORM_NAME_SAMPLER;
    // Uniforms of particular programs, set by their users.
    static const char* const UNIFORM_NAME_ALPHA_TEST_VALUE; // "u_alpha_value"
    static const char* const UNIFORM_NAME_COLOR;            // "u_color"
    static const char* const UNIFORM_NAME_POINT_SIZE;       // "u_pointSize"
    static const char* const UNIFORM_NAME_TEXT_COLOR;       // "v_textColor"
    static const char* const UNIFORM_NAME_EFFECT_COLOR;     // "v_effectColor"

    static const char* const ATTRIBUTE_NAME_POSITION;
    static const char* const ATTRIBUTE_NAME_COLOR;
    static const char* const ATTRIBUTE_NAME_TEX_COORD;

    // The text put before every shader's own source: precision, then the built-in block.
    static const char* const VERTEX_PRECISION;
    static const char* const FRAGMENT_PRECISION;
    static const char* const BUILTIN_UNIFORM_BLOCK;

    GLProgram();
    ~GLProgram() override;

    // Creates the program and compiles and attaches the stages that have a source. A shader
    // that GL refuses to compile ends the process: the sources are the engine's own, so the
    // fault lies with the platform's GL.
    bool initWithByteArrays(const GLchar* vertexSource, const GLchar* fragmentSource);
    void bindAttribLocation(const char* attributeName, GLuint index);
    // Links and drops the shader objects. False, with GL's log written to the engine log,
    // when the program does not link.
    bool link();
    // Looks up the built-in uniforms, makes the program current and points the sampler at
    // texture unit 0.
    void updateUniforms();
    void use();

    // Lets the driver free what it keeps for compiling shaders (Mesa holds the GLSL built-ins,
    // several MB, as long as the context lives); linked programs keep working, and the next
    // compile brings the compiler back. Reaches GL only when a shader was compiled since the
    // last release; says whether it did.
    static bool releaseCompiler();

    GLint getUniformLocationForName(const char* name) const;
    GLint getUniformLocation(int builtin) const;

    // Each setter reaches GL only when the value differs from the one last sent to that
    // location; a location of -1 is never sent.
    void setUniformLocationWith1i(GLint location, GLint i1);
    void setUniformLocationWith1f(GLint location, GLfloat f1);
    void setUniformLocationWith4f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3, GLfloat f4);
    void setUniformLocationWithMatrix4fv(GLint location, const GLfloat* matrices, unsigned int numberOfMatrices);

    // Projection from the matrix stack, the given model-view, their product, and the time
    // and random uniforms, each only if the program declares it.
    void setUniformsForBuiltins(const Mat4& modelView);

    // True when the bytes differ from the cached ones (and caches them); false for a
    // negative location or an unchanged value.
    bool updateUniformLocation(GLint location, const void* data, size_t bytes);

    std::string getDescription() const;

    GLuint getProgram() const { return _program; }
    GLuint getVertexShader() const { return _vertShader; }
    GLuint getFragmentShader() const { return _fragShader; }

    bool usesProjection() const { return _flags.usesP; }
    bool usesModelView() const { return _flags.usesMV; }
    bool usesMVP() const { return _flags.usesMVP; }
    bool usesTime() const { return _flags.usesTime; }
    bool usesRandom() const { return _flags.usesRandom; }

private:
    bool compileShader(GLuint* shader, GLenum type, const GLchar* source);

    GLuint _program = 0;
    GLuint _vertShader = 0;
    GLuint _fragShader = 0;
    GLint _uniforms[UNIFORM_MAX];
    std::unordered_map<GLint, std::vector<uint8_t>> _uniformCache;
    struct Flags
    {
        unsigned usesP : 1;
        unsigned usesMV : 1;
        unsigned usesMVP : 1;
        unsigned usesTime : 1;
        unsigned usesRandom : 1;
    } _flags = {0, 0, 0, 0, 0};
};

} // namespace engine
