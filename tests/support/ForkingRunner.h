#pragma once

#include <string>
#include <vector>

namespace engine_test {

// Runs every test that gtest's flags select, each in a child forked from this process: the
// child starts from the state this process had before any test ran, so singletons are fresh
// for every test, and a crash, a sanitizer report or a leak found at the child's exit fails
// that test alone. A test's output is shown only when it fails.
class ForkingRunner
{
public:
    // Returns the process exit code: 0 when every selected test passed or was skipped.
    int run();

    // gtest's filter syntax: "POSITIVE[-NEGATIVE]", each a ':'-separated list of '*'/'?' patterns.
    static bool filterMatches(const std::string& filter, const std::string& fullName);

private:
    struct Outcome
    {
        bool passed = false;
        bool skipped = false;
        std::string why;
        std::string output;
    };

    static bool checkerCrashedAfterAPass(const Outcome& outcome, const std::string& fullName);
    std::vector<std::string> selectedTests() const;
    Outcome runOne(const std::string& fullName);
};

} // namespace engine_test
