#include "broker/wire/SignInProof.h"

#include <sodium.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "broker/wire/BrokerWire.h"

namespace brokerwire {

namespace {

static_assert(crypto_sign_PUBLICKEYBYTES == kPublicKeyBytes, "public key size");
static_assert(crypto_sign_SEEDBYTES == kSecretBytes, "secret size");
static_assert(crypto_sign_BYTES == kProofBytes, "signature size");

// What is signed: a fixed label, so the key signs nothing else by accident, then the nonce and
// the id.
std::vector<uint8_t> signedText(const std::vector<uint8_t>& nonce, const std::string& playerId)
{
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

} // namespace

bool signInCryptoReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::vector<uint8_t> publicKeyFor(const std::vector<uint8_t>& secret)
{
    if (!signInCryptoReady() || secret.size() != kSecretBytes)
        return {};
    std::vector<uint8_t> publicKey(crypto_sign_PUBLICKEYBYTES);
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
    crypto_sign_seed_keypair(publicKey, secretKey, secret.data());
    const std::vector<uint8_t> text = signedText(nonce, playerId);
    std::vector<uint8_t> signature(crypto_sign_BYTES);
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

std::vector<uint8_t> freshSecret()
{
    if (!signInCryptoReady())
        return {};
    std::vector<uint8_t> secret(kSecretBytes);
    randombytes_buf(secret.data(), secret.size());
    return secret;
}

} // namespace brokerwire
