#include "services/net/PlayerSecret.h"

#include <cerrno>
#include <cstring>

#include "broker/wire/BrokerWire.h"
#include "broker/wire/SignInProof.h"
#include "engine/base/AtomicFile.h"
#include "engine/base/Log.h"
#include "services/net/PrivateFile.h"

namespace {

// Room for a key and whatever blank an editor or a paste puts around it; a file larger than
// this holds more than a key.
constexpr size_t kMaxKeyFileBytes = 4096;

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The secret the text holds; empty when it holds none. Blanks around it (a newline an editor
// adds, a space a paste brings) and capital digits (what some tools print) are the same key.
std::vector<uint8_t> parseSecret(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    if (end - begin != 2 * brokerwire::kSecretBytes)
        return {};
    std::vector<uint8_t> secret;
    for (size_t i = 0; i < brokerwire::kSecretBytes; ++i) {
        const int high = hexValue(text[begin + 2 * i]);
        const int low = hexValue(text[begin + 2 * i + 1]);
        if (high < 0 || low < 0)
            return {};
        secret.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return secret;
}

// The secret in the file and what was found there.
std::vector<uint8_t> readSecret(const std::string& path, PrivateFile::OwnFile* found)
{
    std::string text;
    // One byte past the bound tells a file that is too large from one that just fits.
    *found = PrivateFile::readOwn(path, kMaxKeyFileBytes + 1, &text);
    if (*found == PrivateFile::OwnFile::Missing || *found == PrivateFile::OwnFile::Unusable
        || *found == PrivateFile::OwnFile::LinkRefused)
        return {};
    std::vector<uint8_t> secret = text.size() > kMaxKeyFileBytes ? std::vector<uint8_t>() : parseSecret(text);
    // Behind a link, a file that holds no key is the user's doing too: left as it is.
    if (secret.empty())
        *found = *found == PrivateFile::OwnFile::Linked ? PrivateFile::OwnFile::LinkRefused
                                                         : PrivateFile::OwnFile::Unusable;
    return secret;
}

bool store(const std::string& path, const std::vector<uint8_t>& secret, int* failure)
{
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : secret) {
        text.push_back(kHex[b >> 4]);
        text.push_back(kHex[b & 15]);
    }
    text.push_back('\n');
    // Never over another file: a key that may be registered somewhere is not thrown away.
    return PrivateFile::store(path, text, false, failure);
}

} // namespace

std::vector<uint8_t> PlayerSecret::loadOrCreate(const std::string& directory, Problem* problem)
{
    using PrivateFile::OwnFile;
    Problem ignored = Problem::None;
    if (!problem)
        problem = &ignored;
    *problem = Problem::None;
    const std::string path = PrivateFile::pathIn(directory, kFileName);
    // What a save cut short by a crash left (the key written, not yet linked into place).
    if (!directory.empty())
        engine::removeStaleTemporaries(path);
    OwnFile found = OwnFile::Missing;
    std::vector<uint8_t> secret = readSecret(path, &found);
    if (found == OwnFile::Tightened)
        engine::log("the player key %s was readable by others; it is kept, and now readable by you alone (whoever "
                    "read it could sign in as you)",
                    path.c_str());
    else if (found == OwnFile::Exposed)
        engine::log("the player key %s is readable by others and cannot be made private: run chmod 600 on it",
                    path.c_str());
    if (!secret.empty())
        return secret;
    if (found == OwnFile::LinkRefused) {
        // The user put the link there: it is neither moved nor replaced, and no other key is made.
        engine::log("the player key %s is a link to something that is not a key in a file of yours readable by "
                    "you alone; online play is off until it leads to your key (chmod 600 on it) or is removed",
                    path.c_str());
        *problem = Problem::Unusable;
        return {};
    }
    if (found == OwnFile::Unusable) {
        const std::string aside = PrivateFile::moveAside(path);
        if (aside.empty()) {
            engine::log("the player key %s cannot be read or moved aside; online play needs it to be a file of "
                        "yours holding the key, or gone",
                        path.c_str());
            *problem = Problem::Unusable;
            return {};
        }
        engine::log("the player key %s cannot be read; it was moved to %s and a new key is made. If it is your "
                    "key, put it back under its old name, readable by you alone (chmod 600), to sign in as "
                    "before with your scores",
                    path.c_str(), aside.c_str());
    }
    secret = brokerwire::freshSecret();
    if (secret.empty()) {
        *problem = Problem::NotSaved;
        return {};
    }
    int failure = 0;
    if (store(path, secret, &failure))
        return secret;
    // Another start stored one first: that one is the player's key.
    std::vector<uint8_t> theirs = readSecret(path, &found);
    if (!theirs.empty())
        return theirs;
    const bool full = failure == ENOSPC || failure == EDQUOT;
    engine::log("the player key cannot be stored in %s (%s); online play is off until it can be (%s) and the game "
                "starts again",
                directory.c_str(), std::strerror(failure), full ? "free some space there" : "make it writable");
    *problem = full ? Problem::NotSaved : Problem::FolderNotWritable;
    return {};
}
