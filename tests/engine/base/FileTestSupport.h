#pragma once

// Small helpers for tests that build files and trees on disk and watch the engine log.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/Log.h"

namespace file_test {

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

inline ino_t inodeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Names in a directory, for checking that no temporary file was left behind.
inline std::vector<std::string> listDirectory(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

inline std::vector<std::string>& loggedLines()
{
    static std::vector<std::string> lines;
    return lines;
}

inline void recordLogLine(const char* line)
{
    loggedLines().push_back(line);
}

// Collects engine log lines while alive.
class LogCapture
{
public:
    LogCapture()
    {
        loggedLines().clear();
        engine::setLogSink(recordLogLine);
    }
    ~LogCapture() { engine::setLogSink(nullptr); }

    bool contains(const std::string& text) const
    {
        for (const auto& line : loggedLines()) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    size_t count() const { return loggedLines().size(); }
};

} // namespace file_test
