#include "services/net/OwnBrokerData.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/base/Log.h"

namespace OwnBrokerData {

namespace {

// mkdir -p, each directory made owner-only.
void makeOwnerOnlyDirectoriesTo(const std::string& directory)
{
    for (size_t slash = directory.find('/', 1); slash != std::string::npos; slash = directory.find('/', slash + 1))
        ::mkdir(directory.substr(0, slash).c_str(), 0700);
    ::mkdir(directory.c_str(), 0700);
}

bool anythingAt(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

bool moveWithoutReplacing(const std::string& from, const std::string& to)
{
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

} // namespace

bool prepare(const std::string& path, const std::string& former)
{
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0)
        makeOwnerOnlyDirectoriesTo(path.substr(0, slash));
    if (former.empty() || former == path || anythingAt(path))
        return false;
    struct stat st;
    if (::lstat(former.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // The log goes first: a start cut off between the two moves finds the file still in its old
    // place, its log already beside the new one, and moves the file after it. Neither move
    // replaces anything: a broker another game started in the meantime may have made its file
    // and its log there, holding scores it has committed.
    const std::string formerLog = former + "-wal", log = path + "-wal";
    bool logMoved = moveWithoutReplacing(formerLog, log);
    if (!logMoved && errno == EEXIST) {
        engine::log("match broker: %s is there already; %s and its log are left where they are", log.c_str(),
                    former.c_str());
        return false;
    }
    if (!logMoved && errno != ENOENT) {
        engine::log("match broker: cannot move %s to %s: %s", formerLog.c_str(), log.c_str(), std::strerror(errno));
        return false;
    }
    if (!moveWithoutReplacing(former, path)) {
        // ENOENT: another game moved it at the same moment, after the log this one moved.
        if (errno == ENOENT)
            return false;
        engine::log("match broker: cannot move %s to %s: %s", former.c_str(), path.c_str(), std::strerror(errno));
        if (logMoved)
            moveWithoutReplacing(log, formerLog);
        return false;
    }
    // The shared-memory index is made anew from the log by the next broker.
    ::unlink((former + "-shm").c_str());
    engine::log("match broker: its players and scores moved from %s to %s", former.c_str(), path.c_str());
    return true;
}

} // namespace OwnBrokerData
