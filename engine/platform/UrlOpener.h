#pragma once

#include <functional>
#include <string>
#include <vector>

namespace engine {

// Opens web links in the user's browser through xdg-open. Only http and https are opened,
// and the link is passed as one argument to the program (never through a shell), so a
// link cannot change what runs.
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

    // posix_spawnp of argv[0] with the given arguments; the child is reaped in the background.
    static bool spawn(const std::vector<std::string>& argv);
    // What the opener and the browser it starts get of `environment`: only what they need to
    // find the desktop, the user and the language; nothing of the game's own settings.
    static std::vector<std::string> cleanedEnvironment(char** environment);
    // Whether an executable of this name is on PATH.
    static bool isOnPath(const std::string& program);
};

} // namespace engine
