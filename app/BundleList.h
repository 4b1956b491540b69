#pragma once

#include <map>
#include <string>

// The list of the bundle's files that the build writes beside the bundle folder once the bundle
// is whole (`bundle-files` beside `resources/`). A line per file: the SHA-256 of its bytes in
// lower-case hexadecimal, two spaces and its path under the bundle, as sha256sum writes it, so
// the play script checks the whole bundle with `sha256sum --check` whatever the files' times say,
// the build makes again what differs, and the game compares the files it cannot run without.
namespace BundleList {

// Where the build puts the list of the bundle in `bundleDir` (with or without a trailing slash).
std::string pathFor(const std::string& bundleDir);

// The list's line for a file of the bundle named `name` holding `bytes` (without its end).
std::string line(const std::string& name, const std::string& bytes);

// The SHA-256 of `bytes`, in lower-case hexadecimal.
std::string digest(const std::string& bytes);

// Reads the list at `path` into name → digest. False with `*error` saying why when it cannot be
// read, is empty, or holds a line that is not one of a list's.
bool read(const std::string& path, std::map<std::string, std::string>* entries, std::string* error);

} // namespace BundleList
