#pragma once

// A disk that fills up when the test says so: while it is full, every write SQLite makes (to a
// data file, its write-ahead log or a temporary file) fails as a full disk fails, and once it
// is not, writes go through again. It is the default for the files SQLite opens while it
// lives; the one before it is the default again after it. One at a time.
class FullDisk
{
public:
    FullDisk();
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    void setFull(bool full);
    // Writes refused since it was made.
    int refusedWrites() const;
};
