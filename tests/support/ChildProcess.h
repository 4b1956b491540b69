#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace engine_test {

// What a program run to its end left behind.
struct ChildRun
{
    int status = -1;  // as waitpid gives it; -1 when it could not be started
    std::string out;  // its standard output
    std::string err;  // its standard error; empty when that went into `out`
};

// The null-ended array of pointers that exec and posix_spawn take, over `strings`, which must
// outlive it (and not change size meanwhile).
std::vector<char*> execArray(std::vector<std::string>& strings);

// This process's environment without the entries that start with one of `dropped` ("ALSOFT_",
// "ASAN_OPTIONS="), followed by `added` ("NAME=value").
std::vector<std::string> environmentWithout(const std::vector<std::string>& dropped,
                                            const std::vector<std::string>& added = {});

// Runs `argv` (argv[0] is the program's path) with `environment` and waits for its end; its
// output and errors are kept in files of a fresh temporary directory meanwhile, so nothing it
// writes can block it. With `errorsIntoOutput`, stderr goes into stdout in the order written.
// A program that cannot be started fails the running test.
ChildRun runChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                  bool errorsIntoOutput = false);

// The arguments that run this test program again for the one test `fullName` ("Suite.Case"),
// in that process itself rather than a fork of it: for what a process does only once.
std::vector<std::string> thisProgramFor(const std::string& fullName);

// The whole file; empty when there is none.
std::string readText(const std::string& path);
// The first line of a file, without its newline; empty when it cannot be read.
std::string readFirstLine(const std::string& path);

// Whether the process is gone, or a zombie no one has reaped yet: in either case it shows
// nothing.
bool processEnded(pid_t pid);

// How often `part` stands in `text`, overlaps counted.
size_t countOf(const std::string& text, const std::string& part);

} // namespace engine_test
