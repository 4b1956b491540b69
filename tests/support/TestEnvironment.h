#pragma once

#include <string>

namespace engine_test {

// The per-process private directories every test runs in.
class TestEnvironment
{
public:
    static TestEnvironment& instance();

    // Creates a fresh directory and points HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR into it.
    void createPrivateHome();
    void removePrivateHome();

    const std::string& root() const { return _root; }
    std::string dataHome() const { return _root + "/data"; }

    // A new empty directory below the private root.
    std::string makeTempDir(const std::string& prefix);

private:
    std::string _root;
    int _counter = 0;
};

} // namespace engine_test
