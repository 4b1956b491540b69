/*
 * Resolves a service setting, looking in the environment first and the settings store second.
 */
#include "services/ServiceSettings.h"

#include <cstdlib>

#include "engine/base/UserDefault.h"

namespace ServiceSettings {

std::string value(const char* key)
{
    const std::string name = std::string("LINEHEROES_") + key;
    // A variable that is set but empty still wins, returning empty.
    if (const char* fromEnvironment = std::getenv(name.c_str()))
        return fromEnvironment;
    return engine::UserDefault::getInstance()->getStringForKey(key, "");
}

} // namespace ServiceSettings
