#pragma once

#include <sys/stat.h>

#include <fstream>
#include <string>

namespace engine_test {

// Writes an executable shell script that stands in for a system tool.
inline void writeTool(const std::string& path, const std::string& body)
{
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
}

} // namespace engine_test
