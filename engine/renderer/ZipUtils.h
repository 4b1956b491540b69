#pragma once

#include <sys/types.h>

#include <cstdint>

namespace engine {

// Unwrapping of compressed image data: zlib and gzip streams of unknown output size, and the
// compressed-texture container (a 16-byte header, then a zlib stream, optionally enciphered).
class ZipUtils
{
public:
    // Inflated output past this is refused, so a tiny stream cannot exhaust memory.
    static constexpr ssize_t kMaxInflatedLength = 256 * 1024 * 1024;
    static constexpr ssize_t kDefaultInflateHint = 256 * 1024;
    static constexpr ssize_t kTXZHeaderLength = 16;

    static bool isGZipBuffer(const unsigned char* buffer, ssize_t length);
    static bool isTXZBuffer(const unsigned char* buffer, ssize_t length);

    // Inflates a zlib or gzip stream into a new malloc'ed buffer stored in *out (the caller frees
    // it). Returns the bytes produced, or 0 with *out null on failure.
    static ssize_t inflateMemoryWithHint(const unsigned char* in, ssize_t inLength, unsigned char** out,
                                         ssize_t outLengthHint);
    static ssize_t inflateMemory(const unsigned char* in, ssize_t inLength, unsigned char** out);

    // Unwraps a container into a new malloc'ed buffer in *out. Returns the bytes produced, or -1
    // with *out null on failure. The caller's bytes are never modified.
    static ssize_t inflateTXZBuffer(const unsigned char* buffer, ssize_t length, unsigned char** out);

    // Sets the process-wide key of enciphered containers and derives its key stream at once.
    static void setPvrEncryptionKey(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3);

    // Deciphers `count` 32-bit words in place with the current key stream (XOR, so the same call
    // also enciphers).
    static void decodeEncodedPvr(uint32_t* words, ssize_t count);
};

} // namespace engine
