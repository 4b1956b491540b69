/*
 * Tests the broker's wire format end to end. encode() turns a Message into a frame: a 4-byte
 * little-endian body length, then the opcode byte and that opcode's fields; it returns an empty
 * vector when a field breaks the rules. decode() reads a body, from the opcode on and without the
 * header, back into a Message, and returns false for any short, long or malformed input.
 * FrameReader cuts such frames out of a byte stream. everyKind() supplies one valid sample per
 * opcode to the round-trip, truncation and stream tests, while the alias helpers are checked on
 * their own.
 */
#include <gtest/gtest.h>

#include "broker/wire/BrokerWire.h"

using namespace brokerwire;

namespace {

// Only op is set, so every other field keeps the Message default and a sample sets just the fields
// its opcode carries.
Message make(Opcode op)
{
    Message m;
    m.op = op;
    return m;
}

// One valid message of every opcode, with fields that exercise the encoding.
std::vector<Message> everyKind()
{
    // The order matters: the stream test calls everyKind() again and matches the n-th decoded
    // frame against the n-th entry, so both calls must build the same list.
    std::vector<Message> all;
    // m is reused, and each make() resets it so fields from the previous sample cannot leak into
    // the next one; the Scores and PlayerFound variants below skip the reset on purpose.
    Message m = make(Opcode::Hello);
    m.playerId = "P:0123abcd";
    m.alias = "Zoë 李";
    // The key is exactly kPublicKeyBytes long; the refusal test shows that one byte short, or no
    // key at all, is rejected.
    m.data.assign(kPublicKeyBytes, 0xA5);
    all.push_back(m);
    m = make(Opcode::Proof);
    // Counting bytes 0, 1, 2, … make a shifted or reordered byte show up as a mismatch after the
    // round trip.
    for (size_t i = 0; i < kProofBytes; ++i)
        m.data.push_back(static_cast<uint8_t>(i));
    all.push_back(m);
    m = make(Opcode::Challenge);
    m.data.assign(kNonceBytes, 0x5A);
    all.push_back(m);
    all.push_back(make(Opcode::Ping));
    all.push_back(make(Opcode::Pong));
    all.push_back(make(Opcode::Heartbeat));
    all.push_back(make(Opcode::HeartbeatAck));
    m = make(Opcode::PeerSilent);
    m.playerId = "P:b";
    m.score = 6500;
    all.push_back(m);
    m = make(Opcode::Find);
    m.group = "100";
    all.push_back(m);
    all.push_back(make(Opcode::Cancel));
    m = make(Opcode::Data);
    // All 256 byte values are used, so a byte that the encoder escaped or dropped would fail the
    // comparison.
    for (int i = 0; i < 256; ++i)
        m.data.push_back(static_cast<uint8_t>(i));
    all.push_back(m);
    all.push_back(make(Opcode::Leave));
    m = make(Opcode::ReportScore);
    m.leaderboard = "classic_4";
    // A negative score with eight distinct bytes checks that the sign survives and that the bytes
    // keep their order.
    m.score = -0x0102030405060708LL;
    all.push_back(m);
    m = make(Opcode::QueryScores);
    m.leaderboard = "classic_4";
    all.push_back(m);
    m = make(Opcode::Invite);
    m.playerId = "P:b";
    m.group = "0";
    all.push_back(m);
    m = make(Opcode::Accept);
    m.playerId = "P:a";
    all.push_back(m);
    m = make(Opcode::Welcome);
    m.playerId = "P:a";
    all.push_back(m);
    m = make(Opcode::Matched);
    m.matchId = 0xA1B2C3D4u;
    m.index = 1;
    m.peers = {{"P:b", "Bob"}};
    all.push_back(m);
    m = make(Opcode::PeerState);
    m.playerId = "P:b";
    m.connected = true;
    all.push_back(m);
    m = make(Opcode::Relayed);
    m.playerId = "P:b";
    m.data = {0, 0, 0, 0};
    all.push_back(m);
    m = make(Opcode::Error);
    m.code = ErrorCode::InviteGone;
    m.text = "gone";
    all.push_back(m);
    m = make(Opcode::Invited);
    m.playerId = "P:a";
    m.alias = "Ann";
    m.group = "0";
    all.push_back(m);
    m = make(Opcode::Scores);
    m.leaderboard = "survive_6";
    // The second row has an empty alias, which is accepted here, whereas the own row below must
    // have an id.
    m.entries = {{"P:a", "Ann", 61000}, {"P:b", "", 500}};
    // A place equal to the total (153 of 153) must be accepted; the refusal test rejects place 4
    // with a total of 3.
    m.total = 153;
    m.place = 153;
    m.own = {"P:z", "Zed", 3};
    all.push_back(m);
    // A second Scores sample keeps the same rows but has place 0 and a default-constructed own
    // entry.
    m.place = 0;
    m.own = ScoreEntry();
    all.push_back(m);
    m = make(Opcode::ScoreAnswer);
    m.leaderboard = "survive_6";
    m.score = 0x0102030405060708LL;
    m.code = ErrorCode::TooManyReports;
    m.text = "too many";
    all.push_back(m);
    m = make(Opcode::QueryOnline);
    m.ids = {"P:a", "P:b"};
    all.push_back(m);
    m = make(Opcode::OnlineIds);
    m.ids = {"P:b"};
    all.push_back(m);
    m = make(Opcode::FindPlayer);
    m.alias = "李 Zoë";
    all.push_back(m);
    m = make(Opcode::PlayerFound);
    m.alias = "李 Zoë";
    m.playerId = "P:z";
    all.push_back(m);
    // The same PlayerFound answer with an empty id must still encode, although a Hello with an
    // empty id is refused.
    m.playerId.clear(); // nobody has it
    all.push_back(m);
    // A plain NO has no reason byte (the form from before there were reasons).
    m = make(Opcode::Decline);
    m.playerId = "P:a";
    all.push_back(m);
    m = make(Opcode::Declined);
    m.playerId = "P:b";
    all.push_back(m);
    m = make(Opcode::Uninvited);
    m.playerId = "P:c";
    all.push_back(m);
    return all;
}

// Each field is compared with its own EXPECT_EQ so a failure names the field; a field added to
// Message needs a line here, or the round trip will not check it.
void expectSame(const Message& a, const Message& b)
{
    EXPECT_EQ(a.op, b.op);
    EXPECT_EQ(a.playerId, b.playerId);
    EXPECT_EQ(a.alias, b.alias);
    EXPECT_EQ(a.group, b.group);
    EXPECT_EQ(a.leaderboard, b.leaderboard);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.data, b.data);
    EXPECT_EQ(a.score, b.score);
    EXPECT_EQ(a.matchId, b.matchId);
    EXPECT_EQ(a.index, b.index);
    EXPECT_EQ(a.connected, b.connected);
    EXPECT_EQ(a.code, b.code);
    EXPECT_EQ(a.peers, b.peers);
    EXPECT_EQ(a.entries, b.entries);
    EXPECT_EQ(a.total, b.total);
    EXPECT_EQ(a.place, b.place);
    EXPECT_EQ(a.own, b.own);
    EXPECT_EQ(a.ids, b.ids);
    EXPECT_EQ(a.reason, b.reason);
}

