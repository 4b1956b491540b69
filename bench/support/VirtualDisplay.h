#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// An X server of the benchmark's own (Xvfb, as a player's X server would run the game), on a
// display number the server picks free itself. It goes when the object does. Without Xvfb, or
// when it does not come up within a generous bound, there is no display and `why()` says so.
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        // The write end is inherited by the server; the read end is ours alone.
        int ready[2];
        if (pipe(ready) != 0) {
            _why = "no pipe for the X server";
            return;
        }
        fcntl(ready[0], F_SETFD, FD_CLOEXEC);
        // The server writes its display number to this descriptor once it accepts clients.
        const std::string fd = std::to_string(ready[1]);
        std::vector<std::string> args = {"Xvfb",        "-displayfd", fd,     "-screen", "0", "1280x1400x24",
                                         "-nolisten", "tcp",        "-noreset"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&_pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(ready[1]);
        if (spawned != 0) {
            _pid = -1;
            close(ready[0]);
            _why = "Xvfb was not found (it comes with the xvfb package)";
            return;
        }
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (number.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{ready[0], POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            char c[16];
            const ssize_t n = read(ready[0], c, sizeof c);
            if (n <= 0)
                break; // the server ended without a display
            number.append(c, static_cast<size_t>(n));
        }
        close(ready[0]);
        if (number.find('\n') == std::string::npos || std::atoi(number.c_str()) < 0) {
            _why = "Xvfb did not start";
            stop();
            return;
        }
        _display = ":" + std::to_string(std::atoi(number.c_str()));
    }

    ~VirtualDisplay() { stop(); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool ok() const { return !_display.empty(); }
    // ":N", or empty when there is none.
    const std::string& display() const { return _display; }
    const std::string& why() const { return _why; }

    // The environment of a windowed program on this display: the process's own, with the video
    // driver and the GL platform those of X11.
    std::vector<std::string> environment() const
    {
        std::vector<std::string> env;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            if (text.rfind("DISPLAY=", 0) != 0 && text.rfind("SDL_VIDEODRIVER=", 0) != 0 &&
                text.rfind("EGL_PLATFORM=", 0) != 0 && text.rfind("WAYLAND_DISPLAY=", 0) != 0)
                env.push_back(text);
        }
        env.push_back("DISPLAY=" + _display);
        env.push_back("SDL_VIDEODRIVER=x11");
        env.push_back("EGL_PLATFORM=x11");
        return env;
    }

private:
    void stop()
    {
        if (_pid <= 0)
            return;
        kill(_pid, SIGTERM);
        int status = 0;
        waitpid(_pid, &status, 0);
        _pid = -1;
        _display.clear();
    }

    pid_t _pid = -1;
    std::string _display;
    std::string _why;
};

} // namespace bench
