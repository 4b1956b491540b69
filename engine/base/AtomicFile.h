#pragma once

#include <cstddef>
#include <string>

namespace engine {

// Replaces the file at path with the given bytes so that a crash at any moment leaves either the
// old file or the complete new one: the bytes go to a temporary file beside it, are synced and
// renamed over the target. Returns false (and logs why) when anything fails; the target is then
// untouched.
// The file gets the mode a plain write would give (an existing file's own, else 0666 less the
// umask).
bool writeFileAtomically(const std::string& path, const void* data, size_t size);
// The same, but a failure is not logged: its reason goes to *error, for a caller that reports a
// failure that repeats only once.
bool writeFileAtomically(const std::string& path, const void* data, size_t size, std::string* error);

// Removes the temporary files that writes to path left behind when killed mid-write.
void removeStaleTemporaries(const std::string& path);

} // namespace engine