TEST(BrokerWire, EveryKindSurvivesTheRoundTrip)
{
    for (const Message& m : everyKind()) {
        // The opcode number is traced so a failure inside the loop shows which sample broke.
        SCOPED_TRACE(static_cast<int>(m.op));
        std::vector<uint8_t> frame = encode(m);
        ASSERT_GT(frame.size(), kFrameHeaderBytes);
        // This rebuilds the little-endian length, so bytes 10 00 00 00 give 16. The top byte is
        // cast first so its shift by 24 is done as unsigned.
        const uint32_t length = frame[0] | frame[1] << 8 | frame[2] << 16 | static_cast<uint32_t>(frame[3]) << 24;
        EXPECT_EQ(length, frame.size() - kFrameHeaderBytes);
        EXPECT_EQ(frame[4], static_cast<uint8_t>(m.op));
        Message back;
        // The 4 header bytes are skipped because decode() takes the body only, starting at the
        // opcode.
        ASSERT_TRUE(decode(frame.data() + 4, frame.size() - 4, back));
        expectSame(m, back);
    }
}

TEST(BrokerWire, FieldsAreLittleEndian)
{
    Message m = make(Opcode::ReportScore);
    m.leaderboard = "b";
    m.score = 0x0102030405060708LL;
    // The expected layout is header at 0–3, opcode at 4, length 01 00 at 5–6, 'b' at 7 and the
    // score at 8–15, so 0x08 lands at 8 and 0x01 at 15.
    std::vector<uint8_t> frame = encode(m);
    // header (4), opcode, string length 01 00, 'b', then the score low byte first
    ASSERT_EQ(frame.size(), 4u + 1 + 2 + 1 + 8);
    EXPECT_EQ(frame[5], 1);
    EXPECT_EQ(frame[6], 0);
    EXPECT_EQ(frame[8], 0x08);
    EXPECT_EQ(frame[15], 0x01);
}

