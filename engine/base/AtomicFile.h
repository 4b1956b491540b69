#pragma once

#include <cstddef>
#include <string>

namespace engine {

// Replaces the file at path with the given bytes so that a crash at any moment leaves either the
// old file or the complete new one: the bytes go to a temporary file beside it, are synced and
// renamed over the target. Returns false (and logs why) when anything fails; the target is then
// untouched.
bool writeFileAtomically(const std::string& path, const void* data, size_t size);

} // namespace engine
