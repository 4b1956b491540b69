#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace e2e {

// Limits for a loaded two-core machine running sanitised builds; normal runs take a fraction.
constexpr double kStartSeconds = 60;
constexpr double kRoundSeconds = 120;

// A program started for a test, its standard output and error going to a file that the test
// reads while it runs. Killed (and reaped) when it goes, if it still runs.
class GameProcess
{
public:
    GameProcess() = default;
    ~GameProcess();
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    // Starts `argv` with this process's environment changed by `env` (an empty value removes
    // the variable). False when it cannot be started.
    bool start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& logPath);

    // Waits (polling the log) for a line containing `text`; false after `seconds` or when the
    // program ended without writing it.
    bool waitForLine(const std::string& text, double seconds);
    // Waits for the exit; the exit code, or -1 when it did not end in time (it is killed then)
    // or ended by a signal.
    int waitForExit(double seconds);
    // SIGKILL, at once: the way a crash or a pulled plug ends it.
    void kill();

    std::vector<std::string> lines() const;
    // How many lines contain `text`.
    int countLines(const std::string& text) const;
    // The lines that start with `prefix` (the prefix taken off).
    std::vector<std::string> linesStartingWith(const std::string& prefix) const;
    // The last `count` lines, for a failure's message.
    std::string tail(size_t count = 60) const;
    bool running();
    pid_t pid() const { return _pid; }

private:
    pid_t _pid = -1;
    bool _reaped = false;
    int _status = 0;
    std::string _logPath;
};

// A new, empty folder `name` under `base` (an old one of that name goes); its path, or an empty
// string when it cannot be made.
std::string freshWorkDir(const std::string& base, const std::string& name);

} // namespace e2e
