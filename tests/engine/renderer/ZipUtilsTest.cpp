/*
 * Tests ZipUtils: signature checks for gzip and the container format, inflation of gzip and zlib
 * streams including truncated, corrupt and oversized input, and unwrapping of plain and enciphered
 * containers built by the image_samples helpers. The key passed to setPvrEncryptionKey is
 * process-wide state, so each test that deciphers sets it first. The key-stream tests compare
 * decoded zero words with an independent computation, and the last tests check that the stream
 * depends only on the current key and that concurrent deciphering agrees.
 */
#include <gtest/gtest.h>
#include <malloc.h>
#include <zlib.h>

#include <cstring>
#include <thread>

#include "ImageSamples.h"
#include "engine/renderer/ZipUtils.h"

using engine::ZipUtils;
using image_samples::Bytes;
namespace samples = image_samples;

namespace {

constexpr uint32_t kTestKey[4] = {0x01234567u, 0x89ABCDEFu, 0xFEDCBA98u, 0x76543210u};

// Deterministic bytes from a fixed-seed linear congruential generator, so every call with the same
// n returns the same payload, each byte in 0..63.
Bytes payloadOf(size_t n)
{
    Bytes b(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = uint8_t((x >> 16) & 0x3F); // compressible but not trivial
    }
    return b;
}

// Owns the buffer the inflate calls hand back and releases it with std::free; bytes() gives an
// empty vector when the call left data null.
struct Inflated
{
    ssize_t length = 0;
    unsigned char* data = nullptr;
    ~Inflated() { std::free(data); }
    Bytes bytes() const { return data ? Bytes(data, data + length) : Bytes(); }
};

// An independent statement of the key stream: XXTEA over 1024 zero words, 6 passes.
std::vector<uint32_t> referenceKeyStream(const uint32_t key[4])
{
    std::vector<uint32_t> v(1024, 0);
    const uint32_t delta = 0x9E3779B9u;
    uint32_t sum = 0;
    for (int round = 0; round < 6; ++round) {
        sum += delta;
        const uint32_t e = (sum >> 2) & 3;
        for (size_t p = 0; p < v.size(); ++p) {
            // y is the next word and z the previous one, both wrapping around; because v is
            // updated in place, z already holds this round's value for every p except 0.
            const uint32_t y = v[(p + 1) % v.size()];
            const uint32_t z = v[(p + v.size() - 1) % v.size()];
            const uint32_t mx = (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
            v[p] += mx;
        }
    }
    return v;
}

} // namespace

// ---- Detection ----

TEST(ZipUtils, GzipAndContainerSignatures)
{
    const Bytes gz = {0x1F, 0x8B};
    EXPECT_TRUE(ZipUtils::isGZipBuffer(gz.data(), 2));
    EXPECT_FALSE(ZipUtils::isGZipBuffer(gz.data(), 1));
    Bytes txz = samples::makeTXZ(Bytes(10, 1));
    EXPECT_TRUE(ZipUtils::isTXZBuffer(txz.data(), 16));
    EXPECT_FALSE(ZipUtils::isTXZBuffer(txz.data(), 15)); // too short to be a container
    // Byte 3 may also be 'p' and still pass, while 'q' fails even with the whole buffer available.
    txz[3] = 'p';
    EXPECT_TRUE(ZipUtils::isTXZBuffer(txz.data(), 16));
    txz[3] = 'q';
    EXPECT_FALSE(ZipUtils::isTXZBuffer(txz.data(), ssize_t(txz.size())));
}

// ---- Inflation ----

TEST(ZipUtils, GzipOf600KBGrowsTheBufferByDoubling)
{
    // 614400 bytes, more than 512 KB, so the output buffer has to grow twice.
    const Bytes payload = payloadOf(600 * 1024);
    const Bytes gz = samples::gzip(payload);
    Inflated out;
    out.length = ZipUtils::inflateMemory(gz.data(), ssize_t(gz.size()), &out.data);
    ASSERT_EQ(out.length, ssize_t(payload.size()));
    EXPECT_EQ(out.bytes(), payload);
    // 256 KB -> 512 KB -> 1 MB: the block handed back is the doubled one.
    EXPECT_GE(malloc_usable_size(out.data), size_t(1024 * 1024));
}

TEST(ZipUtils, ZlibStreamsInflateToo)
{
    const Bytes payload = payloadOf(1000);
    const Bytes z = samples::zlibCompress(payload);
    Inflated out;
    // A 16-byte hint is far below the 1000-byte result, so the buffer must grow from it.
    out.length = ZipUtils::inflateMemoryWithHint(z.data(), ssize_t(z.size()), &out.data, 16);
    EXPECT_EQ(out.bytes(), payload);
}

TEST(ZipUtils, TruncatedOrCorruptStreamsFailWithNoBuffer)
{
    const Bytes gz = samples::gzip(payloadOf(5000));
    // Two cuts fall near the start, one mid-stream and two in the last 9 bytes, where gzip's
    // 8-byte trailer sits; every one must fail.
    for (size_t cut : {size_t(2), size_t(10), gz.size() / 2, gz.size() - 9, gz.size() - 1}) {
        samples::ExactBuffer buf(gz, cut);
        // A non-null sentinel shows that failure writes nullptr instead of leaving the pointer
        // alone.
        unsigned char* out = reinterpret_cast<unsigned char*>(0x1);
        EXPECT_EQ(ZipUtils::inflateMemoryWithHint(buf.data, ssize_t(buf.size), &out, 64), 0) << cut;
        EXPECT_EQ(out, nullptr);
    }
    Bytes corrupt = gz;
    // Flipping two bytes of the compressed body must fail the same way as truncation.
    corrupt[20] ^= 0xFF;
    corrupt[21] ^= 0xFF;
    unsigned char* out = nullptr;
    EXPECT_EQ(ZipUtils::inflateMemory(corrupt.data(), ssize_t(corrupt.size()), &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ZipUtils::inflateMemory(nullptr, 10, &out), 0);
}

TEST(ZipUtils, InflationStopsAtTheCap)
{
    // A stream of zeros one byte longer than the cap, built piecewise to keep memory low.
    z_stream s{};
    deflateInit(&s, 1);
    Bytes zeros(1 << 20, 0), compressed;
    Bytes chunk(1 << 16);
    // One byte past kMaxInflatedLength, fed 1 MB at a time so only the compressed form is held in
    // full.
    ssize_t remaining = ZipUtils::kMaxInflatedLength + 1;
    while (remaining > 0) {
        const ssize_t n = std::min<ssize_t>(remaining, ssize_t(zeros.size()));
        remaining -= n;
        s.next_in = zeros.data();
        s.avail_in = uInt(n);
        // A full chunk means deflate may have more output, so the loop repeats until a chunk comes
        // back partly empty.
        do {
            s.next_out = chunk.data();
            s.avail_out = uInt(chunk.size());
            // Z_FINISH only with the last piece, so the stream ends right after kMaxInflatedLength
            // + 1 zeros.
            deflate(&s, remaining > 0 ? Z_NO_FLUSH : Z_FINISH);
            compressed.insert(compressed.end(), chunk.data(), chunk.data() + (chunk.size() - s.avail_out));
        } while (s.avail_out == 0);
    }
    deflateEnd(&s);

    unsigned char* out = nullptr;
    // Output one byte past the cap fails with 0 and no buffer, not a truncated result.
    EXPECT_EQ(ZipUtils::inflateMemory(compressed.data(), ssize_t(compressed.size()), &out), 0);
    EXPECT_EQ(out, nullptr);
}

// ---- Container ----

TEST(ZipUtils, PlainContainerUnwraps)
{
    const Bytes payload = payloadOf(3000);
    const Bytes txz = samples::makeTXZ(payload, 2);
    Inflated out;
    out.length = ZipUtils::inflateTXZBuffer(txz.data(), ssize_t(txz.size()), &out.data);
    EXPECT_EQ(out.bytes(), payload);
}

TEST(ZipUtils, ContainerVersionAndCompressionRules)
{
    struct Case
    {
        bool enciphered;
        uint16_t version;
        uint16_t compression;
        bool ok;
    };
    // Plain containers accept versions 0 and 2 but not 3, enciphered ones only version 0, and
    // compression value 1 is refused either way.
    const Case cases[] = {
        {false, 0, 0, true}, {false, 2, 0, true}, {false, 3, 0, false}, {false, 0, 1, false},
        {true, 0, 0, true},  {true, 1, 0, false}, {true, 0, 1, false},
    };
    ZipUtils::setPvrEncryptionKey(kTestKey[0], kTestKey[1], kTestKey[2], kTestKey[3]);
    const Bytes payload = payloadOf(700);
    for (const Case& c : cases) {
        Bytes txz = samples::makeTXZ(payload, c.version, c.compression);
        if (c.enciphered)
            txz = samples::encipherTXZ(txz);
        Inflated out;
        out.length = ZipUtils::inflateTXZBuffer(txz.data(), ssize_t(txz.size()), &out.data);
        EXPECT_EQ(out.length > 0, c.ok) << c.enciphered << " v" << c.version << " c" << c.compression;
        if (c.ok) {
            EXPECT_EQ(out.bytes(), payload);
        } else {
            // Refusal here returns -1, not the 0 that bare inflation returns, and no buffer.
            EXPECT_EQ(out.length, -1);
            EXPECT_EQ(out.data, nullptr);
        }
    }
}

TEST(ZipUtils, ContainerReturnsWhatInflationProducedAndCapsTheHeader)
{
    const Bytes payload = payloadOf(500);
    Inflated shortOut;
    // The header declares 4000 bytes but the stream holds 500; the result is the 500 actually
    // inflated.
    const Bytes overstated = samples::makeTXZ(payload, 0, 0, 4000);
    shortOut.length = ZipUtils::inflateTXZBuffer(overstated.data(), ssize_t(overstated.size()), &shortOut.data);
    EXPECT_EQ(shortOut.length, 500);
    EXPECT_EQ(shortOut.bytes(), payload);

    // All refused: a size below the real 500, zero, one past the cap, and the largest 32-bit
    // value.
    for (int64_t declared : {int64_t(499), int64_t(0), int64_t(ZipUtils::kMaxInflatedLength) + 1, int64_t(0xFFFFFFFF)}) {
        const Bytes txz = samples::makeTXZ(payload, 0, 0, declared);
        unsigned char* out = nullptr;
        EXPECT_EQ(ZipUtils::inflateTXZBuffer(txz.data(), ssize_t(txz.size()), &out), -1) << declared;
        EXPECT_EQ(out, nullptr);
    }

    Bytes truncated = samples::makeTXZ(payload);
    truncated.resize(truncated.size() - 5);
    unsigned char* out = nullptr;
    EXPECT_EQ(ZipUtils::inflateTXZBuffer(truncated.data(), ssize_t(truncated.size()), &out), -1);
}

TEST(ZipUtils, EncipheredContainerRoundTripLeavesTheCallersBytesAlone)
{
    ZipUtils::setPvrEncryptionKey(kTestKey[0], kTestKey[1], kTestKey[2], kTestKey[3]);
    const Bytes payload = payloadOf(5000);
    const Bytes plain = samples::makeTXZ(payload);
    const Bytes enciphered = samples::encipherTXZ(plain);
    // Only bytes from offset 12 are compared; they must differ, or the deciphering path would not
    // be exercised.
    ASSERT_NE(Bytes(enciphered.begin() + 12, enciphered.end()), Bytes(plain.begin() + 12, plain.end()));

    Bytes callers = enciphered;
    // A second pass over the same bytes succeeds only if the first left them enciphered, which the
    // per-pass comparison also checks.
    for (int pass = 0; pass < 2; ++pass) {
        Inflated out;
        out.length = ZipUtils::inflateTXZBuffer(callers.data(), ssize_t(callers.size()), &out.data);
        EXPECT_EQ(out.bytes(), payload) << "pass " << pass;
        EXPECT_EQ(callers, enciphered) << "pass " << pass;
    }
}

TEST(ZipUtils, WrongKeyFailsInInflation)
{
    ZipUtils::setPvrEncryptionKey(kTestKey[0], kTestKey[1], kTestKey[2], kTestKey[3]);
    const Bytes enciphered = samples::encipherTXZ(samples::makeTXZ(payloadOf(2000)));
    ZipUtils::setPvrEncryptionKey(1, 2, 3, 4);
    unsigned char* out = nullptr;
    // Deciphering with another key yields bytes that fail to inflate, so the wrong key surfaces as
    // the usual -1.
    EXPECT_EQ(ZipUtils::inflateTXZBuffer(enciphered.data(), ssize_t(enciphered.size()), &out), -1);
    EXPECT_EQ(out, nullptr);
}

TEST(ZipUtils, KeyStreamIsXxteaOfZerosAndCoversDenseThenSparseWords)
{
    ZipUtils::setPvrEncryptionKey(kTestKey[0], kTestKey[1], kTestKey[2], kTestKey[3]);
    const std::vector<uint32_t> stream = referenceKeyStream(kTestKey);
    // 12 + 4 x 1000 bytes: 1000 words after byte 12.
    std::vector<uint32_t> words(1000, 0);
    ZipUtils::decodeEncodedPvr(words.data(), ssize_t(words.size()));
    size_t k = 0;
    int changed = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        // The first 512 words take consecutive stream words, then only every 64th does: for 1000
        // words that adds 512, 576, ..., 960, eight more, hence 520.
        const bool touched = i < 512 || (i - 512) % 64 == 0;
        if (touched) {
            EXPECT_EQ(words[i], stream[k]) << "word " << i;
            ++k;
            ++changed;
        } else {
            EXPECT_EQ(words[i], 0u) << "word " << i;
        }
    }
    EXPECT_EQ(changed, 520);
}

TEST(ZipUtils, KeyStreamWrapsAfterItsLastWord)
{
    ZipUtils::setPvrEncryptionKey(kTestKey[0], kTestKey[1], kTestKey[2], kTestKey[3]);
    const std::vector<uint32_t> stream = referenceKeyStream(kTestKey);
    // 512 dense words, then 513 sparse ones reach key-stream word 1024, which wraps to 0.
    const size_t count = 512 + 512 * 64 + 1;
    std::vector<uint32_t> words(count, 0);
    ZipUtils::decodeEncodedPvr(words.data(), ssize_t(count));
    EXPECT_EQ(words[512 + 511 * 64], stream[1023]);
    EXPECT_EQ(words[512 + 512 * 64], stream[0]);
}

TEST(ZipUtils, ANewKeyGivesTheSameStreamAsIfItHadBeenTheFirst)
{
    std::vector<uint32_t> first(4, 0), again(4, 0);
    ZipUtils::setPvrEncryptionKey(kTestKey[0], kTestKey[1], kTestKey[2], kTestKey[3]);
    ZipUtils::decodeEncodedPvr(first.data(), 4);
    // A different key set in between must leave no trace once the first key is set again.
    ZipUtils::setPvrEncryptionKey(9, 9, 9, 9);
    ZipUtils::setPvrEncryptionKey(kTestKey[0], kTestKey[1], kTestKey[2], kTestKey[3]);
    ZipUtils::decodeEncodedPvr(again.data(), 4);
    EXPECT_EQ(first, again);
}

TEST(ZipUtils, DecipheringFromSeveralThreadsAgrees)
{
    ZipUtils::setPvrEncryptionKey(kTestKey[0], kTestKey[1], kTestKey[2], kTestKey[3]);
    const Bytes payload = payloadOf(4000);
    const Bytes enciphered = samples::encipherTXZ(samples::makeTXZ(payload));
    // One counter per thread, so no two threads write the same element.
    std::vector<int> ok(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                Inflated out;
                out.length = ZipUtils::inflateTXZBuffer(enciphered.data(), ssize_t(enciphered.size()), &out.data);
                ok[size_t(t)] += out.bytes() == payload;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(ok, (std::vector<int>{20, 20, 20, 20}));
}
