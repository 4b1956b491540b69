#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// What a program run to its end printed on stdout (stderr is dropped), and the monotonic clock
// just before it was spawned.
struct ChildOutput
{
    bool ok = false; // spawned and exited with 0
    std::string text;
    long long spawnedNs = 0;
};

// `env`, when given, is the program's whole environment; else it gets ours.
inline ChildOutput runProgram(const std::vector<std::string>& args, const std::vector<std::string>* env = nullptr)
{
    ChildOutput result;
    // Close-on-exec: the write end reaches the child only as its stdout, so a process the child
    // starts in turn (the game's match broker) does not keep the pipe open after the child ends.
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", 0, 0);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    result.spawnedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    std::vector<char*> envp;
    if (env) {
        for (const std::string& e : *env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return result;
    }
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        result.text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

// The number printed after `key` ("resident-kb: "); negative when the run failed or said nothing.
inline long long reportedNumber(const ChildOutput& run, const std::string& key)
{
    const size_t at = run.text.find(key);
    if (!run.ok || at == std::string::npos)
        return -1;
    return std::atoll(run.text.c_str() + at + key.size());
}

} // namespace bench
