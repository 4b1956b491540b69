/*
 * Helpers for tests that run a program in a separate process and inspect what it left behind.
 * runChild() copies its inputs and turns them into null-ended pointer arrays with execArray().
 * Through posix_spawn file actions it sends the child's stdout, and stderr or a copy of stdout,
 * into files of a fresh temporary directory. It then waits and reads the files back with
 * readText(). processEnded() reads the state letter from /proc.
 */
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/support/TestEnvironment.h"

extern char** environ;

namespace engine_test {

std::vector<std::string> environmentWithout(const std::vector<std::string>& dropped,
                                            const std::vector<std::string>& added)
{
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool keep = true;
        // rfind(prefix, 0) only tests whether the entry starts with prefix; any one matching
        // prefix drops it.
        for (const std::string& prefix : dropped)
            keep = keep && entry.rfind(prefix, 0) != 0;
        if (keep)
            entries.push_back(entry);
    }
    // Added entries follow every kept one and do not replace a same-named entry that was not
    // dropped.
    entries.insert(entries.end(), added.begin(), added.end());
    return entries;
}

std::vector<char*> execArray(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    // The pointers aim into the strings themselves, so those strings must stay in place until the
    // array has been used.
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

ChildRun runChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                  bool errorsIntoOutput)
{
    ChildRun run;
    if (argv.empty()) {
        ADD_FAILURE() << "no program to run";
        return run;
    }
    const std::string dir = TestEnvironment::instance().makeTempDir("child");
    const std::string outPath = dir + "/out", errPath = dir + "/err";
    // Copies, because execArray needs mutable strings to point into that live until posix_spawn
    // has returned.
    std::vector<std::string> args = argv, env = environment;
    std::vector<char*> argp = execArray(args), envp = execArray(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The dup2 runs after stdout's open, so stderr shares the output file and the two streams
    // interleave in the order written.
    if (errorsIntoOutput)
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    pid_t pid = 0;
    // posix_spawn takes argp[0] as a path without searching PATH, and it returns an error number
    // rather than setting errno.
    const int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
        return run;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) == pid)
        run.status = status;
    else
        ADD_FAILURE() << "lost " << argv[0] << " before its end";
    run.out = readText(outPath);
    if (!errorsIntoOutput)
        run.err = readText(errPath);
    return run;
}

std::vector<std::string> thisProgramFor(const std::string& fullName)
{
    return {"/proc/self/exe", "--gtest_filter=" + fullName, "--engine_no_fork"};
}

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string readFirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    // Each search resumes one past the last hit, so overlaps count: "aa" is found twice in "aaa".
    // An empty part is found at every position, giving size()+1.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

bool processEnded(pid_t pid)
{
    const std::string line = readFirstLine("/proc/" + std::to_string(pid) + "/stat");
    // The command name in parentheses may itself contain ')', so the last one is taken and the
    // state letter sits two characters after it: "42 (a) b) Z ..." gives 'Z'. An unreadable file
    // counts as ended.
    const size_t close = line.rfind(')');
    return line.empty() || (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z');
}

} // namespace engine_test
