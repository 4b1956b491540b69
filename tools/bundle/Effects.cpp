/*
 * Builds two particle-effect property lists and a soft white dot texture, and writes them to the
 * output folder. Keys shared by both effects come from gravityEffect, each colour is spread over
 * four keys by colour, and each effect then adds its own motion and size keys. The burst list
 * carries its dot texture inline, as PNG bytes gzipped and then base64 encoded, while the
 * fireworks list names spark.png, which is written beside it.
 */
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>

#include "tools/bundle/Bundle.h"

namespace bundle {

namespace {

const double kPi = 3.14159265358979323846;

std::vector<uint8_t> encodePng(const Pixels& pixels)
{
    std::vector<uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng jumps back here on an error raised while writing; the partial output is dropped and
    // an empty vector is returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // Output is appended to bytes through this callback instead of going to a file; no flush
    // function is given.
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            out->insert(out->end(), data, data + length);
        },
        nullptr);
    png_set_compression_level(png, 9);
    // Eight bits per channel in straight RGBA, the same layout as Pixels, so each row is width * 4
    // bytes taken directly from rgba.
    png_set_IHDR(png, info, static_cast<png_uint_32>(pixels.width), static_cast<png_uint_32>(pixels.height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < pixels.height; ++y)
        png_write_row(png, const_cast<png_bytep>(&pixels.rgba[static_cast<size_t>(y) * pixels.width * 4]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// gzip with a zero time stamp, so the bytes never change.
std::vector<uint8_t> gzip(const std::vector<uint8_t>& in)
{
    z_stream zs{};
    // Window bits 15 + 16 make zlib write a gzip wrapper instead of a zlib one.
    deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound plus slack leaves room for the whole stream, so the single Z_FINISH call can
    // finish and total_out is the final length.
    std::vector<uint8_t> out(deflateBound(&zs, static_cast<uLong>(in.size())) + 32);
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::string base64(const std::vector<uint8_t>& in)
{
    static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Each full three-byte group becomes four six-bit indices into the standard alphabet.
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes remain: two give three characters and one '=', one gives two characters and
    // '=='. A 4-byte input, for example, yields 8 characters ending in ==.
    if (i < in.size()) {
        const unsigned v = (in[i] << 16) | (i + 1 < in.size() ? in[i + 1] << 8 : 0);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// A soft round dot, white so the particle colours show through.
Pixels softDot(int size)
{
    Canvas c(size, size);
    // Fades from opaque at the centre through 0.8 alpha at half the radius to clear at the edge.
    cairo_pattern_t* glow = cairo_pattern_create_radial(size / 2.0, size / 2.0, 0, size / 2.0, size / 2.0, size / 2.0);
    cairo_pattern_add_color_stop_rgba(glow, 0, 1, 1, 1, 1);
    cairo_pattern_add_color_stop_rgba(glow, 0.5, 1, 1, 1, 0.8);
    cairo_pattern_add_color_stop_rgba(glow, 1, 1, 1, 1, 0);
    cairo_set_source(c.cr(), glow);
    cairo_arc(c.cr(), size / 2.0, size / 2.0, size / 2.0, 0, 2 * kPi);
    cairo_fill(c.cr());
    cairo_pattern_destroy(glow);
    return c.pixels();
}

void colour(Plist& d, const char* which, double r, double g, double b, double a)
{
    const std::string w = which;
    // Prefix plus channel gives each key, so startColor becomes startColorRed, startColorGreen,
    // startColorBlue and startColorAlpha.
    d.set(w + "Red", Plist::real(r)).set(w + "Green", Plist::real(g)).set(w + "Blue", Plist::real(b)).set(w + "Alpha", Plist::real(a));
}

// The keys every effect shares, in gravity mode.
Plist gravityEffect(int maxParticles, double duration, double life, double lifeVar)
{
    Plist d = Plist::dict();
    d.set("configName", "")
        .set("maxParticles", Plist::integer(maxParticles))
        .set("duration", Plist::real(duration))
        .set("particleLifespan", Plist::real(life))
        .set("particleLifespanVariance", Plist::real(lifeVar))
        .set("emitterType", Plist::integer(0))
        .set("blendFuncSource", Plist::integer(770))
        .set("blendFuncDestination", Plist::integer(771))
        .set("sourcePositionx", Plist::real(0))
        .set("sourcePositiony", Plist::real(0))
        .set("rotationStart", Plist::real(0))
        .set("rotationStartVariance", Plist::real(0))
        .set("rotationEnd", Plist::real(0))
        .set("rotationEndVariance", Plist::real(0))
        .set("rotationIsDir", Plist::boolean(false))
        .set("radialAcceleration", Plist::real(0))
        .set("radialAccelVariance", Plist::real(0))
        .set("tangentialAcceleration", Plist::real(0))
        .set("tangentialAccelVariance", Plist::real(0));
    return d;
}

} // namespace

bool writeEffects(const std::string& out)
{
    // The burst when a hero is hit: dark shards and red sparks flying out and falling.
    Plist burst = gravityEffect(80, 0.15, 0.6, 0.25);
    // Angle 90 with variance 180 sends particles out in every direction, and the negative gravityy
    // gives the fall afterwards.
    burst.set("angle", Plist::real(90))
        .set("angleVariance", Plist::real(180))
        .set("speed", Plist::real(260))
        .set("speedVariance", Plist::real(90))
        .set("gravityx", Plist::real(0))
        .set("gravityy", Plist::real(-600))
        .set("sourcePositionVariancex", Plist::real(10))
        .set("sourcePositionVariancey", Plist::real(10))
        .set("startParticleSize", Plist::real(26))
        .set("startParticleSizeVariance", Plist::real(10))
        .set("finishParticleSize", Plist::real(4))
        .set("finishParticleSizeVariance", Plist::real(2));
    colour(burst, "startColor", 0.85, 0.15, 0.1, 1);
    colour(burst, "startColorVariance", 0.15, 0.15, 0.1, 0);
    colour(burst, "finishColor", 0.1, 0.1, 0.1, 0);
    colour(burst, "finishColorVariance", 0, 0, 0, 0);
    // The texture travels inside the list, compressed and encoded.
    burst.set("textureFileName", "");
    // The same 32-point dot that the fireworks load from spark.png, embedded here instead of
    // named.
    burst.set("textureImageData", base64(gzip(encodePng(softDot(32)))));

    // Fireworks on the result screens: coloured sparks rising and spreading, then falling.
    Plist fireworks = gravityEffect(220, 1.2, 1.4, 0.4);
    // Variance 35 around 90 keeps launches within a cone from 55 to 125, much narrower than the
    // burst.
    fireworks.set("angle", Plist::real(90))
        .set("angleVariance", Plist::real(35))
        .set("speed", Plist::real(420))
        .set("speedVariance", Plist::real(120))
        .set("gravityx", Plist::real(0))
        .set("gravityy", Plist::real(-420))
        .set("sourcePositionVariancex", Plist::real(40))
        .set("sourcePositionVariancey", Plist::real(0))
        .set("startParticleSize", Plist::real(22))
        .set("startParticleSizeVariance", Plist::real(8))
        .set("finishParticleSize", Plist::real(6))
        .set("finishParticleSizeVariance", Plist::real(3));
    colour(fireworks, "startColor", 0.9, 0.5, 0.3, 1);
    colour(fireworks, "startColorVariance", 0.1, 0.5, 0.7, 0);
    colour(fireworks, "finishColor", 0.9, 0.8, 0.2, 0);
    colour(fireworks, "finishColorVariance", 0.1, 0.2, 0.2, 0);
    fireworks.set("textureFileName", "spark.png");

    // The writes stop at the first failure, so files after a failed one are not written.
    if (!writeText(burst.toXml(), out + "/bomb3.plist") || !writeText(fireworks.toXml(), out + "/bomb.plist") ||
        !writePng(softDot(32), out + "/spark.png")) {
        std::fprintf(stderr, "cannot write the effect lists\n");
        return false;
    }
    return true;
}

} // namespace bundle
