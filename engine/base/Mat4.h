#pragma once

#include <glm/glm.hpp>

namespace engine {

// Column-major 4x4 matrix of the node transforms and render commands.
using Mat4 = glm::mat4;

} // namespace engine
