/*
 * Handles the build's list of bundle files. Each line is a lowercase hex SHA-256 digest, two
 * spaces and a file name, as line() writes it. pathFor places the list beside the bundle
 * directory, read() parses it into a map from name to digest, and digest() gives what a file's
 * contents are compared against.
 */
#include "app/BundleList.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace BundleList {

namespace {

// A list of a few hundred files is some kilobytes; a file far larger is not one.
const std::streamoff kMaxListBytes = 1 << 20;
// Two hex characters per hash byte, so 64.
const size_t kDigestLength = 2 * crypto_hash_sha256_BYTES;

bool isDigest(const std::string& text)
{
    if (text.size() != kDigestLength)
        return false;
    for (char c : text) {
        // Only lowercase is accepted, matching what sodium_bin2hex writes in digest(); an
        // uppercase digest fails.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

std::string pathFor(const std::string& bundleDir)
{
    std::string dir = bundleDir;
    // Trailing slashes are dropped, so "res/app/resources/" gives "res/app/bundle-files". A name
    // without a slash gives "bundle-files" in the current directory, and "/" gives
    // "/bundle-files".
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    const size_t slash = dir.rfind('/');
    return (slash == std::string::npos ? std::string() : dir.substr(0, slash + 1)) + "bundle-files";
}

std::string digest(const std::string& bytes)
{
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char hex[kDigestLength + 1];
    sodium_bin2hex(hex, sizeof(hex), hash, sizeof(hash));
    return hex;
}

std::string line(const std::string& name, const std::string& bytes)
{
    return digest(bytes) + "  " + name;
}

bool read(const std::string& path, std::map<std::string, std::string>* entries, std::string* error)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        *error = "cannot be read: " + std::string(std::strerror(errno));
        return false;
    }
    const std::streamoff size = in.tellg();
    // The size is checked before anything is read, so an oversized file is never loaded.
    if (size > kMaxListBytes) {
        *error = "is far larger than a list of the bundle";
        return false;
    }
    in.seekg(0);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    entries->clear();
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            *error = "is cut short (its last line has no end)";
            return false;
        }
        const std::string entry = text.substr(start, end - start);
        start = end + 1;
        // Each line needs a digest, two spaces and a name of at least one character. An empty line
        // fails the length test, and a name listed twice fails emplace.
        if (entry.size() <= kDigestLength + 2 || !isDigest(entry.substr(0, kDigestLength))
            || entry.compare(kDigestLength, 2, "  ") != 0
            || !entries->emplace(entry.substr(kDigestLength + 2), entry.substr(0, kDigestLength)).second) {
            *error = "is damaged (a line is not a file's digest and name)";
            return false;
        }
    }
    // A file with no lines, or an empty one, is refused rather than read as a list that matches
    // nothing.
    if (entries->empty()) {
        *error = "is empty";
        return false;
    }
    return true;
}

} // namespace BundleList
