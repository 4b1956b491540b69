#include "services/net/PlayerSecret.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "broker/wire/BrokerWire.h"
#include "broker/wire/SignInProof.h"
#include "engine/base/Log.h"

namespace {

std::string joinPath(const std::string& directory, const char* name)
{
    if (directory.empty() || directory.back() == '/')
        return directory + name;
    return directory + "/" + name;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The secret in the file, when the file is the user's own, private, and holds one.
std::vector<uint8_t> readSecret(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    struct stat info{};
    char text[2 * brokerwire::kSecretBytes + 2];
    ssize_t n = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) == 0 && info.st_uid == ::getuid())
        n = ::read(fd, text, sizeof(text));
    ::close(fd);
    if (n < static_cast<ssize_t>(2 * brokerwire::kSecretBytes))
        return {};
    std::vector<uint8_t> secret;
    for (size_t i = 0; i < brokerwire::kSecretBytes; ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return {};
        secret.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return secret;
}

// Writes a private temporary file and links it into place, so a reader never sees half a
// secret and, when two start at once, both keep the one that got there first.
bool store(const std::string& path, const std::vector<uint8_t>& secret, bool replace)
{
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : secret) {
        text.push_back(kHex[b >> 4]);
        text.push_back(kHex[b & 15]);
    }
    text.push_back('\n');
    std::string temp = path + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0600) == 0;
    ok = ok && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = replace ? ::rename(temp.c_str(), path.c_str()) == 0 : ::link(temp.c_str(), path.c_str()) == 0;
    ::unlink(temp.c_str());
    return ok;
}

} // namespace

std::vector<uint8_t> PlayerSecret::loadOrCreate(const std::string& directory)
{
    const std::string path = joinPath(directory, kFileName);
    std::vector<uint8_t> secret = readSecret(path);
    if (!secret.empty())
        return secret;
    const bool damaged = ::access(path.c_str(), F_OK) == 0;
    if (damaged)
        engine::log("the stored player key is damaged or not private; a new one is made");
    secret = brokerwire::freshSecret();
    if (secret.empty())
        return {};
    if (store(path, secret, damaged))
        return secret;
    std::vector<uint8_t> theirs = readSecret(path);
    if (!theirs.empty())
        return theirs;
    engine::log("the player key cannot be stored in the writable directory");
    return {};
}
