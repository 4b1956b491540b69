#include "services/net/PlayerSecret.h"

#include <unistd.h>

#include "broker/wire/BrokerWire.h"
#include "broker/wire/SignInProof.h"
#include "engine/base/Log.h"
#include "services/net/PrivateFile.h"

namespace {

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
    const std::string text = PrivateFile::read(path, 2 * brokerwire::kSecretBytes + 2, true);
    if (text.size() < 2 * brokerwire::kSecretBytes)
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

bool store(const std::string& path, const std::vector<uint8_t>& secret, bool replace)
{
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : secret) {
        text.push_back(kHex[b >> 4]);
        text.push_back(kHex[b & 15]);
    }
    text.push_back('\n');
    return PrivateFile::store(path, text, replace);
}

} // namespace

std::vector<uint8_t> PlayerSecret::loadOrCreate(const std::string& directory)
{
    const std::string path = PrivateFile::pathIn(directory, kFileName);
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
