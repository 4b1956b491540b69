// Compiled into every target that links the director (an interface source), so every program
// that has the director registers it with the engine context before main: the layers below
// then reach it even where nothing names the director. Copies in several targets are harmless.
#include "engine/director/Director.h"

namespace {
const bool s_directorRegistered = (engine::EngineContext::setFactory(&engine::Director::makeContext), true);
} // namespace
