#pragma once

#include <string>

namespace bundle {

// Every frame of both sprite sheets on one page, each with its name under it, for a person to
// look over the art.
bool writeContactSheet(const std::string& path);

} // namespace bundle