TEST(BrokerWire, EveryTruncationAndEveryExtraByteIsRefused)
{
    for (const Message& m : everyKind()) {
        SCOPED_TRACE(static_cast<int>(m.op));
        std::vector<uint8_t> body = encode(m);
        // Removing the header leaves exactly the body that decode() takes.
        body.erase(body.begin(), body.begin() + 4);
        Message out;
        // Every strict prefix is refused, from the empty one (n = 0) up to one byte short, so no
        // field may be treated as optional by running out of input.
        for (size_t n = 0; n < body.size(); ++n)
            EXPECT_FALSE(decode(body.data(), n, out)) << "prefix " << n;
        // One trailing zero must also be refused: decode() accepts only a body whose length
        // matches its fields exactly.
        body.push_back(0);
        EXPECT_FALSE(decode(body.data(), body.size(), out));
    }
}

// The reason of a NO is one optional byte after the id: written only when there is one, never
// zero, and a value this side does not know is carried as sent but read as a plain NO.
TEST(BrokerWire, ADeclineCarriesItsReasonAsOneOptionalByte)
{
    // Each case gives the bytes after the id, whether decode() should accept them, the raw reason
    // byte expected, and what declineReasonOf() should make of that byte.
    struct Case
    {
        const char* what;
        std::vector<uint8_t> tail; // after the id
        bool decodes;
        uint8_t reason;
        DeclineReason meaning;
    };
    // The values 200 and 4 decode and keep their raw byte but mean None. A written 0 is refused
    // because leaving the byte out already means no reason, and two bytes are refused as trailing
    // data.
    const Case cases[] = {
        {"no reason", {}, true, 0, DeclineReason::None},
        {"playing", {1}, true, 1, DeclineReason::Playing},
        {"no answer", {2}, true, 2, DeclineReason::NoAnswer},
        {"unknown", {200}, true, 200, DeclineReason::None},
        {"busy", {3}, true, 3, DeclineReason::Busy},
        {"just past the known", {4}, true, 4, DeclineReason::None},
        {"a written zero", {0}, false, 0, DeclineReason::None},
        {"two bytes", {1, 1}, false, 0, DeclineReason::None},
    };
    for (Opcode op : {Opcode::Decline, Opcode::Declined}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " in opcode " + std::to_string(static_cast<int>(op)));
            // The body is built by hand: the opcode, the id length 3 as little-endian 03 00, then
            // the three id bytes.
            std::vector<uint8_t> body = {static_cast<uint8_t>(op), 3, 0, 'P', ':', 'a'};
            body.insert(body.end(), c.tail.begin(), c.tail.end());
            Message out;
            ASSERT_EQ(decode(body.data(), body.size(), out), c.decodes);
            if (!c.decodes)
                continue;
            EXPECT_EQ(out.playerId, "P:a");
            EXPECT_EQ(out.reason, c.reason);
            EXPECT_EQ(declineReasonOf(out.reason), c.meaning);
            // Written back byte for byte.
            std::vector<uint8_t> frame = encode(out);
            ASSERT_GT(frame.size(), kFrameHeaderBytes);
            EXPECT_EQ(std::vector<uint8_t>(frame.begin() + kFrameHeaderBytes, frame.end()), body);
        }
    }
}

