/*
 * Defines the command base's defaulted constructor and virtual destructor.
 */
#include "engine/renderer/RenderCommand.h"

namespace engine {

RenderCommand::RenderCommand() = default;

RenderCommand::~RenderCommand() = default;

} // namespace engine
