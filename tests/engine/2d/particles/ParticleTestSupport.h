#pragma once

#include <zlib.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/2d/SpriteSheetTestSupport.h"
#include "tests/engine/base/FileTestSupport.h"

// Particle property lists written as XML for the particle tests, and the encodings of an
// embedded image.
namespace particle_test {

using sheet_test::Entry;

// A gravity-mode effect that emits `rate` particles per second straight to the right at 60
// points per second, white, 4 points wide, with no randomness; overrides replace or add keys.
inline std::vector<Entry> effect(int maxParticles, float life, const std::vector<Entry>& overrides = {})
{
    using sheet_test::integer;
    using sheet_test::real;
    std::map<std::string, std::string> keys = {
        {"maxParticles", integer(maxParticles)},
        {"duration", real(-1)},
        {"blendFuncSource", integer(1)},
        {"blendFuncDestination", integer(771)},
        {"startColorRed", real(1)},
        {"startColorGreen", real(1)},
        {"startColorBlue", real(1)},
        {"startColorAlpha", real(1)},
        {"finishColorRed", real(1)},
        {"finishColorGreen", real(1)},
        {"finishColorBlue", real(1)},
        {"finishColorAlpha", real(1)},
        {"startParticleSize", real(4)},
        {"finishParticleSize", real(-1)},
        {"emitterType", integer(0)},
        {"speed", real(60)},
        {"particleLifespan", real(life)},
    };
    for (const Entry& e : overrides)
        keys[e.first] = e.second;
    return std::vector<Entry>(keys.begin(), keys.end());
}

inline std::string list(const std::vector<Entry>& entries)
{
    return sheet_test::plist(sheet_test::dict(entries));
}

inline std::string base64(const std::string& bytes)
{
    static const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// A gzip stream (window bits 16 + 15) or, with gzip false, a zlib stream of the bytes.
inline std::string compress(const std::string& bytes, bool gzip = true)
{
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, bytes.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

} // namespace particle_test
