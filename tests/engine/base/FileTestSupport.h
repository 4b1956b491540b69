#pragma once

// Small helpers for tests that build files and trees on disk and watch the engine log.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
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

// Runs read on a thread of its own; whether it returned without waiting on the pipe at `pipe`.
// A read that does wait is let go by holding the pipe's other end open until it is over, so the
// test fails instead of hanging.
inline bool returnsWithoutWaitingOn(const std::string& pipe, const std::function<void()>& read)
{
    auto done = std::async(std::launch::async, read);
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
        return true;
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    done.wait();
    if (writer >= 0)
        ::close(writer);
    return false;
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
