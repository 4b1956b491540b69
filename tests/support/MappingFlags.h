#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace engine_test {

// The flags of the mapping holding `address`, as /proc/self/smaps lists them ("hg": advised for
// huge pages); empty when no mapping holds it. Header only: the own-heap test program links no
// test support library.
inline std::string mappingFlags(const void* address)
{
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long long start = 0, end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (line.find(':') == std::string::npos || line.find('-') < line.find(':')) {
            if (range >> std::hex >> start >> dash >> end && dash == '-') {
                inside = at >= start && at < end;
                continue;
            }
        }
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return line.substr(8);
    }
    return std::string();
}

} // namespace engine_test
