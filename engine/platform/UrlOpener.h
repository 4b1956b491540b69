#pragma once

#include <functional>
#include <string>
#include <vector>

namespace engine {

// Opens web links in the user's browser through xdg-open. Only http and https are opened,
// and the link is passed as one argument to the program (never through a shell), so a
// link cannot change what runs. The program's own output goes nowhere (never among the game's
// log lines); a program that ends in failure (no browser found) is kept for takeFailure().
class UrlOpener
{
public:
    // Starts a program from its argument vector; returns whether it started.
    using Launcher = std::function<bool(const std::vector<std::string>& argv)>;

    static bool isOpenable(const std::string& url);
    static bool open(const std::string& url);

    // Whether links of this scheme can be opened here (no other apps' schemes exist).
    static bool canOpenScheme(const std::string& scheme);

    // Replaces the launcher (tests record the calls); an empty function restores xdg-open.
    static void setLauncher(Launcher launcher);

    // posix_spawnp of argv[0] with the given arguments, its input and output on /dev/null; the
    // child is reaped in the background.
    static bool spawn(const std::vector<std::string>& argv);

    // A started program that ended in failure: its last argument (the link) and how it ended.
    struct Failure
    {
        std::string argument;
        int exitStatus = 0; // the exit code, or 128 + the signal that ended it
    };
    // The oldest failure not yet taken (any thread may have reaped it); false when none. At most
    // kKeptFailures are kept, the newest.
    static bool takeFailure(Failure* out);
    // Forgets failures not taken (those of links opened before).
    static void forgetFailures();
    static constexpr size_t kKeptFailures = 8;
    // What the opener and the browser it starts get of `environment`: only what they need to
    // find the desktop, the user and the language; nothing of the game's own settings.
    static std::vector<std::string> cleanedEnvironment(char** environment);
    // Whether an executable of this name is on PATH.
    static bool isOnPath(const std::string& program);
};

} // namespace engine
