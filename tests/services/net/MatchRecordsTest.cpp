/*
 * Tests the match record codec in MatchRecords. Each builder must write its fields as
 * little-endian 32-bit words, with floats and the double written by their bit patterns. decode
 * must turn well-formed bytes back into fields and refuse out-of-range, non-finite, truncated or
 * badly encoded blocks with a non-empty reason. The helpers le32, f32, f64 and cat assemble the
 * expected bytes by hand, separately from the builders. classic4 and withMode supply the local
 * Context each record is judged in. malformedRecords builds the shared table of refused blocks,
 * which this file checks and the net_test namespace exports for reuse.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/net/MatchRecords.h"
#include "tests/services/net/MalformedRecords.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes le32(uint32_t v)
{
    // Low byte first, so le32(0x80000001) gives 01 00 00 80, the layout every builder is expected
    // to produce.
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes f32(float v)
{
    uint32_t bits;
    // Copies the float's IEEE bits instead of converting its value, so f32(1.5f) yields the bits
    // 0x3FC00000 and not the integer 1.
    std::memcpy(&bits, &v, 4);
    return le32(bits);
}

Bytes f64(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    // The double goes out as two words with the low half first, so all eight bytes end up
    // little-endian.
    return cat({le32(uint32_t(bits)), le32(uint32_t(bits >> 32))});
}

struct Encoded
{
    const char* name;
    Bytes bytes;
    Bytes expected;
};

// Each builder's bytes are compared with a hand-built layout. Chat carries no type word, only its
// raw UTF-8 text, so "héllo" is six bytes with é as C3 A9.
TEST(MatchRecords, EveryRecordHasItsSizeAndLittleEndianLayout)
{
    const std::vector<Encoded> table = {
        {"random", MatchRecords::random(0x80000001u, 5, 100, 3),
         cat({le32(0), le32(0x80000001u), le32(5), le32(100), le32(3)})},
        {"game begin", MatchRecords::gameBegin(6), cat({le32(1), le32(6)})},
        {"game start", MatchRecords::gameStart(), le32(2)},
        {"new block", MatchRecords::newBlock(1.5f, -2.25f, 40, 60, 3),
         cat({le32(3), f32(1.5f), f32(-2.25f), f32(40), f32(60), le32(3)})},
        {"move hero", MatchRecords::moveHero(2), cat({le32(4), le32(2), le32(0)})},
        {"jump to line down", MatchRecords::jumpToLine(1, true), cat({le32(5), le32(1), {1, 0, 0, 0}})},
        {"jump to line up", MatchRecords::jumpToLine(3, false), cat({le32(5), le32(3), {0, 0, 0, 0}})},
        {"game over", MatchRecords::gameOver(true, 12.3456), cat({le32(6), {1, 0, 0, 0}, f64(12.3456)})},
        {"again", MatchRecords::again(), le32(7)},
        {"cancel again", MatchRecords::cancelAgain(), le32(8)},
        {"again all ready", MatchRecords::againAllReady(4), cat({le32(9), le32(4)})},
        {"score", MatchRecords::score(3, -1), cat({le32(11), le32(3), le32(0xFFFFFFFFu)})},
        {"chat", MatchRecords::chat("héllo"), Bytes{'h', 0xC3, 0xA9, 'l', 'l', 'o'}},
    };
    for (const Encoded& e : table)
        EXPECT_EQ(e.bytes, e.expected) << e.name;

    // The fixed size for each type word. For example, new block is 24 bytes: the type word, four
    // floats and the line word. Game over is 16: the type word, the winner flag word and an
    // eight-byte time. Type 10, which decodes as chat, is not listed.
    const std::vector<std::pair<uint32_t, size_t>> sizes = {{0, 20}, {1, 8},  {2, 4}, {3, 24}, {4, 12}, {5, 12},
                                                             {6, 16}, {7, 4}, {8, 4}, {9, 8},  {11, 12}};
    for (auto [type, size] : sizes)
        EXPECT_EQ(MatchRecords::recordSize(type), size) << "type " << type;
}

MatchRecords::Context classic4()
{
    // The local state most cases are judged in: classic mode with 4 lines, 10 s into the round, on
    // a 1136 by 640 field. The elapsed time bounds the game-over time and the field size bounds
    // block positions.
    MatchRecords::Context c;
    c.mode = 0;
    c.difficulty = 4;
    c.elapsed = 10;
    c.fieldWidth = 1136;
    c.fieldHeight = 640;
    return c;
}

TEST(MatchRecords, ChatIsAnyBlockWhoseFirstWordIsTenOrAboveEleven)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        bool chat;
    };
    // A first word of 10 with text after it still has NUL bytes inside that word, so it is read as
    // chat and then refused. Words 9 and 11 are fixed-size records. A block whose first word is 12
    // or larger, or that is shorter than a word, is taken as chat.
    const std::vector<Case> cases = {
        {"first word 10", cat({le32(10), {'h', 'i'}}), false}, // holds NULs: read as chat, then refused
        {"newline text", Bytes{'\n', 'a', 'b', 'c'}, true},
        {"first word 12", Bytes{12, 'a', 'b', 'c'}, true},
        {"printable first byte", Bytes{'G', 'G', '!', '!', '?'}, true},
        {"one byte", Bytes{'k'}, true},
        {"three bytes", Bytes{'o', 'k', '!'}, true},
        {"first word 11 is the score", cat({le32(11), le32(1), le32(2)}), false},
        {"first word 9", cat({le32(9), le32(4)}), false},
    };
    for (const Case& c : cases) {
        MatchRecords::Record r;
        std::string why;
        const bool ok = MatchRecords::decode(c.bytes.data(), c.bytes.size(), classic4(), r, why);
        // For the non-chat cases it is enough that the result is not chat. For chat the text must
        // be the whole block unchanged, including its first four bytes.
        EXPECT_EQ(ok && r.type == kPacketChat, c.chat) << c.name << ": " << why;
        if (c.chat) {
            EXPECT_EQ(r.text, std::string(c.bytes.begin(), c.bytes.end())) << c.name;
        }
    }
    // A type word of 10 is chat all the same: the text "\n\0\0\0" is refused only for its NULs.
    MatchRecords::Record r;
    std::string why;
    const Bytes ten = le32(10);
    // The four bytes 0A 00 00 00 alone are refused too, and the reason shows they were judged as
    // chat text rather than as an unknown type.
    EXPECT_FALSE(MatchRecords::decode(ten.data(), ten.size(), classic4(), r, why));
    EXPECT_EQ(why, "chat text holds a NUL byte");
}

TEST(MatchRecords, WellFormedRecordsDecodeToTheirFields)
{
    MatchRecords::Record r;
    std::string why;
    const Bytes block = MatchRecords::newBlock(700.5f, 120.25f, 40, 60, 3);
    ASSERT_TRUE(MatchRecords::decode(block.data(), block.size(), classic4(), r, why)) << why;
    EXPECT_EQ(r.type, kPacketNewBlock);
    EXPECT_FLOAT_EQ(r.x, 700.5f);
    EXPECT_FLOAT_EQ(r.y, 120.25f);
    EXPECT_EQ(r.lineIndex, 3);

    // 0xFFFFFFFF checks that the number comes back as the full unsigned word. Mode 100 with
    // difficulty 2 is accepted even though classic4 is classic with 4 lines, so a random record is
    // not tied to the local mode.
    const Bytes random = MatchRecords::random(0xFFFFFFFFu, 7, 100, 2);
    ASSERT_TRUE(MatchRecords::decode(random.data(), random.size(), classic4(), r, why)) << why;
    EXPECT_EQ(r.number, 0xFFFFFFFFu);
    EXPECT_EQ(r.hero, 7);
    EXPECT_EQ(r.mode, 100);
    EXPECT_EQ(r.difficulty, 2);
    // An invited player may still be in a single-player mode when it sends its number.
    for (int mode : {1, 2}) {
        const Bytes single = MatchRecords::random(5, 1, mode, 3);
        ASSERT_TRUE(MatchRecords::decode(single.data(), single.size(), classic4(), r, why)) << mode << why;
        EXPECT_EQ(r.mode, mode);
    }

    const Bytes over = MatchRecords::gameOver(false, 9.75);
    ASSERT_TRUE(MatchRecords::decode(over.data(), over.size(), classic4(), r, why)) << why;
    EXPECT_FALSE(r.player1Won);
    EXPECT_DOUBLE_EQ(r.useTime, 9.75);

    // Longer than the type's size: the fields are read, the rest is ignored.
    Bytes longer = MatchRecords::moveHero(3);
    longer.push_back(0xEE);
    ASSERT_TRUE(MatchRecords::decode(longer.data(), longer.size(), classic4(), r, why)) << why;
    EXPECT_EQ(r.heroIndex, 3);
}

MatchRecords::Context withMode(int mode, int difficulty)
{
    MatchRecords::Context c = classic4();
    c.mode = mode;
    c.difficulty = difficulty;
    return c;
}

// Drops the last byte, leaving a record one byte short of its type's size.
Bytes truncated(Bytes b)
{
    b.pop_back();
    return b;
}

// Overwrites one byte of a built record, to place values the bool-taking builders cannot write,
// such as a flag word of 2 or 7.
Bytes withByte(Bytes b, size_t at, uint8_t v)
{
    b[at] = v;
    return b;
}

} // namespace

namespace net_test {

// Each entry is judged in the context given with it: classic is classic4, and survive is mode 100
// with 5 lines. The line rules differ by mode. Classic with n lines takes lines n/2 to n-1, so
// with 4 lines, 1 and 4 are refused and 2 is accepted; survive takes 0 to n-1. A game-over time
// must be finite, not negative and not past elapsed plus kUseTimeTolerance, so 10.6 is refused
// after 10 s.
std::vector<Malformed> malformedRecords()
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto classic = classic4();
    const auto survive = withMode(100, 5);
    std::vector<Malformed> table = {
        {"random: hero 8", MatchRecords::random(1, 8, 0, 4), classic},
        {"random: hero -1", MatchRecords::random(1, -1, 0, 4), classic},
        {"random: mode 3", MatchRecords::random(1, 0, 3, 4), classic},
        {"random: mode -1", MatchRecords::random(1, 0, -1, 4), classic},
        {"random: difficulty 7", MatchRecords::random(1, 0, 100, 7), classic},
        {"random: difficulty 1", MatchRecords::random(1, 0, 100, 1), classic},
        {"game begin: difficulty 7", MatchRecords::gameBegin(7), survive},
        {"game begin: difficulty 1", MatchRecords::gameBegin(1), survive},
        {"game begin: classic 5", MatchRecords::gameBegin(5), classic},
        {"game begin: classic 2", MatchRecords::gameBegin(2), classic},
        {"all ready: classic 3", MatchRecords::againAllReady(3), classic},
        {"all ready: difficulty -4", MatchRecords::againAllReady(-4), survive},
        {"block: classic line below the opponent's half", MatchRecords::newBlock(700, 100, 40, 60, 1), classic},
        {"block: line n", MatchRecords::newBlock(700, 100, 40, 60, 4), classic},
        {"block: survive line -1", MatchRecords::newBlock(700, 100, 40, 60, -1), survive},
        {"block: survive line 5", MatchRecords::newBlock(700, 100, 40, 60, 5), survive},
        {"block: x infinite", MatchRecords::newBlock(inf, 100, 40, 60, 3), classic},
        {"block: y NaN", MatchRecords::newBlock(700, nan, 40, 60, 3), classic},
        {"block: w NaN", MatchRecords::newBlock(700, 100, nan, 60, 3), classic},
        {"block: h infinite", MatchRecords::newBlock(700, 100, 40, inf, 3), classic},
        {"block: zero width", MatchRecords::newBlock(700, 100, 0, 60, 3), classic},
        {"block: negative height", MatchRecords::newBlock(700, 100, 40, -60, 3), classic},
        {"block: far right", MatchRecords::newBlock(1e7f, 100, 40, 60, 3), classic},
        {"block: far left", MatchRecords::newBlock(-5000, 100, 40, 60, 3), classic},
        {"block: far above", MatchRecords::newBlock(700, 5000, 40, 60, 3), classic},
        {"block: taller than the field", MatchRecords::newBlock(700, 100, 40, 1000, 3), classic},
        {"move: hero -1", MatchRecords::moveHero(-1), classic},
        {"move: hero n", MatchRecords::moveHero(4), classic},
        {"move: hero huge", MatchRecords::moveHero(0x7FFFFFFF), classic},
        {"jump to line: hero n", MatchRecords::jumpToLine(5, true), survive},
        {"jump to line: flag 2", withByte(MatchRecords::jumpToLine(1, true), 8, 2), survive},
        {"game over: winner flag 7", withByte(MatchRecords::gameOver(true, 1), 4, 7), classic},
        {"game over: time NaN", MatchRecords::gameOver(true, std::nan("")), classic},
        {"game over: time infinite", MatchRecords::gameOver(true, HUGE_VAL), classic},
        {"game over: time negative", MatchRecords::gameOver(true, -0.5), classic},
        {"game over: time past the round", MatchRecords::gameOver(true, 10.6), classic},
        {"score: negative wins", MatchRecords::score(-1, 0), classic},
        {"chat: invalid UTF-8", Bytes{'a', 'b', 0xC3, 0x28}, classic},
        {"chat: lone continuation byte", Bytes{0x80, 'a', 'b', 'c'}, classic},
        {"chat: overlong slash", Bytes{'x', 'y', 'z', 0xC0, 0xAF}, classic},
        {"chat: surrogate", Bytes{'x', 'y', 'z', 0xED, 0xA0, 0x80}, classic},
        {"chat: cut multibyte", Bytes{'x', 'y', 'z', 0xE6, 0x97}, classic},
        {"chat: beyond U+10FFFF", Bytes{'x', 'y', 'z', 0xF4, 0x90, 0x80, 0x80}, classic},
        {"chat: too long", Bytes(MatchRecords::kMaxChatBytes + 1, 'a'), classic},
        {"chat: NUL inside", Bytes{'a', 'b', 'c', 0, 'd'}, classic},
        {"empty", Bytes{}, classic},
    };
    // A record one byte shorter than its type's size, for every type.
    const std::vector<Bytes> whole = {MatchRecords::random(1, 0, 0, 4), MatchRecords::gameBegin(4),
                                      MatchRecords::newBlock(700, 100, 40, 60, 3), MatchRecords::moveHero(1),
                                      MatchRecords::jumpToLine(1, false), MatchRecords::gameOver(true, 1),
                                      MatchRecords::againAllReady(4), MatchRecords::score(1, 1)};
    // The names live in a function-static vector so that the table's const char* pointers stay
    // valid after the return, until the next call rebuilds the vector.
    static std::vector<std::string> names;
    names.clear();
    for (const Bytes& b : whole)
        names.push_back("short record of type " + std::to_string(b[0]));
    for (size_t i = 0; i < whole.size(); ++i)
        table.push_back({names[i].c_str(), truncated(whole[i]), classic});
    return table;
}

} // namespace net_test

namespace {

using net_test::Malformed;
using net_test::malformedRecords;

// Besides being refused, every case must leave a reason in why, so no refusal is silent.
TEST(MatchRecords, EveryMalformedRecordIsRefusedWithAReason)
{
    for (const Malformed& m : malformedRecords()) {
        MatchRecords::Record r;
        std::string why;
        EXPECT_FALSE(MatchRecords::decode(m.bytes.data(), m.bytes.size(), m.context, r, why)) << m.name;
        EXPECT_FALSE(why.empty()) << m.name;
    }
}

// Each case sits on the accepted side of a limit that the malformed table crosses. A chat of
// exactly kMaxChatBytes passes where one more byte is refused. An x of 2*1136+300 = 2572 lies
// inside classic4's furthest spawn point, 3*1136+200 = 3608.
TEST(MatchRecords, BoundaryValuesThatArePlayable)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        MatchRecords::Context context;
    };
    const std::vector<Case> cases = {
        {"classic line n/2", MatchRecords::newBlock(700, 100, 40, 60, 2), classic4()},
        {"classic n = 6 line 5", MatchRecords::newBlock(700, 100, 40, 60, 5), withMode(0, 6)},
        {"survive line 0", MatchRecords::newBlock(700, 100, 40, 60, 0), withMode(100, 5)},
        {"block waiting right of the screen", MatchRecords::newBlock(2 * 1136 + 300, 100, 40, 60, 3), classic4()},
        {"hero n - 1", MatchRecords::moveHero(3), classic4()},
        {"game begin classic 6", MatchRecords::gameBegin(6), classic4()},
        {"game begin survive 2", MatchRecords::gameBegin(2), withMode(100, 3)},
        {"random with a single-player difficulty", MatchRecords::random(5, 0, 0, 3), classic4()},
        {"time zero", MatchRecords::gameOver(false, 0), classic4()},
        {"time at elapsed plus tolerance", MatchRecords::gameOver(false, 10 + MatchRecords::kUseTimeTolerance),
         classic4()},
        {"chat of the longest length", Bytes(MatchRecords::kMaxChatBytes, 'a'), classic4()},
        {"chat with four-byte characters", Bytes{'x', 0xF0, 0x9F, 0x98, 0x80}, classic4()},
    };
    for (const Case& c : cases) {
        MatchRecords::Record r;
        std::string why;
        EXPECT_TRUE(MatchRecords::decode(c.bytes.data(), c.bytes.size(), c.context, r, why)) << c.name << ": " << why;
    }
}

} // namespace

// Probes each furthest allowed x from one unit inside to ten units beyond. With W = 680 and 4
// classic lines the limit is 2W + W + 200 = 2240, so x = 2239 passes and 2250 is refused. In
// survive the limit is 4W = 2720 whatever the line count.
TEST(MatchRecords, BlocksAreTakenAsFarOutAsTheHostsGeneratorPlacesThem)
{
    // The portrait field the game plays on. Classic: from W + 50n, each empty line of the
    // host's n/2 may push the spawn point a field further; survive stays below 4W.
    const float W = 680, H = 1136;
    struct Case
    {
        int mode;
        int n;
        float furthest;
    };
    const Case cases[] = {
        {0, 2, W + W + 50}, {0, 4, 2 * W + W + 200}, {0, 6, 3 * W + W + 300}, {100, 2, 4 * W}, {100, 6, 4 * W},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.n << " lines");
        MatchRecords::Context context;
        context.mode = c.mode;
        context.difficulty = c.n;
        context.fieldWidth = W;
        context.fieldHeight = H;
        MatchRecords::Record r;
        std::string why;
        // The top line is legal in both modes for n lines, so only x decides the outcome.
        const int line = c.n - 1;
        const Bytes inside = MatchRecords::newBlock(c.furthest - 1, 300, 60, 60, line);
        EXPECT_TRUE(MatchRecords::decode(inside.data(), inside.size(), context, r, why)) << why;
        const Bytes beyond = MatchRecords::newBlock(c.furthest + 10, 300, 60, 60, line);
        EXPECT_FALSE(MatchRecords::decode(beyond.data(), beyond.size(), context, r, why));
    }
}

