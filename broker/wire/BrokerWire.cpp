/*
 * Encodes and decodes the broker's framed messages and checks the names and aliases they carry. A
 * frame is a four-byte little-endian body length, then an opcode byte and that opcode's fields;
 * strings carry a 16-bit length and byte blocks a 32-bit one. encode() checks fields with
 * validFields before writing. decode() reads each field under its own byte limit, requires the
 * body to be used up, then runs the same validFields. FrameReader gathers received bytes and cuts
 * whole bodies out of them one at a time.
 */
#include "broker/wire/BrokerWire.h"

#include "unicode/BlankText.h"
#include "unicode/CharacterCut.h"

#include <cstring>

namespace brokerwire {

namespace {

// Allowed bytes for ids, groups and board names are ASCII letters, digits and _ . : -, so any byte
// of 0x80 or above fails.
bool isNameChar(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == ':' || c == '-';
}

bool isName(const std::string& s, size_t maxBytes)
{
    if (s.empty() || s.size() > maxBytes)
        return false;
    for (unsigned char c : s) {
        if (!isNameChar(c))
            return false;
    }
    return true;
}

// Length of the UTF-8 sequence starting at bytes[i], or 0 when it is not a valid one.
size_t utf8SequenceAt(const uint8_t* bytes, size_t size, size_t i, uint32_t* codePoint)
{
    // The lead byte gives the length and its payload bits, and each following byte must be a
    // continuation byte adding six bits. For C3 A9, cp = (0x03 << 6) | 0x29 = 0xE9, not below the
    // two-byte minimum 0x80, so two bytes are taken; C0 80 gives 0 and is refused.
    const uint8_t b0 = bytes[i];
    size_t length;
    uint32_t cp;
    uint32_t min;
    if (b0 < 0x80) {
        *codePoint = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        length = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input is refused rather than read past; the caller
    // keeps i below size.
    if (size - i < length)
        return 0;
    for (size_t k = 1; k < length; ++k) {
        const uint8_t b = bytes[i + k];
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point are not UTF-8.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    *codePoint = cp;
    return length;
}

bool isControl(uint32_t cp)
{
    // C0 controls below space, DEL, and the C1 range up to 0x9F.
    return cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
}

// Appends fields to one buffer in little-endian order, so 0x1234 as u16 gives 34 then 12. str()
// keeps only the low 16 bits of the size, so a string must be shorter than 65536 bytes before it
// is written.
class Writer
{
public:
    void u8(uint8_t v) { _out.push_back(v); }
    void u16(uint16_t v)
    {
        u8(static_cast<uint8_t>(v));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            u8(static_cast<uint8_t>(v >> (8 * i)));
    }
    // The two's complement bits are written as they are, so -1 becomes eight 0xFF bytes and
    // Reader::i64 reads it back as -1.
    void i64(int64_t v)
    {
        const uint64_t u = static_cast<uint64_t>(v);
        for (int i = 0; i < 8; ++i)
            u8(static_cast<uint8_t>(u >> (8 * i)));
    }
    void str(const std::string& s)
    {
        u16(static_cast<uint16_t>(s.size()));
        _out.insert(_out.end(), s.begin(), s.end());
    }
    void block(const std::vector<uint8_t>& b)
    {
        u32(static_cast<uint32_t>(b.size()));
        _out.insert(_out.end(), b.begin(), b.end());
    }
    std::vector<uint8_t>& bytes() { return _out; }

private:
    std::vector<uint8_t> _out;
};

// Each read fails, leaving the position unmoved, when too few bytes remain. The checks take the
// form _size - _at < n, which cannot overflow because _at never passes _size.
class Reader
{
public:
    Reader(const uint8_t* bytes, size_t size) : _p(bytes), _size(size) {}

    bool u8(uint8_t& v)
    {
        if (_size - _at < 1)
            return false;
        v = _p[_at++];
        return true;
    }
    bool u16(uint16_t& v)
    {
        if (_size - _at < 2)
            return false;
        v = static_cast<uint16_t>(_p[_at] | (_p[_at + 1] << 8));
        _at += 2;
        return true;
    }
    bool u32(uint32_t& v)
    {
        if (_size - _at < 4)
            return false;
        v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(_p[_at + i]) << (8 * i);
        _at += 4;
        return true;
    }
    bool i64(int64_t& v)
    {
        if (_size - _at < 8)
            return false;
        uint64_t u = 0;
        for (int i = 0; i < 8; ++i)
            u |= static_cast<uint64_t>(_p[_at + i]) << (8 * i);
        _at += 8;
        v = static_cast<int64_t>(u);
        return true;
    }
    bool str(std::string& s, size_t maxBytes)
    {
        uint16_t n;
        // The length is checked against the field's own limit before any byte is copied, so a
        // prefix of 65535 on a 20-byte limit fails at once.
        if (!u16(n) || n > maxBytes || _size - _at < n)
            return false;
        s.assign(reinterpret_cast<const char*>(_p + _at), n);
        _at += n;
        return true;
    }
    bool block(std::vector<uint8_t>& b, size_t maxBytes)
    {
        uint32_t n;
        if (!u32(n) || n > maxBytes || _size - _at < n)
            return false;
        b.assign(_p + _at, _p + _at + n);
        _at += n;
        return true;
    }
    // Decoders use this to refuse trailing bytes, so each message has one encoding.
    bool atEnd() const { return _at == _size; }

private:
    const uint8_t* _p;
    size_t _size;
    size_t _at = 0;
};

// Checks field contents for an opcode, shared by encode and decode; an opcode with no case returns
// false. ScoreAnswer shares Error's text rule once its board name passes.
bool validFields(const Message& m)
{
    switch (m.op) {
    case Opcode::Hello:
        return isValidPlayerId(m.playerId) && isValidAlias(m.alias) && m.data.size() == kPublicKeyBytes;
    case Opcode::Proof:
        return m.data.size() == kProofBytes;
    case Opcode::Challenge:
        return m.data.size() == kNonceBytes;
    case Opcode::Pong:
    case Opcode::Ping:
    case Opcode::Heartbeat:
    case Opcode::HeartbeatAck:
        return true;
    case Opcode::PeerSilent:
        return isValidPlayerId(m.playerId) && m.score >= 0;
    case Opcode::Decline:
    case Opcode::Declined:
        return isValidPlayerId(m.playerId);
    case Opcode::Uninvited:
        return isValidPlayerId(m.playerId);
    case Opcode::Find:
        return isValidGroup(m.group);
    case Opcode::Cancel:
    case Opcode::Leave:
        return true;
    case Opcode::Data:
        return m.data.size() <= kMaxDataBytes;
    case Opcode::ReportScore:
    case Opcode::QueryScores:
        return isValidLeaderboard(m.leaderboard);
    case Opcode::Invite:
        return isValidPlayerId(m.playerId) && isValidGroup(m.group);
    case Opcode::Accept:
    case Opcode::Welcome:
        return isValidPlayerId(m.playerId);
    case Opcode::Matched:
        // A Matched message names exactly one peer, and its index is 0 or 1.
        if (m.index > 1 || m.peers.empty() || m.peers.size() > 1)
            return false;
        for (const Peer& p : m.peers) {
            if (!isValidPlayerId(p.playerId) || !isValidAlias(p.alias))
                return false;
        }
        return true;
    case Opcode::PeerState:
        return isValidPlayerId(m.playerId);
    case Opcode::Relayed:
        return isValidPlayerId(m.playerId) && m.data.size() <= kMaxDataBytes;
    case Opcode::ScoreAnswer:
        if (!isValidLeaderboard(m.leaderboard))
            return false;
        [[fallthrough]];
    case Opcode::Error:
        return m.text.size() <= kMaxErrorTextBytes &&
               isValidUtf8(reinterpret_cast<const uint8_t*>(m.text.data()), m.text.size());
    case Opcode::Invited:
        return isValidPlayerId(m.playerId) && isValidAlias(m.alias) && isValidGroup(m.group);
    case Opcode::QueryOnline:
    case Opcode::OnlineIds:
        // A QueryOnline must ask for at least one id, while an OnlineIds answer may be empty.
        if (m.ids.size() > kMaxPresenceIds || (m.op == Opcode::QueryOnline && m.ids.empty()))
            return false;
        for (const std::string& id : m.ids) {
            if (!isValidPlayerId(id))
                return false;
        }
        return true;
    case Opcode::FindPlayer:
        // isValidAlias accepts an empty alias, so emptiness is checked on its own.
        return !m.alias.empty() && isValidAlias(m.alias);
    case Opcode::PlayerFound:
        // Unlike most messages, the id may be empty here.
        return !m.alias.empty() && isValidAlias(m.alias) && (m.playerId.empty() || isValidPlayerId(m.playerId));
    case Opcode::Scores:
        if (!isValidLeaderboard(m.leaderboard) || m.entries.size() > kMaxScoreEntries)
            return false;
        for (const ScoreEntry& e : m.entries) {
            if (!isValidPlayerId(e.playerId) || !isValidAlias(e.alias))
                return false;
        }
        // Neither the place nor the number of listed rows may exceed the total. The own row is
        // checked only when place is nonzero, matching encode, which writes it only then.
        if (m.place > m.total || m.entries.size() > m.total)
            return false;
        return m.place == 0 || (isValidPlayerId(m.own.playerId) && isValidAlias(m.own.alias));
    }
    return false;
}

} // namespace

DeclineReason declineReasonOf(uint8_t byte)
{
    // Any byte is cast and switched on; a value with no case falls out of the switch, so an
    // unknown byte gives None, as 0 does.
    switch (static_cast<DeclineReason>(byte)) {
    case DeclineReason::Playing:
    case DeclineReason::NoAnswer:
    case DeclineReason::Busy:
        return static_cast<DeclineReason>(byte);
    case DeclineReason::None:
        break;
    }
    return DeclineReason::None;
}

bool isValidPlayerId(const std::string& id)
{
    return isName(id, kMaxPlayerIdBytes);
}

bool isValidGroup(const std::string& group)
{
    return isName(group, kMaxGroupBytes);
}

bool isValidLeaderboard(const std::string& name)
{
    return isName(name, kMaxLeaderboardBytes);
}

// True only when every byte belongs to a whole, well-formed sequence; an empty buffer passes.
bool isValidUtf8(const uint8_t* bytes, size_t size)
{
    for (size_t i = 0; i < size;) {
        uint32_t cp;
        size_t n = utf8SequenceAt(bytes, size, i, &cp);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

bool isValidAlias(const std::string& alias)
{
    // Control characters are refused as well as malformed UTF-8; the empty string passes.
    if (alias.size() > kMaxAliasBytes)
        return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(alias.data());
    for (size_t i = 0; i < alias.size();) {
        uint32_t cp;
        size_t n = utf8SequenceAt(bytes, alias.size(), i, &cp);
        if (n == 0 || isControl(cp))
            return false;
        i += n;
    }
    return true;
}

bool isBlankAlias(const std::string& alias)
{
    return unicodetext::isBlank(alias);
}

std::string aliasText(const std::string& text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    // Keeps the longest leading run of well-formed, non-control characters: "Ann\nBob" gives
    // "Ann", and a bad byte at the start gives "".
    size_t end = 0;
    while (end < text.size()) {
        uint32_t cp;
        size_t n = utf8SequenceAt(bytes, text.size(), end, &cp);
        if (n == 0 || isControl(cp))
            break;
        end += n;
    }
    return text.substr(0, end);
}

std::string sanitizeAlias(const std::string& text, size_t maxBytes)
{
    // The limit is clamped so the cut never asks for more than an alias may hold.
    if (maxBytes > kMaxAliasBytes)
        maxBytes = kMaxAliasBytes;
    // What is too long loses whole characters: no half flag or dangling joiner is shown.
    const std::string clean = aliasText(text);
    return clean.substr(0, unicodetext::characterCut(clean, maxBytes));
}

std::vector<uint8_t> encode(const Message& m)
{
    // Invalid fields give an empty result instead of a frame the other side would refuse.
    if (!validFields(m))
        return {};
    Writer w;
    // Written first so the body's size is known when it is patched into the four header bytes
    // below.
    w.u32(0); // the length, filled in below
    w.u8(static_cast<uint8_t>(m.op));
    switch (m.op) {
    case Opcode::Hello:
        w.str(m.playerId);
        w.str(m.alias);
        w.block(m.data);
        break;
    case Opcode::Proof:
    case Opcode::Challenge:
        w.block(m.data);
        break;
    case Opcode::Pong:
    case Opcode::Ping:
    case Opcode::Heartbeat:
    case Opcode::HeartbeatAck:
        break;
    case Opcode::PeerSilent:
        w.str(m.playerId);
        w.i64(m.score);
        break;
    case Opcode::Decline:
    case Opcode::Declined:
        w.str(m.playerId);
        // A zero reason is left out, matching decode, which refuses a written zero.
        if (m.reason != 0)
            w.u8(m.reason);
        break;
    case Opcode::Uninvited:
        w.str(m.playerId);
        break;
    case Opcode::Find:
        w.str(m.group);
        break;
    case Opcode::Cancel:
    case Opcode::Leave:
        break;
    case Opcode::Data:
        w.block(m.data);
        break;
    case Opcode::ReportScore:
        w.str(m.leaderboard);
        w.i64(m.score);
        break;
    case Opcode::QueryScores:
        w.str(m.leaderboard);
        break;
    case Opcode::Invite:
        w.str(m.playerId);
        w.str(m.group);
        break;
    case Opcode::Accept:
    case Opcode::Welcome:
        w.str(m.playerId);
        break;
    case Opcode::Matched:
        w.u32(m.matchId);
        w.u8(m.index);
        w.u8(static_cast<uint8_t>(m.peers.size()));
        for (const Peer& p : m.peers) {
            w.str(p.playerId);
            w.str(p.alias);
        }
        break;
    case Opcode::PeerState:
        w.str(m.playerId);
        w.u8(m.connected ? 1 : 0);
        break;
    case Opcode::Relayed:
        w.str(m.playerId);
        w.block(m.data);
        break;
    case Opcode::Error:
        w.u16(static_cast<uint16_t>(m.code));
        w.str(m.text);
        break;
    case Opcode::ScoreAnswer:
        w.str(m.leaderboard);
        w.i64(m.score);
        w.u16(static_cast<uint16_t>(m.code));
        w.str(m.text);
        break;
    case Opcode::Invited:
        w.str(m.playerId);
        w.str(m.alias);
        w.str(m.group);
        break;
    case Opcode::QueryOnline:
    case Opcode::OnlineIds:
        w.u8(static_cast<uint8_t>(m.ids.size()));
        for (const std::string& id : m.ids)
            w.str(id);
        break;
    case Opcode::FindPlayer:
        w.str(m.alias);
        break;
    case Opcode::PlayerFound:
        w.str(m.alias);
        w.str(m.playerId);
        break;
    case Opcode::Scores:
        w.str(m.leaderboard);
        w.u8(static_cast<uint8_t>(m.entries.size()));
        for (const ScoreEntry& e : m.entries) {
            w.str(e.playerId);
            w.str(e.alias);
            w.i64(e.score);
        }
        w.u32(m.total);
        w.u32(m.place);
        // The own row is on the wire only when place is nonzero.
        if (m.place > 0) {
            w.str(m.own.playerId);
            w.str(m.own.alias);
            w.i64(m.own.score);
        }
        break;
    }
    std::vector<uint8_t>& out = w.bytes();
    const size_t body = out.size() - kFrameHeaderBytes;
    // An oversized body gives an empty result; otherwise a 5-byte body gets the header 05 00 00
    // 00.
    if (body > kMaxFrameBody)
        return {};
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(body >> (8 * i));
    return std::move(out);
}

bool isHelloWithLongAlias(const uint8_t* body, size_t size)
{
    // Reads a Hello as decode does but lets the alias run to 65535 bytes. It is true only when the
    // layout is whole and the alias is longer than kMaxAliasBytes, so that case can be told apart
    // from other malformed frames. It checks layout only, not the characters of the id or alias.
    Reader r(body, size);
    Message m;
    uint8_t op = 0;
    return r.u8(op) && static_cast<Opcode>(op) == Opcode::Hello && r.str(m.playerId, kMaxPlayerIdBytes) &&
           r.str(m.alias, UINT16_MAX) && r.block(m.data, kPublicKeyBytes) && r.atEnd() &&
           m.alias.size() > kMaxAliasBytes;
}

bool decode(const uint8_t* body, size_t size, Message& out)
{
    // Reset first so no field from an earlier message survives a failed or shorter decode.
    out = Message();
    Reader r(body, size);
    uint8_t op;
    if (!r.u8(op))
        return false;
    // Any byte is cast; one with no case reaches default and fails.
    out.op = static_cast<Opcode>(op);
    bool ok = false;
    switch (out.op) {
    case Opcode::Hello:
        ok = r.str(out.playerId, kMaxPlayerIdBytes) && r.str(out.alias, kMaxAliasBytes) &&
             r.block(out.data, kPublicKeyBytes);
        break;
    case Opcode::Proof:
        ok = r.block(out.data, kProofBytes);
        break;
    case Opcode::Challenge:
        ok = r.block(out.data, kNonceBytes);
        break;
    case Opcode::Pong:
    case Opcode::Ping:
    case Opcode::Heartbeat:
    case Opcode::HeartbeatAck:
        ok = true;
        break;
    case Opcode::PeerSilent:
        ok = r.str(out.playerId, kMaxPlayerIdBytes) && r.i64(out.score) && out.score >= 0;
        break;
    case Opcode::Decline:
    case Opcode::Declined:
        ok = r.str(out.playerId, kMaxPlayerIdBytes);
        // The reason is optional; when written it is never zero (one encoding per message).
        if (ok && !r.atEnd())
            ok = r.u8(out.reason) && out.reason != 0;
        break;
    case Opcode::Uninvited:
        ok = r.str(out.playerId, kMaxPlayerIdBytes);
        break;
    case Opcode::Find:
        ok = r.str(out.group, kMaxGroupBytes);
        break;
    case Opcode::Cancel:
    case Opcode::Leave:
        ok = true;
        break;
    case Opcode::Data:
        ok = r.block(out.data, kMaxDataBytes);
        break;
    case Opcode::ReportScore:
        ok = r.str(out.leaderboard, kMaxLeaderboardBytes) && r.i64(out.score);
        break;
    case Opcode::QueryScores:
        ok = r.str(out.leaderboard, kMaxLeaderboardBytes);
        break;
    case Opcode::Invite:
        ok = r.str(out.playerId, kMaxPlayerIdBytes) && r.str(out.group, kMaxGroupBytes);
        break;
    case Opcode::Accept:
    case Opcode::Welcome:
        ok = r.str(out.playerId, kMaxPlayerIdBytes);
        break;
    case Opcode::Matched: {
        uint8_t count = 0;
        // Only a count of 1 is accepted, and the count is read before the loop, so a larger one
        // fails without reading any peer.
        ok = r.u32(out.matchId) && r.u8(out.index) && r.u8(count) && count == 1;
        for (uint8_t i = 0; ok && i < count; ++i) {
            Peer p;
            ok = r.str(p.playerId, kMaxPlayerIdBytes) && r.str(p.alias, kMaxAliasBytes);
            out.peers.push_back(std::move(p));
        }
        break;
    }
    case Opcode::PeerState: {
        uint8_t connected = 0;
        // Only 0 and 1 are accepted, so each state has one byte value.
        ok = r.str(out.playerId, kMaxPlayerIdBytes) && r.u8(connected) && connected <= 1;
        out.connected = connected == 1;
        break;
    }
    case Opcode::Relayed:
        ok = r.str(out.playerId, kMaxPlayerIdBytes) && r.block(out.data, kMaxDataBytes);
        break;
    case Opcode::Error: {
        uint16_t code = 0;
        ok = r.u16(code) && r.str(out.text, kMaxErrorTextBytes);
        // The code is cast as read; its value is not checked here.
        out.code = static_cast<ErrorCode>(code);
        break;
    }
    case Opcode::ScoreAnswer: {
        uint16_t code = 0;
        ok = r.str(out.leaderboard, kMaxLeaderboardBytes) && r.i64(out.score) && r.u16(code) &&
             r.str(out.text, kMaxErrorTextBytes);
        out.code = static_cast<ErrorCode>(code);
        break;
    }
    case Opcode::Invited:
        ok = r.str(out.playerId, kMaxPlayerIdBytes) && r.str(out.alias, kMaxAliasBytes) &&
             r.str(out.group, kMaxGroupBytes);
        break;
    case Opcode::QueryOnline:
    case Opcode::OnlineIds: {
        uint8_t count = 0;
        ok = r.u8(count) && count <= kMaxPresenceIds;
        for (uint8_t i = 0; ok && i < count; ++i) {
            std::string id;
            ok = r.str(id, kMaxPlayerIdBytes);
            out.ids.push_back(std::move(id));
        }
        break;
    }
    case Opcode::FindPlayer:
        ok = r.str(out.alias, kMaxAliasBytes);
        break;
    case Opcode::PlayerFound:
        ok = r.str(out.alias, kMaxAliasBytes) && r.str(out.playerId, kMaxPlayerIdBytes);
        break;
    case Opcode::Scores: {
        uint8_t count = 0;
        ok = r.str(out.leaderboard, kMaxLeaderboardBytes) && r.u8(count) && count <= kMaxScoreEntries;
        for (uint8_t i = 0; ok && i < count; ++i) {
            ScoreEntry e;
            ok = r.str(e.playerId, kMaxPlayerIdBytes) && r.str(e.alias, kMaxAliasBytes) && r.i64(e.score);
            out.entries.push_back(std::move(e));
        }
        // Total and place follow the entries even when the count is 0.
        ok = ok && r.u32(out.total) && r.u32(out.place);
        if (ok && out.place > 0)
            ok = r.str(out.own.playerId, kMaxPlayerIdBytes) && r.str(out.own.alias, kMaxAliasBytes) &&
                 r.i64(out.own.score);
        break;
    }
    default:
        return false;
    }
    // Trailing bytes fail through atEnd(). validFields then checks what the reads did not, such as
    // id characters and UTF-8.
    return ok && r.atEnd() && validFields(out);
}

void FrameReader::append(const uint8_t* bytes, size_t size)
{
    // Drop what was consumed before growing, so the buffer stays about one frame long.
    if (_start > 0 && _start == _buffer.size()) {
        _buffer.clear();
        _start = 0;
    } else if (_start > kMaxFrameBody) {
        _buffer.erase(_buffer.begin(), _buffer.begin() + static_cast<std::ptrdiff_t>(_start));
        _start = 0;
    }
    _buffer.insert(_buffer.end(), bytes, bytes + size);
}

FrameReader::Result FrameReader::next(std::vector<uint8_t>& body)
{
    // _start marks the first unread byte; everything before it has been handed out already.
    const size_t available = _buffer.size() - _start;
    if (available < kFrameHeaderBytes)
        return Result::NeedMore;
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= static_cast<uint32_t>(_buffer[_start + i]) << (8 * i);
    // A zero length is refused like an oversized one, since every body holds at least an opcode
    // byte.
    if (length == 0 || length > kMaxFrameBody)
        return Result::TooLong;
    // A partial body stays in place, with _start unchanged, until more bytes arrive.
    if (available - kFrameHeaderBytes < length)
        return Result::NeedMore;
    const auto from = _buffer.begin() + static_cast<std::ptrdiff_t>(_start + kFrameHeaderBytes);
    body.assign(from, from + length);
    _start += kFrameHeaderBytes + length;
    return Result::Frame;
}

} // namespace brokerwire
