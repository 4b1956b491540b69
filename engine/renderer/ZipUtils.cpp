/*
 * Decompresses zlib or gzip data, and TXZ buffers whose body may also be enciphered by XORing it
 * with a key stream made by XXTEA from a four-word key. inflateMemoryWithHint inflates into a
 * malloc'd buffer that doubles until the stream ends or kMaxInflatedLength is reached.
 * inflateTXZBuffer checks the header, deciphers a private copy of the body when it is enciphered,
 * then uncompresses into a buffer of the declared size. The key and its stream live in one
 * process-wide state under a mutex. setPvrEncryptionKey refreshes the stream, and decodeEncodedPvr
 * computes it on first use if needed. Returned buffers come from malloc and belong to the caller.
 */
#include "engine/renderer/ZipUtils.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/renderer/ByteOrder.h"

namespace engine {

namespace {

// Length of the key stream in words; decodeEncodedPvr wraps its stream index modulo this.
constexpr int kKeyStreamWords = 1024;
// Words 0..511 are all enciphered; after that only every 64th one.
constexpr ssize_t kFullyEncipheredWords = 512;
// Past the dense part, words 512, 576, 640 and so on are XORed, and the words between them are
// left alone.
constexpr ssize_t kSparseStride = 64;

// `current` false means `stream` does not match `key` yet and must be recomputed under `mutex`
// before use.
struct KeyState
{
    std::mutex mutex;
    uint32_t key[4] = {0, 0, 0, 0};
    uint32_t stream[kKeyStreamWords] = {};
    bool current = false;
};

KeyState& keyState()
{
    // A function-local static is constructed once, on first call, even when several threads call
    // at the same time.
    static KeyState state;
    return state;
}

// Corrected Block TEA (XXTEA), encrypting v[0..n) in place.
void xxteaEncrypt(uint32_t* v, int n, const uint32_t key[4])
{
    constexpr uint32_t kDelta = 0x9e3779b9u;
    // Fewer rounds for longer arrays: for the 1024-word stream, 6 + 52/1024 = 6 rounds.
    unsigned rounds = 6 + 52 / n;
    uint32_t sum = 0;
    uint32_t z = v[n - 1];
    uint32_t y;
    do {
        sum += kDelta;
        unsigned e = (sum >> 2) & 3;
        int p;
        for (p = 0; p < n - 1; ++p) {
            y = v[p + 1];
            v[p] += (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
            z = v[p];
        }
        y = v[0];
        // After the loop p is n-1, so the last word mixes with key[((n-1)&3)^e] and wraps around
        // to v[0].
        v[n - 1] += (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
        z = v[n - 1];
    } while (--rounds);
}

// Caller holds the mutex. The stream always starts from zeros, so it depends on the key alone.
void computeKeyStream(KeyState& s)
{
    std::fill(std::begin(s.stream), std::end(s.stream), 0u);
    xxteaEncrypt(s.stream, kKeyStreamWords, s.key);
    s.current = true;
}

constexpr unsigned char kPlainSignature = 0x21;     // "TXZ!"
constexpr unsigned char kEncipheredSignature = 0x70; // "TXZp"

} // namespace

bool ZipUtils::isGZipBuffer(const unsigned char* buffer, ssize_t length)
{
    return buffer && length >= 2 && buffer[0] == 0x1F && buffer[1] == 0x8B;
}

bool ZipUtils::isTXZBuffer(const unsigned char* buffer, ssize_t length)
{
    return buffer && length >= kTXZHeaderLength && buffer[0] == 0x54 && buffer[1] == 0x58 && buffer[2] == 0x5A &&
           (buffer[3] == kPlainSignature || buffer[3] == kEncipheredSignature);
}

ssize_t ZipUtils::inflateMemoryWithHint(const unsigned char* in, ssize_t inLength, unsigned char** out,
                                        ssize_t outLengthHint)
{
    if (!out)
        return 0;
    *out = nullptr;
    // avail_in is a uInt, so longer input cannot be described in a single stream.
    if (!in || inLength <= 0 || inLength > ssize_t(UINT_MAX))
        return 0;

    // A hint of 0 or less gives a 1-byte start, which then grows to 2, 4, 8 bytes and so on.
    ssize_t capacity = std::clamp<ssize_t>(outLengthHint, 1, kMaxInflatedLength);
    auto* buffer = static_cast<unsigned char*>(std::malloc(size_t(capacity)));
    if (!buffer)
        return 0;

    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(in);
    stream.avail_in = uInt(inLength);
    stream.next_out = buffer;
    stream.avail_out = uInt(capacity);
    // 15 + 32: accept a zlib or a gzip header.
    if (inflateInit2(&stream, 15 + 32) != Z_OK) {
        std::free(buffer);
        return 0;
    }

    bool ok = false;
    for (;;) {
        int ret = inflate(&stream, Z_NO_FLUSH);
        if (ret == Z_STREAM_END) {
            ok = true;
            break;
        }
        if (ret != Z_OK && ret != Z_BUF_ERROR)
            break; // data, dictionary, memory or stream error
        // If inflate stopped with output space left, no more input can come, so the loop ends
        // without success.
        if (stream.avail_out != 0)
            break; // all input consumed before the end marker: a truncated stream
        // The buffer is full: double it, up to the cap.
        if (capacity >= kMaxInflatedLength)
            break;
        ssize_t grown = std::min(capacity * 2, kMaxInflatedLength);
        auto* bigger = static_cast<unsigned char*>(std::realloc(buffer, size_t(grown)));
        if (!bigger)
            break;
        buffer = bigger;
        // Writing resumes after the bytes already produced: with 4096 bytes grown to 8192,
        // next_out is buffer+4096 and avail_out is 4096.
        stream.next_out = buffer + capacity;
        stream.avail_out = uInt(grown - capacity);
        capacity = grown;
    }

    // total_out counts every byte written across all the growths.
    ssize_t produced = ssize_t(stream.total_out);
    inflateEnd(&stream);
    if (!ok) {
        std::free(buffer);
        return 0;
    }
    *out = buffer;
    return produced;
}

ssize_t ZipUtils::inflateMemory(const unsigned char* in, ssize_t inLength, unsigned char** out)
{
    return inflateMemoryWithHint(in, inLength, out, kDefaultInflateHint);
}

ssize_t ZipUtils::inflateTXZBuffer(const unsigned char* buffer, ssize_t length, unsigned char** out)
{
    if (!out)
        return -1;
    *out = nullptr;
    if (!isTXZBuffer(buffer, length))
        return -1;

    // The header holds big-endian fields: compression at bytes 4-5 and version at bytes 6-7; bytes
    // 8-11 are not read.
    const uint16_t compression = readBE16(buffer + 4);
    const uint16_t version = readBE16(buffer + 6);
    const bool enciphered = buffer[3] == kEncipheredSignature;
    if (compression != 0)
        return -1;
    // An enciphered buffer must be version 0; a plain one may be version 0, 1 or 2.
    if (enciphered ? version != 0 : version > 2)
        return -1;

    // Everything from byte 12 on; deciphered in our own copy so the caller's bytes stay intact.
    const unsigned char* body = buffer + 12;
    ssize_t bodyLength = length - 12;
    std::vector<unsigned char> plain;
    if (enciphered) {
        // Only whole words are deciphered; one to three trailing bytes are copied unchanged.
        ssize_t words = bodyLength / 4;
        std::vector<uint32_t> scratch(static_cast<size_t>(words));
        for (ssize_t i = 0; i < words; ++i) {
            scratch[size_t(i)] = readLE32(body + i * 4);
        }
        decodeEncodedPvr(scratch.data(), words);
        plain.assign(body, body + bodyLength);
        for (ssize_t i = 0; i < words; ++i) {
            uint32_t w = scratch[size_t(i)];
            unsigned char* p = plain.data() + i * 4;
            p[0] = static_cast<unsigned char>(w);
            p[1] = static_cast<unsigned char>(w >> 8);
            p[2] = static_cast<unsigned char>(w >> 16);
            p[3] = static_cast<unsigned char>(w >> 24);
        }
        body = plain.data();
    }

    // The body opens with the big-endian uncompressed length; the output is allocated at exactly
    // that size, so larger data makes uncompress fail.
    const uint32_t declared = readBE32(body);
    if (declared == 0 || ssize_t(declared) > kMaxInflatedLength)
        return -1;
    auto* result = static_cast<unsigned char*>(std::malloc(declared));
    if (!result)
        return -1;

    uLongf produced = declared;
    int ret = uncompress(result, &produced, body + 4, uLong(bodyLength - 4));
    if (ret != Z_OK) {
        std::free(result);
        return -1;
    }
    *out = result;
    return ssize_t(produced);
}

void ZipUtils::setPvrEncryptionKey(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3)
{
    KeyState& s = keyState();
    std::lock_guard<std::mutex> lock(s.mutex);
    const uint32_t key[4] = {k0, k1, k2, k3};
    // The same key with a current stream needs no recompute, because the stream depends on the key
    // alone.
    if (s.current && std::equal(std::begin(key), std::end(key), std::begin(s.key)))
        return;
    std::copy(std::begin(key), std::end(key), std::begin(s.key));
    computeKeyStream(s);
}

void ZipUtils::decodeEncodedPvr(uint32_t* words, ssize_t count)
{
    if (!words || count <= 0)
        return;
    KeyState& s = keyState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.current)
        computeKeyStream(s);

    // For count 600: words 0..511 take stream[0..511], then words 512 and 576 take stream[512] and
    // stream[513], since k carries on from the dense part.
    const ssize_t dense = std::min(count, kFullyEncipheredWords);
    int k = 0;
    for (ssize_t i = 0; i < dense; ++i) {
        words[i] ^= s.stream[k];
        k = (k + 1) % kKeyStreamWords;
    }
    for (ssize_t i = kFullyEncipheredWords; i < count; i += kSparseStride) {
        words[i] ^= s.stream[k];
        k = (k + 1) % kKeyStreamWords;
    }
}

} // namespace engine
