#pragma once

#include <cstdlib>
#include <string>

namespace engine_test {

// The directory of this header, where the tests' fontconfig files live.
inline std::string supportDirectory()
{
    const std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/'));
}

// Makes fontconfig read one of the project's files ("fonts.conf" by default), so text tests
// draw with the same fonts on every machine. Call before the first font lookup of the process.
inline void pinFonts(const std::string& file = "fonts.conf")
{
    ::setenv("FONTCONFIG_FILE", (supportDirectory() + "/" + file).c_str(), 1);
}

} // namespace engine_test
