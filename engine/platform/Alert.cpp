#include "engine/platform/Alert.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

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

// The process groups of the boxes shown now (each led by the box's own process).
std::vector<pid_t>& boxGroups()
{
    static std::vector<pid_t> list;
    return list;
}

// In a box's process: ends its whole group, the toolkit's helpers with it.
void endBoxGroup(int)
{
    kill(0, SIGKILL);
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

void Alerts::runBoxProcess(const std::function<void()>& showBox)
{
    const pid_t game = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        log("alert: no process for the message box: %s", std::strerror(errno));
        return;
    }
    if (pid == 0) {
        // A group of its own, ended as one; and ended too when the game goes without a word
        // (the thread that waits for it dies with the game).
        setpgid(0, 0);
        std::signal(SIGTERM, endBoxGroup);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != game)
            endBoxGroup(0);
        showBox();
        _exit(0);
    }
    setpgid(pid, pid); // also here: closeAll may come before the child has run at all
    {
        std::lock_guard<std::mutex> lock(boxMutex());
        boxGroups().push_back(pid);
    }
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

} // namespace engine
