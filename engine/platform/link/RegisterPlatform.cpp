// Compiled into every target that links the platform layer (an interface source), so every
// program that has the platform fills in, before main, the hooks through which the layers
// below reach it: the file lookup's instance, system-font text and the accelerometer.
// Copies in several targets are harmless.
#include "engine/platform/Device.h"
#include "engine/platform/FileUtilsLinux.h"

namespace {
const bool s_platformRegistered =
    (engine::FileUtils::setFactory(&engine::FileUtilsLinux::create), engine::Device::installEngineHooks(), true);
} // namespace
