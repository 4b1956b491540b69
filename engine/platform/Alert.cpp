#include "engine/platform/Alert.h"

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

#include "engine/base/Log.h"

namespace engine {

namespace {

std::vector<AlertRecord>& records()
{
    static std::vector<AlertRecord> list;
    return list;
}

Alerts::Presenter& presenter()
{
    static Alerts::Presenter p;
    return p;
}

std::mutex& boxMutex()
{
    static std::mutex m;
    return m;
}

// The process groups of the boxes shown now (each led by the box's own process, whose id it has).
std::vector<pid_t>& boxGroups()
{
    static std::vector<pid_t> list;
    return list;
}

std::vector<std::string>& boxProgram()
{
    static std::vector<std::string> command;
    return command;
}

// x, y, width, height of the game's window.
std::array<int, 4>& boxPlace()
{
    static std::array<int, 4> place{0, 0, 0, 0};
    return place;
}

} // namespace

void Alerts::show(const std::string& title, const std::string& message, const std::string& button)
{
    AlertRecord record{title, message, button};
    records().push_back(record);
    log("alert: %s: %s [%s]", title.c_str(), message.c_str(), button.c_str());
    // A message box waits for its button: on a thread of its own, so frames, music and quit
    // go on meanwhile.
    if (presenter())
        std::thread([show = presenter(), record] { show(record); }).detach();
}

const std::vector<AlertRecord>& Alerts::shown()
{
    return records();
}

void Alerts::clearRecord()
{
    records().clear();
}

void Alerts::setPresenter(Presenter p)
{
    presenter() = std::move(p);
}

void Alerts::setBoxProgram(std::vector<std::string> command)
{
    std::lock_guard<std::mutex> lock(boxMutex());
    boxProgram() = std::move(command);
}

void Alerts::setBoxPlace(int x, int y, int width, int height)
{
    std::lock_guard<std::mutex> lock(boxMutex());
    boxPlace() = {x, y, std::max(0, width), std::max(0, height)};
}

void Alerts::runBox(const AlertRecord& alert)
{
    std::vector<std::string> args;
    {
        std::lock_guard<std::mutex> lock(boxMutex());
        args = boxProgram();
        if (args.empty())
            return;
        const int* place = boxPlace().data();
        args.push_back(std::to_string(getpid()));
        for (int i = 0; i < 4; ++i)
            args.push_back(std::to_string(place[i]));
    }
    // The words go through a socket, as data: never through a shell, never as arguments. A
    // socket rather than a pipe, so a box gone early is an error here, not a SIGPIPE.
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        log("alert: no message box: %s", std::strerror(errno));
        return;
    }
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&files);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&files, ends[1], STDIN_FILENO);
    // Nothing else of the game's (its sockets, its settings lock) goes with the box.
    posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);
    // A group of its own, led by the box, with the signals as a new program has them.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGCHLD, SIGHUP})
        sigaddset(&defaults, sig);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &files, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    close(ends[1]);
    if (spawned != 0) {
        log("alert: no message box (%s): %s", argv[0], std::strerror(spawned));
        close(ends[0]);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(boxMutex());
        boxGroups().push_back(pid);
    }
    std::string words;
    for (const std::string* part : {&alert.title, &alert.message, &alert.button}) {
        // A NUL ends each part: one inside a part ends it there.
        words.append(part->c_str());
        words.push_back('\0');
    }
    for (size_t sent = 0; sent < words.size();) {
        const ssize_t n = send(ends[0], words.data() + sent, words.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    close(ends[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> lock(boxMutex());
    auto& groups = boxGroups();
    groups.erase(std::remove(groups.begin(), groups.end(), pid), groups.end());
}

void Alerts::closeAll()
{
    std::lock_guard<std::mutex> lock(boxMutex());
    for (pid_t group : boxGroups())
        kill(-group, SIGKILL);
}

size_t Alerts::openBoxes()
{
    std::lock_guard<std::mutex> lock(boxMutex());
    return boxGroups().size();
}

std::vector<pid_t> Alerts::boxProcesses()
{
    std::lock_guard<std::mutex> lock(boxMutex());
    return boxGroups();
}

} // namespace engine
