#include "engine/platform/Alert.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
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

// What the boxes share. Made once and never destroyed: a box's thread may still be finishing
// while the process's statics are torn down at exit.
struct BoxState
{
    std::mutex mutex;
    std::condition_variable finished;
    // The process groups of the boxes shown now (each led by the box's own process, whose id it has).
    std::vector<pid_t> groups;
    std::vector<std::string> program;
    // x, y, width, height of the game's window.
    std::array<int, 4> place{0, 0, 0, 0};
    // runBox calls not yet returned.
    int calls = 0;
    // Set once the window that showed the boxes has gone: no box is started until another comes.
    bool closed = false;
    // Read end of the pipe a quit signal writes to, so a box's wait wakes up; -1 until a box is shown.
    int wakeRead = -1;
};

BoxState& boxes()
{
    static BoxState* state = new BoxState;
    return *state;
}

// Written from a signal handler: plain atomics, lock-free.
std::atomic<bool> s_quitting{false};
std::atomic<int> s_wakeWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal handler may touch them");

// Under the boxes' lock.
void makeWakePipe(BoxState& state)
{
    if (state.wakeRead >= 0)
        return;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        log("alert: a quit cannot end a box: %s", std::strerror(errno));
        return;
    }
    state.wakeRead = ends[0];
    s_wakeWrite.store(ends[1]);
}

// Until the box `pid` ends, or a quit signal comes (then it is ended first, with its group).
void waitForBox(pid_t pid, int wakeRead)
{
    // (Through syscall: this C library's header declares pidfd_open without C linkage.)
    const int box = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (box >= 0) {
        for (;;) {
            if (s_quitting.load()) {
                kill(-pid, SIGKILL);
                break;
            }
            pollfd waits[2] = {{box, POLLIN, 0}, {wakeRead, POLLIN, 0}};
            const int ready = poll(waits, wakeRead >= 0 ? 2 : 1, -1);
            if (ready < 0 && errno != EINTR)
                break;
            if (ready > 0 && waits[0].revents)
                break;
        }
        close(box);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

void showBox(std::vector<std::string>& args, const AlertRecord& alert, int wakeRead);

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
    if (p) {
        BoxState& state = boxes();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.closed = false;
    }
    presenter() = std::move(p);
}

void Alerts::setBoxProgram(std::vector<std::string> command)
{
    BoxState& state = boxes();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.program = std::move(command);
    state.closed = false;
}

void Alerts::setBoxPlace(int x, int y, int width, int height)
{
    BoxState& state = boxes();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.place = {x, y, std::max(0, width), std::max(0, height)};
}

void Alerts::runBox(const AlertRecord& alert)
{
    BoxState& state = boxes();
    std::vector<std::string> args;
    int wakeRead = -1;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.program.empty() || state.closed || s_quitting.load())
            return;
        makeWakePipe(state);
        wakeRead = state.wakeRead;
        args = state.program;
        args.push_back(std::to_string(getpid()));
        for (int place : state.place)
            args.push_back(std::to_string(place));
        ++state.calls;
    }
    showBox(args, alert, wakeRead);
    std::lock_guard<std::mutex> lock(state.mutex);
    --state.calls;
    state.finished.notify_all();
}

namespace {

// Starts the box and waits for it (see runBox).
void showBox(std::vector<std::string>& args, const AlertRecord& alert, int wakeRead)
{
    BoxState& state = boxes();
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
        std::lock_guard<std::mutex> lock(state.mutex);
        state.groups.push_back(pid);
        // Its window went while it was being started.
        if (state.closed)
            kill(-pid, SIGKILL);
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
    waitForBox(pid, wakeRead);
    std::lock_guard<std::mutex> lock(state.mutex);
    state.groups.erase(std::remove(state.groups.begin(), state.groups.end(), pid), state.groups.end());
}

} // namespace

void Alerts::closeAll()
{
    BoxState& state = boxes();
    std::unique_lock<std::mutex> lock(state.mutex);
    state.closed = true;
    for (pid_t group : state.groups)
        kill(-group, SIGKILL);
    // Their threads are done with the boxes before the window (and soon the game) goes on: a
    // killed box is reaped at once, so this is a short wait.
    if (!state.finished.wait_for(lock, std::chrono::seconds(10), [&state] { return state.calls == 0; }))
        log("alert: a message box did not end with its window");
}

void Alerts::quitFromSignal()
{
    const int savedErrno = errno;
    s_quitting.store(true);
    const int wake = s_wakeWrite.load();
    if (wake >= 0) {
        const char byte = 1;
        // Left unread, so every wait sees it.
        [[maybe_unused]] const ssize_t written = write(wake, &byte, 1);
    }
    errno = savedErrno;
}

size_t Alerts::openBoxes()
{
    BoxState& state = boxes();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.groups.size();
}

std::vector<pid_t> Alerts::boxProcesses()
{
    BoxState& state = boxes();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.groups;
}

} // namespace engine
