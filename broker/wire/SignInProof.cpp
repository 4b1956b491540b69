/*
 * Signs and checks sign-in challenges with Ed25519 from libsodium, and makes player ids from
 * public keys. The game side keeps a seed of kSecretBytes from freshSecret, turns it into a public
 * key with publicKeyFor and signs the broker's nonce together with its id in signChallenge. The
 * broker makes that nonce with freshNonce and checks the answer with checkChallenge, both building
 * the same signed text through signedText. Every public function calls signInCryptoReady first, so
 * the library is started before any use; when it cannot start, each returns an empty result or
 * false.
 */
#include "broker/wire/SignInProof.h"

#include <sodium.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "broker/wire/BrokerWire.h"

namespace brokerwire {

namespace {

// The wire sizes must equal libsodium's, or the size checks below would pass buffers of the wrong
// length to the library calls.
static_assert(crypto_sign_PUBLICKEYBYTES == kPublicKeyBytes, "public key size");
static_assert(crypto_sign_SEEDBYTES == kSecretBytes, "secret size");
static_assert(crypto_sign_BYTES == kProofBytes, "signature size");

// 128 bits: finding another key with the same id is out of reach.
constexpr size_t kKeyBoundIdBytes = 16;
// crypto_generichash refuses output lengths below its minimum, so the id hash must be at least
// that long.
static_assert(kKeyBoundIdBytes >= crypto_generichash_BYTES_MIN, "hash size");

// What is signed: a fixed label, so the key signs nothing else by accident, then the nonce and
// the id.
std::vector<uint8_t> signedText(const std::vector<uint8_t>& nonce, const std::string& playerId)
{
    // For a 40-character id the text is sizeof(kLabel) + 32 + 40 bytes: the label and its zero
    // byte, the nonce starting at offset sizeof(kLabel), then the id's bytes.
    static const char kLabel[] = "lineheroes-broker sign-in v1";
    // Sized once and copied into: growing it by inserts trips GCC 12's bounds warning in
    // optimised builds. The label's closing zero is part of the text.
    std::vector<uint8_t> text(sizeof(kLabel) + nonce.size() + playerId.size());
    std::memcpy(text.data(), kLabel, sizeof(kLabel));
    std::copy(nonce.begin(), nonce.end(), text.begin() + sizeof(kLabel));
    std::copy(playerId.begin(), playerId.end(),
              text.begin() + static_cast<std::ptrdiff_t>(sizeof(kLabel) + nonce.size()));
    return text;
}

// True only for exactly 1 + digits characters: the given letter first, then only lowercase
// hexadecimal digits. Uppercase digits are refused, so each id has a single spelling.
bool isLetterAndHex(const std::string& text, char letter, size_t digits)
{
    if (text.size() != 1 + digits || text[0] != letter)
        return false;
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

bool signInCryptoReady()
{
    // The function-local static runs sodium_init once, even with several threads calling; a
    // negative result is kept, so later calls report failure without trying again.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::vector<uint8_t> publicKeyFor(const std::vector<uint8_t>& secret)
{
    if (!signInCryptoReady() || secret.size() != kSecretBytes)
        return {};
    std::vector<uint8_t> publicKey(crypto_sign_PUBLICKEYBYTES);
    // The full secret key is only a by-product here; it is wiped before returning because only the
    // public half is wanted.
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(publicKey.data(), secretKey, secret.data());
    sodium_memzero(secretKey, sizeof(secretKey));
    return publicKey;
}

std::vector<uint8_t> signChallenge(const std::vector<uint8_t>& secret, const std::vector<uint8_t>& nonce,
                                   const std::string& playerId)
{
    if (!signInCryptoReady() || secret.size() != kSecretBytes || nonce.size() != kNonceBytes)
        return {};
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    // The key pair is made from the seed again on every call; only its secret half is used to
    // sign.
    crypto_sign_seed_keypair(publicKey, secretKey, secret.data());
    const std::vector<uint8_t> text = signedText(nonce, playerId);
    std::vector<uint8_t> signature(crypto_sign_BYTES);
    // No length is asked for: a detached signature always has crypto_sign_BYTES.
    crypto_sign_detached(signature.data(), nullptr, text.data(), text.size(), secretKey);
    sodium_memzero(secretKey, sizeof(secretKey));
    return signature;
}

bool checkChallenge(const std::vector<uint8_t>& publicKey, const std::vector<uint8_t>& nonce,
                    const std::string& playerId, const std::vector<uint8_t>& signature)
{
    if (!signInCryptoReady() || publicKey.size() != kPublicKeyBytes || nonce.size() != kNonceBytes ||
        signature.size() != kProofBytes)
        return false;
    const std::vector<uint8_t> text = signedText(nonce, playerId);
    // Verification succeeds only for this exact label, nonce and id, so a signature made over
    // another nonce or another id returns false.
    return crypto_sign_verify_detached(signature.data(), text.data(), text.size(), publicKey.data()) == 0;
}

std::vector<uint8_t> freshNonce()
{
    if (!signInCryptoReady())
        return {};
    std::vector<uint8_t> nonce(kNonceBytes);
    randombytes_buf(nonce.data(), nonce.size());
    return nonce;
}

std::string playerIdForKey(const std::vector<uint8_t>& publicKey)
{
    if (!signInCryptoReady() || publicKey.size() != kPublicKeyBytes)
        return std::string();
    // Keyed by a fixed label, so this hash matches no other use of the key.
    static const char kLabel[] = "lineheroes player id v1";
    unsigned char hash[kKeyBoundIdBytes];
    // The hash is keyed with the label without its closing zero and yields kKeyBoundIdBytes bytes.
    crypto_generichash(hash, sizeof(hash), publicKey.data(), publicKey.size(),
                       reinterpret_cast<const unsigned char*>(kLabel), sizeof(kLabel) - 1);
    static const char kHex[] = "0123456789abcdef";
    std::string id = "K";
    for (unsigned char b : hash) {
        // The high half of each byte is written first, so the byte 0x3a becomes "3a". The 16 bytes
        // give 32 digits after the "K", 33 characters in all, the form isKeyBoundId accepts.
        id.push_back(kHex[b >> 4]);
        id.push_back(kHex[b & 15]);
    }
    return id;
}

bool isKeyBoundId(const std::string& playerId)
{
    return isLetterAndHex(playerId, 'K', 2 * kKeyBoundIdBytes);
}

bool isRandomPlayerId(const std::string& playerId)
{
    // 32 digits is fixed here and not tied to kKeyBoundIdBytes, although both give ids of 33
    // characters.
    return isLetterAndHex(playerId, 'P', 32);
}

std::vector<uint8_t> freshSecret()
{
    if (!signInCryptoReady())
        return {};
    std::vector<uint8_t> secret(kSecretBytes);
    randombytes_buf(secret.data(), secret.size());
    return secret;
}

} // namespace brokerwire
