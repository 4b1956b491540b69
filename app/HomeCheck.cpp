/*
 * Finds why a settings directory is not the current user's alone, checking the resolved directory
 * and then each folder up to the root. The directory itself must belong to the user and be
 * writable by neither group nor others. Each folder above must belong to the user or root, and if
 * it is group- or other-writable it must carry the sticky bit. A path that cannot be resolved or
 * examined reports no problem.
 */
#include "app/HomeCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace HomeCheck {

namespace {

std::string octal(mode_t mode)
{
    char text[8];
    // Only the permission and special bits are kept, as four octal digits: a directory of mode
    // 040755 shows as 0755.
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

constexpr const char* kAdvice = "; give the game a folder of your own in your home, such as --home "
                                "~/.local/share/lineheroes-NAME, or the default one without --home";

} // namespace

std::string problem(const std::string& directory)
{
    char resolved[PATH_MAX];
    // realpath resolves symbolic links and relative parts first, so the checks see the folders
    // actually used.
    if (!::realpath(directory.c_str(), resolved))
        return std::string(); // nothing there: nothing of anyone's to keep apart
    const std::string home = resolved;
    const uid_t me = ::getuid();
    struct stat st{};
    if (::stat(home.c_str(), &st) != 0)
        return std::string();
    if (st.st_uid != me)
        return "the settings directory '" + home + "' belongs to another user (uid " + std::to_string(st.st_uid)
               + "), who could read your progress and take your player key there" + kAdvice;
    if ((st.st_mode & 022) != 0)
        return "the settings directory '" + home + "' can be written by others (mode " + octal(st.st_mode)
               + "), who could take or replace your player key and progress there; make it yours alone with "
                 "chmod 700 '"
               + home + "'" + kAdvice;
    // Every folder above it: another user who may change one could move the settings away.
    std::string above = home;
    while (above.size() > 1) {
        const size_t slash = above.rfind('/');
        // Drops the last component on each turn: /a/b/c gives /a/b, then /a, then /, where the
        // loop ends.
        above = slash == 0 ? std::string("/") : above.substr(0, slash);
        if (::stat(above.c_str(), &st) != 0)
            return std::string();
        if (st.st_uid != me && st.st_uid != 0)
            return "the settings directory '" + home + "' is inside '" + above + "', which belongs to another user (uid "
                   + std::to_string(st.st_uid) + "), who could move your settings and player key away" + kAdvice;
        // A shared folder with the sticky bit (/tmp) lets nobody move what is not theirs.
        if ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0)
            return "the settings directory '" + home + "' is inside '" + above + "', which others can write (mode "
                   + octal(st.st_mode) + "), so they could move your settings and player key away" + kAdvice;
    }
    return std::string();
}

} // namespace HomeCheck