// The first half expects encode() to return an empty vector for each bad message; the second half
// feeds hand-written bodies to decode().
TEST(BrokerWire, BadFieldsAreRefusedBothWays)
{
    struct Case
    {
        const char* what;
        Message message;
    };
    std::vector<Case> cases;
    // Each case changes one field of an otherwise valid Hello. The alias is cleared again before
    // the key cases, so a refusal there can only come from the key.
    Message m = make(Opcode::Hello);
    m.data.assign(kPublicKeyBytes, 1); // only the field named below is wrong
    m.playerId = "";
    cases.push_back({"empty id", m});
    m.playerId = "a b";
    cases.push_back({"space in id", m});
    m.playerId = std::string(kMaxPlayerIdBytes + 1, 'a');
    cases.push_back({"long id", m});
    m.playerId = "ok";
    m.alias = "tab\there";
    cases.push_back({"control in alias", m});
    m.alias = "\xC3\x28";
    cases.push_back({"invalid UTF-8 alias", m});
    m.alias = "\xC0\xAF";
    cases.push_back({"overlong UTF-8 alias", m});
    m.alias = "\xED\xA0\x80";
    cases.push_back({"surrogate in alias", m});
    m.alias = std::string(kMaxAliasBytes + 1, 'a');
    cases.push_back({"long alias", m});
    m.alias = "";
    m.data.assign(kPublicKeyBytes - 1, 1);
    cases.push_back({"short key", m});
    m.data.clear();
    cases.push_back({"no key", m});
    m = make(Opcode::Proof);
    m.data.assign(kProofBytes + 1, 1);
    cases.push_back({"long proof", m});
    m = make(Opcode::Challenge);
    m.data.assign(kNonceBytes - 1, 1);
    cases.push_back({"short nonce", m});
    m = make(Opcode::Find);
    m.group = "";
    cases.push_back({"empty group", m});
    m.group = std::string(kMaxGroupBytes + 1, '1');
    cases.push_back({"long group", m});
    m.group = "../x";
    cases.push_back({"slash in group", m});
    m = make(Opcode::Data);
    m.data.assign(kMaxDataBytes + 1, 0);
    cases.push_back({"long data", m});
    m = make(Opcode::Matched);
    m.peers = {{"a", "A"}};
    m.index = 2;
    cases.push_back({"index out of range", m});
    m.index = 0;
    m.peers.clear();
    cases.push_back({"no peer", m});
    m = make(Opcode::Scores);
    m.leaderboard = "x";
    // Entries are one over kMaxScoreEntries while the total of 1000 is large enough, so only the
    // row count can cause the refusal.
    m.entries.assign(kMaxScoreEntries + 1, ScoreEntry{"a", "A", 1});
    m.total = 1000;
    cases.push_back({"too many entries", m});
    // Three rows with a total of 2 is refused: the rows may not outnumber the total.
    m.entries.assign(3, ScoreEntry{"a", "A", 1});
    m.total = 2;
    cases.push_back({"more rows than the total", m});
    m.total = 3;
    m.place = 4;
    m.own = {"a", "A", 1};
    cases.push_back({"a place past the total", m});
    m.place = 3;
    m.own = {"", "A", 1};
    cases.push_back({"own row without an id", m});
    m = make(Opcode::ScoreAnswer);
    m.leaderboard = "";
    cases.push_back({"answer without a leaderboard", m});
    m.leaderboard = "x";
    m.text = "\xC3\x28";
    cases.push_back({"answer with invalid UTF-8", m});
    m = make(Opcode::QueryOnline);
    cases.push_back({"presence question naming nobody", m});
    m.ids.assign(kMaxPresenceIds + 1, "P:a");
    cases.push_back({"presence question naming too many", m});
    m.ids = {"P:a", "a b"};
    cases.push_back({"presence question with a bad id", m});
    m = make(Opcode::OnlineIds);
    m.ids.assign(kMaxPresenceIds + 1, "P:a");
    cases.push_back({"presence answer naming too many", m});
    m = make(Opcode::FindPlayer);
    cases.push_back({"empty name asked for", m});
    m.alias = "bell\x07";
    cases.push_back({"control in the name asked for", m});
    m = make(Opcode::PlayerFound);
    m.alias = "ann";
    m.playerId = "a b";
    cases.push_back({"found id that is not one", m});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(encode(c.message).empty());
    }

    // The decoder checks the same fields when a peer writes them by hand.
    // A hello whose only fault is the bell in its alias.
    std::vector<uint8_t> controlAlias = {0x01, 1, 0, 'a', 2, 0, 'x', 0x07, kPublicKeyBytes, 0, 0, 0};
    // After the opcode, the id "a", the alias "x" plus a bell at index 7 and a 4-byte block
    // length, the key bytes are appended so that only the alias is wrong.
    controlAlias.resize(controlAlias.size() + kPublicKeyBytes, 9);
    // The string length 0xFFFF claims far more bytes than the single one that follows.
    const uint8_t longString[] = {0x02, 0xFF, 0xFF, 'a'};
    const uint8_t unknownOpcode[] = {0x7F};
    // The last byte, 2, stands where badConnected expects its flag.
    const uint8_t badConnected[] = {0x83, 1, 0, 'a', 2};
    // A 4-byte block length of 0xFFFFFFFF with no bytes after it must be refused.
    const uint8_t hugeBlock[] = {0x04, 0xFF, 0xFF, 0xFF, 0xFF};
    Message out;
    EXPECT_FALSE(decode(controlAlias.data(), controlAlias.size(), out));
    // Replacing the bell with a plain letter must make the same bytes decode, which proves the
    // bell alone caused the refusal above.
    controlAlias[7] = 'y';
    EXPECT_TRUE(decode(controlAlias.data(), controlAlias.size(), out)) << "the same hello with a plain alias";
    EXPECT_FALSE(decode(longString, sizeof(longString), out));
    EXPECT_FALSE(decode(unknownOpcode, sizeof(unknownOpcode), out));
    EXPECT_FALSE(decode(badConnected, sizeof(badConnected), out));
    EXPECT_FALSE(decode(hugeBlock, sizeof(hugeBlock), out));
    // A null pointer with zero length is just an empty body and returns false.
    EXPECT_FALSE(decode(nullptr, 0, out));
    // A presence question announcing more ids than allowed is refused before they are read.
    std::vector<uint8_t> manyIds = {0x18, static_cast<uint8_t>(kMaxPresenceIds + 1)};
    // The loop appends kMaxPresenceIds + 1 ids, each written as 01 00 'a', to match the announced
    // count.
    for (size_t i = 0; i <= kMaxPresenceIds; ++i)
        manyIds.insert(manyIds.end(), {1, 0, 'a'});
    EXPECT_FALSE(decode(manyIds.data(), manyIds.size(), out));
    // Lowering the count to the maximum and dropping the last 3-byte id keeps the body exact, so
    // it must now decode.
    manyIds[1] = static_cast<uint8_t>(kMaxPresenceIds);
    manyIds.resize(manyIds.size() - 3);
    EXPECT_TRUE(decode(manyIds.data(), manyIds.size(), out)) << "the most it may name";
    EXPECT_EQ(out.ids.size(), kMaxPresenceIds);
}

