/*
 * Decodes base64 text with a lookup table built once at static initialisation. Each alphabet
 * character adds six bits, and every four characters emit three bytes. The output buffer is sized
 * up front from the input length, and a trailing partial group is finished only when padding is
 * seen.
 */
#include "engine/base/Base64.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

namespace engine {

namespace {

// The value of each alphabet byte, -1 for every other byte.
struct DecodeTable
{
    int8_t value[256];

    DecodeTable()
    {
        for (int8_t& v : value)
            v = -1;
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    }
};

const DecodeTable kTable;

} // namespace

int base64Decode(const unsigned char* in, unsigned int inLength, unsigned char** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    if (!in && inLength > 0)
        return 0;

    // Computed in 64 bits: the 32-bit product overflows for long inputs.
    const uint64_t capacity = static_cast<uint64_t>(inLength) * 3 / 4 + 1;
    if (capacity > static_cast<uint64_t>(INT_MAX))
        return 0;
    auto* buffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(capacity)));
    if (!buffer)
        return 0;

    size_t written = 0;
    uint32_t bits = 0; // the pending characters' six-bit values, oldest first
    int pending = 0;
    bool padded = false;
    for (unsigned int i = 0; i < inLength; ++i) {
        const unsigned char c = in[i];
        if (c == '=') {
            padded = true;
            break;
        }
        const int8_t v = kTable.value[c];
        if (v < 0)
            continue;
        // e.g. four characters of values 0, 0, 0, 1 give the bytes 0, 0, 1.
        bits = (bits << 6) | static_cast<uint32_t>(v);
        if (++pending == 4) {
            buffer[written++] = static_cast<unsigned char>(bits >> 16);
            buffer[written++] = static_cast<unsigned char>(bits >> 8);
            buffer[written++] = static_cast<unsigned char>(bits);
            bits = 0;
            pending = 0;
        }
    }

    if (padded) {
        if (pending == 1) {
            std::free(buffer);
            return 0;
        }
        if (pending == 2) {
            // Two characters hold 12 bits, and their top 8 form the byte; e.g. values 16 and 16
            // give 1040, shifted to 65.
            buffer[written++] = static_cast<unsigned char>(bits >> 4);
        } else if (pending == 3) {
            // Three characters hold 18 bits; the shifts take bits 17 to 10 and 9 to 2, and the
            // cast drops the higher ones.
            buffer[written++] = static_cast<unsigned char>(bits >> 10);
            buffer[written++] = static_cast<unsigned char>(bits >> 2);
        }
    }

    *out = buffer;
    return static_cast<int>(written);
}

} // namespace engine
