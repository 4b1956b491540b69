#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Proving a player id without sending its secret. The game keeps a random secret; the public
// key made from it is what the broker stores for the id on first sign-in. On every sign-in the
// broker sends a fresh nonce and the game signs the nonce with the id (Ed25519, libsodium), so a
// signature cannot be replayed for another nonce or another id.
namespace brokerwire {

constexpr size_t kSecretBytes = 32;

// False when the crypto library cannot start; nothing below works then.
bool signInCryptoReady();
// The public key for the secret (kSecretBytes); empty when the secret has the wrong size.
std::vector<uint8_t> publicKeyFor(const std::vector<uint8_t>& secret);
// The signature over the nonce and the id; empty when a size is wrong.
std::vector<uint8_t> signChallenge(const std::vector<uint8_t>& secret, const std::vector<uint8_t>& nonce,
                                   const std::string& playerId);
bool checkChallenge(const std::vector<uint8_t>& publicKey, const std::vector<uint8_t>& nonce,
                    const std::string& playerId, const std::vector<uint8_t>& signature);
// kNonceBytes from the system's random source; empty when the crypto library cannot start.
std::vector<uint8_t> freshNonce();

// The id that belongs to a public key: "K" and 32 lowercase hexadecimal digits of a hash of the
// key. Nobody can claim such an id without the key's secret, so the broker takes it only from
// that key. Empty when the key has the wrong size.
std::string playerIdForKey(const std::vector<uint8_t>& publicKey);
// Whether the id has the form of a key's own id (it may still belong to another key).
bool isKeyBoundId(const std::string& playerId);
// "P" and 32 lowercase hexadecimal digits: the ids the game made from random bytes before ids
// were made from keys.
bool isRandomPlayerId(const std::string& playerId);
// kSecretBytes from the system's random source; empty when the crypto library cannot start.
std::vector<uint8_t> freshSecret();

} // namespace brokerwire