TEST(BrokerWire, FramesAreCutOutOfAStreamFedByteByByte)
{
    // All sample frames are joined back to back, as they would arrive on one connection.
    std::vector<uint8_t> stream;
    for (const Message& m : everyKind()) {
        std::vector<uint8_t> frame = encode(m);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    FrameReader reader;
    std::vector<uint8_t> body;
    size_t count = 0;
    for (uint8_t byte : stream) {
        // Feeding one byte at a time splits headers and bodies at every possible point. The inner
        // while loop drains every frame that has become complete.
        reader.append(&byte, 1);
        while (reader.next(body) == FrameReader::Result::Frame) {
            Message m;
            ASSERT_TRUE(decode(body.data(), body.size(), m));
            EXPECT_EQ(m.op, everyKind()[count].op);
            ++count;
        }
    }
    // Every frame must come out and nothing may stay buffered, so the reader does not hold back or
    // invent bytes.
    EXPECT_EQ(count, everyKind().size());
    EXPECT_EQ(reader.buffered(), 0u);
}

TEST(BrokerWire, AZeroOrOversizedLengthStopsTheStream)
{
    // A zero length is TooLong even with a body byte behind it, so an empty frame can never be
    // accepted.
    const uint8_t zero[] = {0, 0, 0, 0, 1};
    const uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0xFF};
    // One past kMaxFrameBody must already stop the stream, as must the largest 32-bit value.
    const uint32_t over = kMaxFrameBody + 1;
    const uint8_t justOver[] = {static_cast<uint8_t>(over), static_cast<uint8_t>(over >> 8),
                                static_cast<uint8_t>(over >> 16), static_cast<uint8_t>(over >> 24)};
    for (const auto* bytes : {zero, huge, justOver}) {
        FrameReader reader;
        reader.append(bytes, 4);
        std::vector<uint8_t> body;
        EXPECT_EQ(reader.next(body), FrameReader::Result::TooLong);
    }
    // The largest allowed length waits for its body instead.
    const uint32_t max = kMaxFrameBody;
    // With a length of kMaxFrameBody and only one body byte, the reader must ask for more instead
    // of refusing.
    const uint8_t atMax[] = {static_cast<uint8_t>(max), static_cast<uint8_t>(max >> 8), 0, 0, 0x03};
    FrameReader reader;
    reader.append(atMax, sizeof(atMax));
    std::vector<uint8_t> body;
    EXPECT_EQ(reader.next(body), FrameReader::Result::NeedMore);
}

