#pragma once

#include <memory>
#include <string>

// Holds the settings directory for one game at a time: two games saving into the same files
// would overwrite each other's progress. The lock is the kernel's, on the directory itself, so it
// needs no file (a read-only home can be locked too) and goes when the process does, however it
// ends. It is not passed on to programs the game starts.
class HomeLock
{
public:
    ~HomeLock();
    HomeLock(const HomeLock&) = delete;
    HomeLock& operator=(const HomeLock&) = delete;

    // The lock on directory, or null with the reason in *error when another game holds it. A
    // directory that cannot be opened or locked at all is logged and not guarded.
    static std::unique_ptr<HomeLock> acquire(const std::string& directory, std::string* error);

private:
    explicit HomeLock(int fd) : _fd(fd) {}
    int _fd;
};
