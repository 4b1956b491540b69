#pragma once

#include "engine/base/Types.h"

namespace engine {

class GLProgram;

// What is left of immediate-mode drawing: one shared program and the current drawing colour.
// Main thread only.
namespace DrawPrimitives {

// Takes (and retains) the shared uniform-colour program once.
void init();
// Releases the shared program, if taken, so that a purge leaves no program behind.
void free();
bool isInitialised();
GLProgram* getShaderProgram();

void setDrawColor4F(float r, float g, float b, float a);
void setDrawColor4B(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
const Color4F& getDrawColor();

} // namespace DrawPrimitives
} // namespace engine
