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

// The temporary file a save of path writes before renaming or linking it into place: beside it,
// hidden, and named with a mark no person would give a file of their own (".NAME.~partial-save~"
// and six letters or digits), so that a sweep never takes a copy the user kept ("NAME.backup").
// The descriptor (closed on exec, mode 0600) with the name in *temp, or -1 with errno set.
int makeTemporaryFor(const std::string& path, std::string* temp);

// Removes what saves of path left when they were cut short: regular files of this user under
// makeTemporaryFor's names, not written to for a minute (a save takes milliseconds; a fresher one
// may be another process's, under way). Nothing else is touched; each removal is logged.
void removeStaleTemporaries(const std::string& path);

} // namespace engine
