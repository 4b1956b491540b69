/*
 * Declares three colour value types: bytes without alpha, bytes with alpha, and floats with alpha.
 * Each has equality operators and the same set of named constants, and free operators compare the
 * two byte forms. Default construction gives all zeros, so a default Color4B or Color4F is
 * transparent, unlike BLACK. Converting floats to bytes is explicit and goes only one way.
 */
#pragma once

#include <string>

namespace engine {

// Declared ahead because Color4B's converting constructor names Color4F before its definition.
struct Color4F;

struct Color3B
{
    unsigned char r, g, b;

    constexpr Color3B() : r(0), g(0), b(0) {}
    constexpr Color3B(unsigned char rr, unsigned char gg, unsigned char bb) : r(rr), g(gg), b(bb) {}

    bool operator==(const Color3B& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Color3B& o) const { return !(*this == o); }

    static const Color3B WHITE;
    static const Color3B YELLOW;
    static const Color3B GREEN;
    static const Color3B BLUE;
    static const Color3B RED;
    static const Color3B MAGENTA;
    static const Color3B BLACK;
    static const Color3B ORANGE;
    static const Color3B GRAY;
};

struct Color4B
{
    unsigned char r, g, b, a;

    // Alpha is zero too, so this compares unequal to BLACK, whose alpha is 255.
    constexpr Color4B() : r(0), g(0), b(0), a(0) {}
    constexpr Color4B(unsigned char rr, unsigned char gg, unsigned char bb, unsigned char aa)
        : r(rr), g(gg), b(bb), a(aa)
    {
    }
    // Each channel times 255, truncated (0.5 gives 127); out-of-range channels are clamped.
    explicit Color4B(const Color4F& color);

    bool operator==(const Color4B& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const Color4B& o) const { return !(*this == o); }

    static const Color4B WHITE;
    static const Color4B YELLOW;
    static const Color4B GREEN;
    static const Color4B BLUE;
    static const Color4B RED;
    static const Color4B MAGENTA;
    static const Color4B BLACK;
    static const Color4B ORANGE;
    static const Color4B GRAY;
};

struct Color4F
{
    float r, g, b, a;

    constexpr Color4F() : r(0.0f), g(0.0f), b(0.0f), a(0.0f) {}
    constexpr Color4F(float rr, float gg, float bb, float aa) : r(rr), g(gg), b(bb), a(aa) {}

    // An exact float comparison: 0.65f and a computed 0.6500001f are unequal.
    bool operator==(const Color4F& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const Color4F& o) const { return !(*this == o); }

    static const Color4F WHITE;
    static const Color4F YELLOW;
    static const Color4F GREEN;
    static const Color4F BLUE;
    static const Color4F RED;
    static const Color4F MAGENTA;
    static const Color4F BLACK;
    static const Color4F ORANGE;
    static const Color4F GRAY;
};

// An opaque colour matches only a fully opaque one.
inline bool operator!=(const Color3B& lhs, const Color4B& rhs)
{
    // Alpha decides as well: Color3B(255,0,0) equals RED but not Color4B(255,0,0,254).
    return lhs.r != rhs.r || lhs.g != rhs.g || lhs.b != rhs.b || rhs.a != 255;
}
inline bool operator==(const Color3B& lhs, const Color4B& rhs) { return !(lhs != rhs); }
// Both argument orders defer to the Color3B-first operator, so the alpha rule lives in one place.
inline bool operator!=(const Color4B& lhs, const Color3B& rhs) { return rhs != lhs; }
inline bool operator==(const Color4B& lhs, const Color3B& rhs) { return !(rhs != lhs); }

// The engine's version text, "1.0".
const char* engineVersion();

// Returned by functions that hand out a string reference and have nothing to give.
extern const std::string EMPTY_STRING;

} // namespace engine
