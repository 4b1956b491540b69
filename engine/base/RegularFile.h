#pragma once

#include <cstddef>
#include <string>

namespace engine {

// Whole-file reads that never wait: a pipe, socket or device under the name is refused before
// anything could block on it (an open of a pipe with no writer waits for one for good).
enum class RegularFileRead
{
    Ok,
    Missing,    // nothing under the name, or it cannot be opened
    Denied,     // something is there that this user may not open (its permissions)
    NotRegular, // a directory, pipe, socket or device
    TooLarge,   // more than the caller's limit
    Failed,     // a read error
};

// Opens path read-only when it is a regular file; the descriptor (the caller closes it) or -1.
// *size gets the file's size.
int openRegularFile(const std::string& path, size_t* size, RegularFileRead* why = nullptr);

// Reads the whole regular file at path, at most limit bytes of it, into *out.
RegularFileRead readRegularFile(const std::string& path, size_t limit, std::string* out);

// Test aid: the call that opens a file here (::open unless set; null restores it), so that a test
// run as root can meet a file it may not read.
void setOpenCallForTesting(int (*open)(const char* path, int flags));

// Reads up to size bytes from fd into buffer; the number read, or -1 on an error.
long long readFully(int fd, void* buffer, size_t size);

} // namespace engine
