/*
 * Runs a program under test as a child process: start spawns it with stdout and stderr sent to a
 * log file and stdin from /dev/null, and the test reads that file while the program runs. Waits
 * poll both the log and the child's status every 50 ms, and running reaps the child with a
 * non-blocking waitpid, keeping its status for waitForExit. _reaped ensures a pid is waited on
 * only once, whether by running, kill or the destructor, which kills and reaps a child still left.
 */
#include "tests/e2e/GameProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace e2e {

namespace {

// How often a wait looks at the log or the process again.
constexpr auto kPollInterval = std::chrono::milliseconds(50);

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

GameProcess::~GameProcess()
{
    if (_pid > 0 && !_reaped) {
        ::kill(_pid, SIGKILL);
        ::waitpid(_pid, &_status, 0);
    }
}

bool GameProcess::start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                        const std::string& logPath)
{
    _logPath = logPath;
    // O_TRUNC gives each start an empty log; O_CLOEXEC keeps the parent's descriptor out of other
    // children, while the copies dup2 makes in the child stay open across exec.
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0)
        return false;

    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        // Each variable is split at its first '=', so a value that itself contains '=' is kept
        // whole; entries with no '=' are dropped.
        const char* eq = std::strchr(*e, '=');
        if (eq)
            merged[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    for (const auto& [name, value] : env) {
        // An empty value removes the variable, so an inherited setting can be taken away rather
        // than only replaced.
        if (value.empty())
            merged.erase(name);
        else
            merged[name] = value;
    }
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : merged)
        envStrings.push_back(name + "=" + value);
    // envp and argp point into envStrings and args, which must stay alive until posix_spawn has
    // run; args is copied because argv entries must be non-const char pointers.
    std::vector<char*> envp;
    for (std::string& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& a : args)
        argp.push_back(a.data());
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, log, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, log, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // posix_spawn does no PATH search, so argv[0] must be a path to the program.
    const int rc = posix_spawn(&_pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(log);
    if (rc != 0) {
        // With _pid at -1, running, kill and the destructor all leave this object alone.
        _pid = -1;
        return false;
    }
    return true;
}

bool GameProcess::running()
{
    if (_pid <= 0 || _reaped)
        return false;
    if (::waitpid(_pid, &_status, WNOHANG) == _pid) {
        _reaped = true;
        return false;
    }
    return true;
}

std::vector<std::string> GameProcess::lines() const
{
    std::vector<std::string> out;
    std::ifstream in(_logPath);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

int GameProcess::countLines(const std::string& text) const
{
    int count = 0;
    for (const std::string& line : lines())
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

std::vector<std::string> GameProcess::linesStartingWith(const std::string& prefix) const
{
    std::vector<std::string> out;
    for (const std::string& line : lines()) {
        // A line shorter than the prefix compares unequal; for the prefix "score: ", the line
        // "score: 12" yields "12".
        if (line.compare(0, prefix.size(), prefix) == 0)
            out.push_back(line.substr(prefix.size()));
    }
    return out;
}

std::string GameProcess::tail(size_t count) const
{
    const std::vector<std::string> all = lines();
    std::ostringstream out;
    out << "--- last lines of " << _logPath << " ---\n";
    // With 100 lines and a count of 60 the output starts at index 40; with 10 lines it starts at
    // 0.
    for (size_t i = all.size() > count ? all.size() - count : 0; i < all.size(); ++i)
        out << all[i] << "\n";
    return out.str();
}

bool GameProcess::waitForLine(const std::string& text, double seconds)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Looked at once more after the end, so lines written just before it count.
        const bool alive = running();
        for (const std::string& line : lines()) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        if (!alive || secondsSince(start) > seconds)
            return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

int GameProcess::waitForExit(double seconds)
{
    const auto start = std::chrono::steady_clock::now();
    while (running()) {
        // On timeout the child is killed and -1 is returned even if it was about to exit.
        if (secondsSince(start) > seconds) {
            kill();
            return -1;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    // A child ended by a signal, including the SIGKILL of a timeout, has no exit code and gives
    // -1, as does one that was never started.
    if (_pid <= 0 || !WIFEXITED(_status))
        return -1;
    return WEXITSTATUS(_status);
}

void GameProcess::kill()
{
    if (_pid <= 0 || _reaped)
        return;
    ::kill(_pid, SIGKILL);
    // SIGKILL cannot be caught or ignored, so this blocking wait returns once the kernel has ended
    // the child.
    if (::waitpid(_pid, &_status, 0) == _pid)
        _reaped = true;
}

std::string freshWorkDir(const std::string& base, const std::string& name)
{
    const std::string dir = base + "/" + name;
    std::error_code ignored;
    // Errors are ignored here; if the old folder could not be removed, mkdir then fails and the
    // empty string reports it.
    std::filesystem::remove_all(dir, ignored);
    std::filesystem::create_directories(base, ignored);
    return ::mkdir(dir.c_str(), 0755) == 0 ? dir : std::string();
}

} // namespace e2e
