#pragma once

// The counting GL layer lives with the configuration, which queries GL through it too.
#include "engine/base/GLCalls.h"
