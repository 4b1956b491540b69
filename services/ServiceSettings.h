#pragma once

#include <string>

// Account values of the outside services (ad unit ids, app ids, signatures, store ids). They
// are never part of the code and never logged: each is read from the environment variable
// "LINEHEROES_<KEY>", else from the settings store under "<KEY>"; empty when neither has it.
namespace ServiceSettings {

std::string value(const char* key);

} // namespace ServiceSettings
