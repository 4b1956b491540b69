/*
 * Keeps one retained shared program and a current drawing colour in file-level state. init takes
 * the program once, and free releases it and resets the flag.
 */
#include "engine/2d/DrawPrimitives.h"

#include "engine/renderer/GLProgram.h"
#include "engine/renderer/ShaderCache.h"

namespace engine {
namespace DrawPrimitives {

namespace {

GLProgram* s_shader = nullptr;
bool s_initialised = false;
Color4F s_color(1.0f, 1.0f, 1.0f, 1.0f);

} // namespace

void init()
{
    if (s_initialised)
        return;
    s_shader = ShaderCache::getInstance()->getProgram(GLProgram::SHADER_NAME_POSITION_U_COLOR);
    if (s_shader)
        s_shader->retain();
    s_initialised = true;
}

void free()
{
    if (s_shader)
        s_shader->release();
    s_shader = nullptr;
    // Clearing the flag lets a later init take the program again.
    s_initialised = false;
}

bool isInitialised() { return s_initialised; }

GLProgram* getShaderProgram() { return s_shader; }

void setDrawColor4F(float r, float g, float b, float a) { s_color = Color4F(r, g, b, a); }

void setDrawColor4B(unsigned char r, unsigned char g, unsigned char b, unsigned char a)
{
    // Bytes map to 0..1: 255 gives 1.0 and 51 gives 0.2.
    s_color = Color4F(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

const Color4F& getDrawColor() { return s_color; }

} // namespace DrawPrimitives
} // namespace engine