TEST(BrokerWire, AnAliasIsCutAtTheFirstBadCharacterAndNeverInsideOne)
{
    // The alias is cut at the newline and, in the next case, at the invalid 0xFF byte; in both,
    // only the part before is kept.
    EXPECT_EQ(sanitizeAlias("Ann\nSmith"), "Ann");
    EXPECT_EQ(sanitizeAlias("ok\xFFno"), "ok");
    // Seventy plain bytes are cut to kMaxAliasBytes.
    EXPECT_EQ(sanitizeAlias(std::string(70, 'x')), std::string(kMaxAliasBytes, 'x'));
    // 63 ASCII bytes then a 3-byte character: it does not fit and is left out whole.
    EXPECT_EQ(sanitizeAlias(std::string(63, 'x') + "李"), std::string(63, 'x'));
    // The second argument is a byte limit; two 3-byte characters fill 6 bytes exactly and both
    // stay.
    EXPECT_EQ(sanitizeAlias("李四", 6), "李四");
    // Whatever the cut at the DEL byte leaves must pass isValidAlias.
    EXPECT_TRUE(isValidAlias(sanitizeAlias("a\x7F" "b")));
}

// Blank is what draws nothing: spaces, joiners, fillers and marks with no letter to sit on; a
// drawn character (a braille blank is a pattern cell, a box where no font has it) is not.
TEST(BrokerWire, ABlankAliasIsOneThatDrawsNothing)
{
    struct Row
    {
        const char* what;
        std::string alias;
        bool blank;
    };
    // Rows marked true must count as blank; a drawn cell, a lone skin tone, a private-use
    // character or malformed bytes must not.
    const Row rows[] = {
        {"empty", "", true},
        {"spaces", "   ", true},
        {"wide and no-break spaces", "\u3000\u2003 \u00A0", true},
        {"combining marks alone", "\u0301\u0301\u0301", true},
        {"an enclosing mark alone", "\u20E3", true},
        {"a joiner and selectors", "\u200D\uFE0F\u200B", true},
        {"hangul fillers", "\u3164\uFFA0\u115F", true},
        {"tag letters", "\U000E0067\U000E0062", true},
        {"a soft hyphen", "\u00AD", true},
        {"a braille blank", "\u2800", false},
        {"a letter with marks", "e\u0301\u0301", false},
        {"a mark after a space", " \u0301x", false},
        {"a spacing letter", " a ", false},
        {"an emoji", "\U0001F923", false},
        {"a skin tone alone", "\U0001F3FD", false},
        {"a private-use character", "\uE000", false},
        {"malformed", "\xFF", false},
    };
    // row.what is printed on failure, since the aliases themselves may not show up readably.
    for (const Row& row : rows)
        EXPECT_EQ(isBlankAlias(row.alias), row.blank) << row.what;
}

} // namespace

