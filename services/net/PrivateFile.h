#pragma once

#include <cstddef>
#include <string>

// The small files the player's identity is kept in, in the writable directory: read without
// following a link, and written whole, readable by the user alone (0600).
namespace PrivateFile {

// `name` in `directory`, which may end with a slash or not.
std::string pathIn(const std::string& directory, const char* name);

// At most `maxBytes` of the file at `path`; empty when it cannot be read or, with `ownerOnly`,
// when it is not a regular file of this user that nobody else may read.
std::string read(const std::string& path, size_t maxBytes, bool ownerOnly);

// What readOwn found.
enum class OwnFile
{
    Missing,   // nothing at the path
    Private,   // read; nobody else may read it
    Tightened, // read; others could read it, and now they cannot
    Exposed,   // read; others can read it and it could not be changed
    Linked,    // read through a symbolic link to a regular file of this user nobody else may read
    LinkRefused, // a symbolic link to anything else (nothing, another's file, one others may read)
    Unusable,  // something is there that is not a regular file of this user that can be read
};

// At most `maxBytes` of a regular file of this user at `path`. A file others may read is made
// private first, never replaced: what it holds may be all the user has. A symbolic link is
// followed only to a regular file of this user that is private already: what is behind a link
// is left as it is.
OwnFile readOwn(const std::string& path, size_t maxBytes, std::string* text);

// Renames what is at `path` to a free name beside it ("<path>.unusable-<n>") so that nothing is
// lost and the name is free for a new file; the new path, or empty when it cannot.
std::string moveAside(const std::string& path);

// Writes `text` to a private temporary file and links it into place, so a reader never sees
// half of it and, when two start at once, both keep the one that got there first; with
// `replace`, renames it over what is there instead. True once the file is in place. Its folder
// is synced then too, so that a power cut after it returns cannot bring back the file before it;
// a folder that cannot be synced is logged, but the file is written all the same. False when it
// is not in place, with the reason (an errno value) in *failure.
bool store(const std::string& path, const std::string& text, bool replace, int* failure = nullptr);

// What a store cut short leaves is swept by engine::removeStaleTemporaries (one rule for every
// save of the game).

// Test aid: the call that syncs a file or a directory (fsync unless set; null restores it).
void setSyncCallForTesting(int (*sync)(int fd));

} // namespace PrivateFile
