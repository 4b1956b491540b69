#pragma once

#include <cstdlib>
#include <string>

namespace engine_test {

// Where the tests' fontconfig files live. From the build's source directory rather than
// __FILE__, which a compiler cache may have made relative.
inline std::string supportDirectory()
{
    return std::string(ENGINE_SOURCE_DIR) + "/tests/support";
}

// Makes fontconfig read one of the project's files ("fonts.conf" by default), so text tests
// draw with the same fonts on every machine. Call before the first font lookup of the process.
inline void pinFonts(const std::string& file = "fonts.conf")
{
    ::setenv("FONTCONFIG_FILE", (supportDirectory() + "/" + file).c_str(), 1);
}

} // namespace engine_test
