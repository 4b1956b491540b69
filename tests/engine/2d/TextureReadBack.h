#pragma once

#include <GLES2/gl2.h>

#include <array>
#include <cstdint>
#include <vector>

#include "engine/renderer/GLStateCache.h"

namespace font_test {

// Reads texels of a texture in the current context, whatever its format (alpha-only textures
// cannot be framebuffer attachments in GLES 2): draws the rectangle raw, one fragment per
// texel centre, into an RGBA8888 target and reads that back. Rows from the top of the texture;
// an A8 texel comes back as (0, 0, 0, a), an AI88 one as (l, l, l, a).
inline std::vector<std::array<uint8_t, 4>> readTexture(GLuint texture, int textureWidth, int textureHeight, int x,
                                                      int y, int width, int height)
{
    static const char* vertexSource = "attribute vec2 a_position; attribute vec2 a_texCoord; varying vec2 v_uv;"
                                      "void main() { v_uv = a_texCoord; gl_Position = vec4(a_position, 0.0, 1.0); }";
    static const char* fragmentSource = "precision highp float; varying vec2 v_uv; uniform sampler2D u_tex;"
                                        "void main() { gl_FragColor = texture2D(u_tex, v_uv); }";
    auto compile = [](GLenum type, const char* source) {
        GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        return shader;
    };
    GLint oldFramebuffer = 0;
    GLint oldViewport[4];
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFramebuffer);
    glGetIntegerv(GL_VIEWPORT, oldViewport);

    GLuint program = glCreateProgram();
    GLuint vs = compile(GL_VERTEX_SHADER, vertexSource);
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragmentSource);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glBindAttribLocation(program, 0, "a_position");
    glBindAttribLocation(program, 1, "a_texCoord");
    glLinkProgram(program);

    GLuint target = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    glViewport(0, 0, width, height);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);

    // Row 0 of the read-back is the top texel row: the quad is drawn upside down.
    const float u0 = static_cast<float>(x) / textureWidth;
    const float u1 = static_cast<float>(x + width) / textureWidth;
    const float v0 = static_cast<float>(y) / textureHeight;
    const float v1 = static_cast<float>(y + height) / textureHeight;
    const GLfloat positions[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    const GLfloat texCoords[] = {u0, v0, u1, v0, u0, v1, u1, v1};
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glUniform1i(glGetUniformLocation(program, "u_tex"), 0);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, positions);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, texCoords);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

    std::vector<std::array<uint8_t, 4>> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());

    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(oldFramebuffer));
    glViewport(oldViewport[0], oldViewport[1], oldViewport[2], oldViewport[3]);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &target);
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    engine::GL::invalidateStateCache();
    return pixels;
}

} // namespace font_test
