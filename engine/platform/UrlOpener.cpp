/*
 * Opens http and https links with xdg-open, or with a launcher given to setLauncher, after
 * checking the link's scheme, host and bytes. spawn starts the program with its standard streams
 * on /dev/null and an environment cut down to a fixed list of variables. A detached thread then
 * reaps the program and queues any unsuccessful exit in a mutex-guarded deque shared with the main
 * thread. The main thread drains that deque with takeFailure or empties it with forgetFailures,
 * and the queue keeps at most kKeptFailures entries, dropping the oldest.
 */
#include "engine/platform/UrlOpener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <mutex>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/base/Log.h"

// The process environment, which spawn filters before handing it to the child.
extern char** environ;

namespace engine {

namespace {

const char* const kOpener = "xdg-open";

// An empty launcher means open and canOpenScheme fall back to spawning xdg-open.
UrlOpener::Launcher& customLauncher()
{
    static UrlOpener::Launcher launcher;
    return launcher;
}

// Failures reaped by the background threads, for the main thread to take.
std::mutex& failuresMutex()
{
    static std::mutex m;
    return m;
}

std::deque<UrlOpener::Failure>& failures()
{
    static std::deque<UrlOpener::Failure> kept;
    return kept;
}

// Closes the file actions however the spawn goes.
struct FileActions
{
    FileActions() { ok = posix_spawn_file_actions_init(&actions) == 0; }
    ~FileActions()
    {
        if (ok)
            posix_spawn_file_actions_destroy(&actions);
    }
    posix_spawn_file_actions_t actions;
    bool ok = false;
};

// Variables a desktop opener and a browser read; LC_* and XDG_* go by prefix.
const char* const kPassedVariables[] = {
    "PATH", "HOME", "USER", "LOGNAME", "SHELL", "LANG", "LANGUAGE", "TZ", "DISPLAY", "WAYLAND_DISPLAY",
    "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "BROWSER", "DESKTOP_SESSION", "KDE_FULL_SESSION",
    "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID",
};
const char* const kPassedPrefixes[] = {"LC_", "XDG_"};

// A name passes by exact match or by prefix: "LC_ALL" and "XDG_RUNTIME_DIR" pass, "LD_PRELOAD"
// does not.
bool isPassed(const std::string& name)
{
    for (const char* variable : kPassedVariables) {
        if (name == variable)
            return true;
    }
    for (const char* prefix : kPassedPrefixes) {
        if (name.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

std::string lowerScheme(const std::string& url, size_t end)
{
    std::string scheme;
    for (size_t i = 0; i < end; ++i)
        scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(url[i]))));
    return scheme;
}

} // namespace

bool UrlOpener::isOpenable(const std::string& url)
{
    // The scheme is everything before the first "://".
    size_t colon = url.find("://");
    if (colon == std::string::npos)
        return false;
    std::string scheme = lowerScheme(url, colon);
    if (scheme != "http" && scheme != "https")
        return false;
    size_t hostStart = colon + 3;
    if (hostStart >= url.size() || url[hostStart] == '/')
        return false;
    // Spaces and control bytes have no place in a link and could split it for the opener.
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

bool UrlOpener::open(const std::string& url)
{
    if (!isOpenable(url)) {
        log("not opening a link that is not http or https");
        return false;
    }
    std::vector<std::string> argv = {kOpener, url};
    if (customLauncher())
        return customLauncher()(argv);
    return spawn(argv);
}

// The scheme must be letters only; an empty scheme becomes "://x", whose empty scheme is neither
// http nor https, so it fails.
bool UrlOpener::canOpenScheme(const std::string& scheme)
{
    for (unsigned char c : scheme) {
        if (!std::isalpha(c))
            return false;
    }
    if (!isOpenable(scheme + "://x"))
        return false;
    // A custom launcher is taken to handle any link; otherwise xdg-open must be executable
    // somewhere on PATH.
    return customLauncher() ? true : isOnPath(kOpener);
}

void UrlOpener::setLauncher(Launcher launcher)
{
    customLauncher() = std::move(launcher);
}

bool UrlOpener::spawn(const std::vector<std::string>& argv)
{
    if (argv.empty())
        return false;
    // The pointers point into argv's strings, which stay alive until posix_spawnp returns.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const std::vector<std::string> environment = cleanedEnvironment(environ);
    std::vector<char*> env;
    for (const std::string& e : environment)
        env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);

    // What the opener (and a browser it runs in the foreground) prints is theirs, not the
    // game's: it must not land among the game's log lines on the terminal.
    FileActions files;
    // Standard input and output are opened on /dev/null, and descriptor 2 is then made a copy of
    // descriptor 1.
    if (!files.ok || posix_spawn_file_actions_addopen(&files.actions, 0, "/dev/null", O_RDONLY, 0) != 0 ||
        posix_spawn_file_actions_addopen(&files.actions, 1, "/dev/null", O_WRONLY, 0) != 0 ||
        posix_spawn_file_actions_adddup2(&files.actions, 1, 2) != 0) {
        log("could not start %s: its output cannot be set aside", argv[0].c_str());
        return false;
    }
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &files.actions, nullptr, args.data(), env.data());
    if (rc != 0) {
        log("could not start %s: %s", argv[0].c_str(), std::strerror(rc));
        return false;
    }
    // The opener may outlive the call (a browser in the foreground); reap it without waiting.
    std::thread([pid, argument = argv.back()] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return;
        // The code is the exit status, or 128 plus the signal number when the child was killed, so
        // SIGTERM (15) gives 143.
        Failure failure{argument, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
        std::lock_guard<std::mutex> lock(failuresMutex());
        failures().push_back(std::move(failure));
        // Drops the oldest failures once the queue is over its bound.
        while (failures().size() > kKeptFailures)
            failures().pop_front();
    }).detach();
    return true;
}

bool UrlOpener::takeFailure(Failure* out)
{
    std::lock_guard<std::mutex> lock(failuresMutex());
    if (failures().empty())
        return false;
    // A null `out` still removes the front failure, discarding it.
    if (out)
        *out = std::move(failures().front());
    failures().pop_front();
    return true;
}

void UrlOpener::forgetFailures()
{
    std::lock_guard<std::mutex> lock(failuresMutex());
    failures().clear();
}

std::vector<std::string> UrlOpener::cleanedEnvironment(char** environment)
{
    std::vector<std::string> out;
    // A null environment yields an empty list, and entries without '=' are skipped.
    for (char** entry = environment; entry && *entry; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        if (equals != std::string::npos && isPassed(text.substr(0, equals)))
            out.push_back(text);
    }
    return out;
}

bool UrlOpener::isOnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    std::string dirs(path);
    size_t start = 0;
    // The `<=` lets a trailing empty segment be checked: "/bin:" tries /bin and then ".", and an
    // empty PATH tries only ".".
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty())
            dir = ".";
        if (access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace engine
