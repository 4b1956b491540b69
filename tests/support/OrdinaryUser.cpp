/*
 * Runs code as an ordinary user inside a forked child, so the calling process keeps its own
 * identity. The child's exit status carries back the low byte of the body's result. Status 255 is
 * kept for a failed setup, so a body whose low byte is 255 also reads as -1.
 */
#include "tests/support/OrdinaryUser.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace engine_test {

namespace {

constexpr uid_t kNobody = 65534;

} // namespace

uid_t ordinaryUid()
{
    return ::getuid() == 0 ? kNobody : ::getuid();
}

int runAsOrdinaryUserIn(const std::string& directory, const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (::chdir(directory.c_str()) != 0)
            ::_exit(255);
        // Supplementary groups and the group id are dropped before the user id, because once
        // setuid gives up root the other two calls would be refused.
        if (::getuid() == 0
            && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(255);
        ::_exit(body() & 0xff);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

} // namespace engine_test
