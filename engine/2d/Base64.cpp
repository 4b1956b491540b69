/*
 * Decodes base64 by mapping each character to a 6-bit value and packing every four values into
 * three bytes. After an "=", it writes the bytes that the leftover values complete.
 */
#include "engine/2d/Base64.h"

#include <cstdlib>

namespace engine {

namespace {

int sextet(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

int base64Decode(const unsigned char* in, unsigned int inLength, unsigned char** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    if (!in)
        return 0;
    // Four characters give three bytes; the extra byte keeps the size above zero for empty input.
    const size_t capacity = static_cast<size_t>(inLength) * 3 / 4 + 1;
    auto* buffer = static_cast<unsigned char*>(std::malloc(capacity));
    if (!buffer)
        return 0;

    size_t written = 0;
    unsigned int pending[4];
    int count = 0;
    bool padded = false;
    for (unsigned int i = 0; i < inLength; ++i) {
        if (in[i] == '=') {
            padded = true;
            break;
        }
        const int v = sextet(in[i]);
        // Bytes outside the alphabet, such as line breaks, are skipped without ending a group.
        if (v < 0)
            continue;
        pending[count++] = static_cast<unsigned int>(v);
        if (count == 4) {
            // The 24 bits of four sextets split into three bytes: values 0, 0, 0, 63 give bytes 0,
            // 0, 63.
            buffer[written++] = static_cast<unsigned char>((pending[0] << 2) | (pending[1] >> 4));
            buffer[written++] = static_cast<unsigned char>(((pending[1] & 0xF) << 4) | (pending[2] >> 2));
            buffer[written++] = static_cast<unsigned char>(((pending[2] & 0x3) << 6) | pending[3]);
            count = 0;
        }
    }
    if (padded) {
        // A single sextet carries six bits, too few for a byte.
        if (count == 1) {
            std::free(buffer);
            return 0;
        }
        // Two leftover sextets complete one byte; three complete two.
        if (count >= 2)
            buffer[written++] = static_cast<unsigned char>((pending[0] << 2) | (pending[1] >> 4));
        if (count == 3)
            buffer[written++] = static_cast<unsigned char>(((pending[1] & 0xF) << 4) | (pending[2] >> 2));
    }
    // Without "=", characters short of a whole group are dropped.
    *out = buffer;
    return static_cast<int>(written);
}

} // namespace engine
