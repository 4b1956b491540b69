/*
 * Builds and checks the small binary records two matched games exchange. Each record starts with a
 * 4-byte type word followed by fields at fixed offsets, all little-endian, and every builder makes
 * a block exactly recordSize() long. decode() reverses this: it reads the type word, takes short
 * blocks and type words above kPacketScore as chat text, requires at least the type's size, then
 * range-checks each field against the caller's Context (mode, difficulty, field size, elapsed
 * round time), naming the first failed check in `why`.
 */
#include "services/net/MatchRecords.h"

#include <cmath>
#include <cstring>

namespace MatchRecords {

namespace {

// The buffer starts zeroed and the type word always fills bytes 0 to 3, so field offsets start at
// 4; writes are not bounds-checked, so every offset must fit the size given here.
class Writer
{
public:
    explicit Writer(uint32_t type, size_t size) : _bytes(size, 0) { u32(0, type); }
    // Least significant byte first: the value 0x01020304 at offset 4 fills bytes 4 to 7 with 04 03
    // 02 01.
    void u32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            _bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    void i32(size_t at, int32_t v) { u32(at, static_cast<uint32_t>(v)); }
    // Copies the float's bit pattern rather than converting it, so the peer reads back exactly the
    // same value.
    void f32(size_t at, float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(at, bits);
    }
    void f64(size_t at, double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        for (int i = 0; i < 8; ++i)
            _bytes[at + i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    void byte(size_t at, uint8_t v) { _bytes[at] = v; }
    // Moves the buffer out and leaves the writer empty, so it is called once per record.
    std::vector<uint8_t> take() { return std::move(_bytes); }

private:
    std::vector<uint8_t> _bytes;
};

// Reads only within the block; the caller has checked its size.
uint32_t u32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
int32_t i32(const uint8_t* p)
{
    return static_cast<int32_t>(u32(p));
}
float f32(const uint8_t* p)
{
    const uint32_t bits = u32(p);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}
double f64(const uint8_t* p)
{
    // Low word first, matching the byte order of Writer::f64.
    const uint64_t bits = static_cast<uint64_t>(u32(p)) | static_cast<uint64_t>(u32(p + 4)) << 32;
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

bool fail(std::string& why, const char* reason)
{
    why = reason;
    return false;
}

bool validDifficulty(int32_t d)
{
    return d >= 2 && d <= 6;
}

// A difficulty the host may draw for this mode: online classic plays 4 or 6 lines.
bool validMatchDifficulty(int32_t d, int mode)
{
    // For example, 5 passes in mode 100 but fails in mode 0; 7 fails in every mode.
    if (!validDifficulty(d))
        return false;
    return mode != 0 || d == 4 || d == 6;
}

} // namespace

float furthestBlockX(int mode, int lineCount, float W)
{
    // With W = 100 and four lines, first = 100 + 200 = 300 and the bound is 2·100 + 300 + 1 = 501;
    // with two lines, first = 150 and the bound is 251.
    if (mode == 0) {
        // Classic: the host spawns on its n/2 lines from W + 50n (W + 50 for two lines), and an
        // empty line moves the spawn point to W + (the point so far)·u for the lines after it.
        const float first = W + (lineCount == 2 ? 50.0f : 50.0f * lineCount);
        return (lineCount / 2) * W + first + 1;
    }
    // Survive: from 2W, an empty line moves the point to 2W + (the point so far)/2·u, which
    // stays below 4W however many lines are empty.
    return 4 * W + 1;
}

size_t recordSize(uint32_t type)
{
    // Types not listed give 0.
    switch (type) {
    case kPacketRandom: return 20;
    case kPacketGameBegin: return 8;
    case kPacketGameStart: return 4;
    case kPacketNewBlock: return 24;
    case kPacketMoveHero: return 12;
    case kPacketJumpToLine: return 12;
    case kPacketGameOver: return 16;
    case kPacketAgain: return 4;
    case kPacketCancelAgain: return 4;
    case kPacketAgainAllReady: return 8;
    case kPacketScore: return 12;
    default: return 0;
    }
}

std::vector<uint8_t> random(uint32_t number, int32_t hero, int32_t mode, int32_t difficulty)
{
    Writer w(kPacketRandom, 20);
    w.u32(4, number);
    w.i32(8, hero);
    w.i32(12, mode);
    w.i32(16, difficulty);
    return w.take();
}

std::vector<uint8_t> gameBegin(int32_t difficulty)
{
    Writer w(kPacketGameBegin, 8);
    w.i32(4, difficulty);
    return w.take();
}

std::vector<uint8_t> gameStart()
{
    return Writer(kPacketGameStart, 4).take();
}

std::vector<uint8_t> newBlock(float x, float y, float w_, float h, int32_t lineIndex)
{
    Writer w(kPacketNewBlock, 24);
    w.f32(4, x);
    w.f32(8, y);
    w.f32(12, w_);
    w.f32(16, h);
    w.i32(20, lineIndex);
    return w.take();
}

std::vector<uint8_t> moveHero(int32_t heroIndex)
{
    Writer w(kPacketMoveHero, 12);
    w.i32(4, heroIndex);
    return w.take();
}

std::vector<uint8_t> jumpToLine(int32_t heroIndex, bool isGoToDownline)
{
    Writer w(kPacketJumpToLine, 12);
    w.i32(4, heroIndex);
    w.byte(8, isGoToDownline ? 1 : 0);
    return w.take();
}

std::vector<uint8_t> gameOver(bool player1Won, double useTime)
{
    Writer w(kPacketGameOver, 16);
    w.byte(4, player1Won ? 1 : 0);
    w.f64(8, useTime);
    return w.take();
}

std::vector<uint8_t> again()
{
    return Writer(kPacketAgain, 4).take();
}

std::vector<uint8_t> cancelAgain()
{
    return Writer(kPacketCancelAgain, 4).take();
}

std::vector<uint8_t> againAllReady(int32_t difficulty)
{
    Writer w(kPacketAgainAllReady, 8);
    w.i32(4, difficulty);
    return w.take();
}

std::vector<uint8_t> score(int32_t wins, int32_t losses)
{
    Writer w(kPacketScore, 12);
    w.i32(4, wins);
    w.i32(8, losses);
    return w.take();
}

std::vector<uint8_t> chat(const std::string& utf8Text)
{
    // Chat has no type word: the block is the raw text bytes, with no terminator.
    return std::vector<uint8_t>(utf8Text.begin(), utf8Text.end());
}

bool isValidUtf8(const uint8_t* s, size_t size)
{
    // Walks one code point at a time. The lead byte gives the number of continuation bytes and its
    // payload bits. Leads C0, C1 and F5 and above are refused, since they can only start overlong
    // forms or points beyond U+10FFFF.
    size_t i = 0;
    while (i < size) {
        const uint8_t c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false; // continuation byte first, overlong lead, or beyond U+10FFFF
        }
        // The lead needs `extra` more bytes after it: with size 2, a three-byte lead at i = 0
        // fails because 2 - 0 <= 2.
        if (size - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            const uint8_t cc = s[i + k];
            if ((cc & 0xC0) != 0x80)
                return false;
            // Example: E2 82 AC builds 0x2, then 0x82, then 0x20AC, which passes the checks below.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Rejects overlong three- and four-byte forms and the UTF-16 surrogate range; the
        // lead-byte range already excludes two-byte overlongs.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

bool decode(const uint8_t* data, size_t size, const Context& context, Record& out, std::string& why)
{
    // Clearing first means fields from an earlier record never show through a failed or shorter
    // one.
    out = Record();
    if (!data || size == 0)
        return fail(why, "empty block");
    // A text of one to three bytes has no whole type word: it can only be chat.
    const uint32_t type = size >= 4 ? u32(data) : static_cast<uint32_t>(kPacketChat);
    // Text whose first four bytes read as a number above kPacketScore arrives as chat, not as a
    // record.
    if (type == kPacketChat || type > kPacketScore) {
        if (size > kMaxChatBytes)
            return fail(why, "chat text too long");
        if (!isValidUtf8(data, size))
            return fail(why, "chat text is not UTF-8");
        // The text travels on as a C string; a NUL would cut it silently.
        if (std::memchr(data, 0, size))
            return fail(why, "chat text holds a NUL byte");
        out.type = kPacketChat;
        out.text.assign(reinterpret_cast<const char*>(data), size);
        return true;
    }
    // Longer blocks pass; bytes past the type's size are ignored.
    if (size < recordSize(type))
        return fail(why, "record shorter than its type");
    out.type = type;

    const int n = context.difficulty;
    switch (type) {
    case kPacketRandom:
        out.number = u32(data + 4);
        out.hero = i32(data + 8);
        out.mode = i32(data + 12);
        out.difficulty = i32(data + 16);
        if (out.hero < 0 || out.hero > 7)
            return fail(why, "hero out of range");
        // An invited player may still be in a single-player mode (1 or 2); it takes ours.
        if (out.mode != 0 && out.mode != 1 && out.mode != 2 && out.mode != 100)
            return fail(why, "mode unknown");
        // The sender's difficulty may still be a single-player one; game begin brings the match's.
        if (!validDifficulty(out.difficulty))
            return fail(why, "difficulty out of range");
        return true;
    case kPacketGameBegin:
    case kPacketAgainAllReady:
        out.difficulty = i32(data + 4);
        if (!validMatchDifficulty(out.difficulty, context.mode))
            return fail(why, "difficulty out of range for the mode");
        return true;
    case kPacketNewBlock: {
        out.x = f32(data + 4);
        out.y = f32(data + 8);
        out.w = f32(data + 12);
        out.h = f32(data + 16);
        out.lineIndex = i32(data + 20);
        // Online classic sends blocks for the opponent's half of the lines.
        const int lowest = context.mode == 0 ? n / 2 : 0;
        if (out.lineIndex < lowest || out.lineIndex >= n)
            return fail(why, "line out of range");
        if (!std::isfinite(out.x) || !std::isfinite(out.y) || !std::isfinite(out.w) || !std::isfinite(out.h))
            return fail(why, "block geometry not finite");
        if (out.w <= 0 || out.h <= 0)
            return fail(why, "block size not positive");
        // Position and size limits apply only when both field sizes are positive; otherwise only
        // finiteness and a positive size are checked.
        if (context.fieldWidth > 0 && context.fieldHeight > 0) {
            const float W = context.fieldWidth, H = context.fieldHeight;
            // Blocks wait to the right of the screen before they scroll in.
            if (out.x < -W || out.x > furthestBlockX(context.mode, n, W) || out.y < -H || out.y > 2 * H || out.w > W || out.h > H)
                return fail(why, "block outside the field");
        }
        return true;
    }
    case kPacketMoveHero:
        out.heroIndex = i32(data + 4);
        if (out.heroIndex < 0 || out.heroIndex >= n)
            return fail(why, "hero index out of range");
        return true;
    case kPacketJumpToLine:
        out.heroIndex = i32(data + 4);
        if (out.heroIndex < 0 || out.heroIndex >= n)
            return fail(why, "hero index out of range");
        // Only 0 and 1 are taken, so no other byte value can read as true.
        if (data[8] > 1)
            return fail(why, "direction flag not 0 or 1");
        out.isGoToDownline = data[8] == 1;
        return true;
    case kPacketGameOver:
        if (data[4] > 1)
            return fail(why, "winner flag not 0 or 1");
        out.player1Won = data[4] == 1;
        out.useTime = f64(data + 8);
        if (!std::isfinite(out.useTime) || out.useTime < 0)
            return fail(why, "time not finite or negative");
        // The peer's time may exceed this side's elapsed round time by at most kUseTimeTolerance.
        if (out.useTime > context.elapsed + kUseTimeTolerance)
            return fail(why, "time longer than the round");
        return true;
    case kPacketScore:
        out.wins = i32(data + 4);
        out.losses = i32(data + 8);
        // Only the sign is checked; there is no upper bound.
        if (out.wins < 0 || out.losses < 0)
            return fail(why, "negative count");
        return true;
    default: // 2, 7, 8: the type word is all
        return true;
    }
}

} // namespace MatchRecords
