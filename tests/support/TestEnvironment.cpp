/*
 * Holds one process-wide private root, made by mkdtemp under the temp directory. It contains home,
 * data and runtime directories, and HOME and the two XDG variables point into them. makeTempDir
 * names its directories from a counter that removePrivateHome leaves as it is.
 */
#include "tests/support/TestEnvironment.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace engine_test {

TestEnvironment& TestEnvironment::instance()
{
    static TestEnvironment env;
    return env;
}

void TestEnvironment::createPrivateHome()
{
    std::string base = std::filesystem::temp_directory_path().string() + "/engine-test-XXXXXX";
    // mkdtemp replaces the XXXXXX in base in place, so base is the created path afterwards. If
    // creation fails, the process aborts.
    if (!mkdtemp(base.data()))
        std::abort();
    _root = base;
    const std::string home = _root + "/home";
    const std::string data = _root + "/data";
    const std::string runtime = _root + "/runtime";
    mkdir(home.c_str(), 0700);
    mkdir(data.c_str(), 0700);
    mkdir(runtime.c_str(), 0700);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

void TestEnvironment::removePrivateHome()
{
    if (_root.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(_root, ec);
    _root.clear();
}

std::string TestEnvironment::makeTempDir(const std::string& prefix)
{
    std::string dir = _root + "/" + prefix + std::to_string(++_counter);
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace engine_test
