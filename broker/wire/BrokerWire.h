#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The match broker's wire format, shared by the broker and its clients. A frame is a 32-bit
// little-endian body length followed by the body: one opcode byte and the opcode's fields.
// Strings are a 16-bit little-endian length and their bytes; byte blocks a 32-bit length.
// Nothing read from the wire is trusted: every length is bounded and every field checked.
namespace brokerwire {

// Largest body a frame may announce; a longer one ends the connection.
constexpr uint32_t kMaxFrameBody = 16 * 1024;
// Largest opaque block relayed between the players of a match.
constexpr uint32_t kMaxDataBytes = 8 * 1024;
constexpr size_t kMaxPlayerIdBytes = 64;
constexpr size_t kMaxAliasBytes = 64;
constexpr size_t kMaxGroupBytes = 32;
constexpr size_t kMaxLeaderboardBytes = 64;
constexpr size_t kMaxErrorTextBytes = 200;
constexpr size_t kMaxScoreEntries = 100;
// A round time in milliseconds is at least 0 and below this: a day is more than any round lasts.
constexpr int64_t kRoundTimeBoundMs = 24LL * 3600 * 1000;
// Ids one presence question may name: the game asks about its list of past opponents.
constexpr size_t kMaxPresenceIds = 32;
constexpr size_t kFrameHeaderBytes = 4;
// Sign-in: the player's public key, the broker's nonce and the player's signature over it.
constexpr size_t kPublicKeyBytes = 32;
constexpr size_t kNonceBytes = 32;
constexpr size_t kProofBytes = 64;

enum class Opcode : uint8_t {
    // client -> broker
    Hello = 0x01,       // playerId, alias, data (the player's public key)
    Find = 0x02,        // group
    Cancel = 0x03,      // -
    Data = 0x04,        // data
    Leave = 0x05,       // -
    ReportScore = 0x06, // leaderboard, score
    QueryScores = 0x07, // leaderboard
    Invite = 0x08,      // playerId (the invitee), group
    Accept = 0x09,      // playerId (the inviter)
    Proof = 0x0A,       // data (the signature over the challenge)
    Pong = 0x0B,        // - (the answer to a ping)
    QueryOnline = 0x18, // ids (players the asker knows; which of them are signed in?)
    FindPlayer = 0x19,  // alias (a signed-in player's exact alias)
    Heartbeat = 0x0C,   // - (a signed-in client says it is there, every few seconds)
    Decline = 0x0D,     // playerId (the inviter whose invitation is turned down), reason (optional)
    // broker -> client
    Welcome = 0x81,  // playerId (as the broker knows it)
    Matched = 0x82,  // matchId, index, peers
    PeerState = 0x83, // playerId, connected
    Relayed = 0x84,  // playerId (the sender), data
    Error = 0x85,    // code, text
    Invited = 0x86,  // playerId, alias (the inviter), group
    Scores = 0x87,   // leaderboard, entries (the top rows), total, place and own (0: no row)
    Challenge = 0x88, // data (a fresh nonce)
    Ping = 0x89,      // - (the broker checks that a quiet player is still there)
    ScoreAnswer = 0x8E, // leaderboard, score, code (None: committed; else why not), text
    OnlineIds = 0x96,   // ids (those of the asked ones that are signed in, in the asked order)
    PlayerFound = 0x97, // alias (as asked), playerId (empty: no other signed-in player has it)
    HeartbeatAck = 0x8A, // - (the answer to a heartbeat: the broker is there)
    PeerSilent = 0x8B,   // playerId, score (milliseconds the partner has been silent); the match is over
    Declined = 0x8C,     // playerId (the invitee who turned the invitation down), reason (optional)
    Uninvited = 0x8D,    // playerId (the inviter whose invitation stands no more: called off or replaced)
};

// Why an invitation was turned down, the optional last byte of Decline and Declined. A plain
// NO writes no byte (as before there was a reason); a zero byte is never written, so it is
// refused. A value this side does not know reads as a plain NO where it is acted on.
enum class DeclineReason : uint8_t {
    None = 0,     // the invitee said NO or closed the offer
    Playing = 1,  // the invitee is in a round (or a match) and was not asked
    NoAnswer = 2, // the offer was left unanswered until it ran out
    Busy = 3,     // another invitation was on the invitee's screen: it was not asked
};
// The reason a received byte stands for: an unknown one is a plain NO.
DeclineReason declineReasonOf(uint8_t byte);

enum class ErrorCode : uint16_t {
    None = 0,
    NotSignedIn = 1,   // anything but hello before hello
    BadRequest = 2,    // an opcode or a field the broker refuses
    IdInUse = 3,       // another connection already signed in with this id
    NotInMatch = 4,    // data with no match to carry it
    AlreadyInMatch = 5,
    NoSuchPlayer = 6,  // the invitee is not connected
    InviteGone = 7,    // the inviter is no longer waiting for this player
    Full = 8,          // too many connections, or too many from one address
    Refused = 9,       // the sign-in proof does not match the id's key
    Replaced = 10,     // the same player signed in on another connection
    BadScore = 11,     // an unknown leaderboard or an impossible score
    TooManyReports = 16, // more scores than a player reports in that time; not kept
    StoreUnavailable = 17, // the broker cannot write its data file now; report again later
    TooManyInvitations = 18, // more invitations than a player sends in that time
    // A first sign-in with an id in the form the game used to make from random bytes: such an id
    // can be claimed by anyone who read it, so only ids this broker already holds are taken in
    // it. The player signs in with its key's own id instead.
    UnknownId = 22,
    // A single-player round time longer than the id has existed (since its first sign-in, with
    // an allowance): refused for now, taken once the id is old enough.
    ScoreTooSoon = 23,
    // An online board's round time from a player of no match the broker relayed, or longer
    // than what is left of it: refused for good.
    NotFromAMatch = 24,
    // More new ids from the sign-in's network than it may start in an hour: refused for now.
    TooManyNewPlayers = 25,
    TooManyQueries = 28, // who-is-online questions beyond the broker's allowance
    TooManyBoardQueries = 30, // leaderboard questions beyond the broker's allowance; not answered
};

struct Peer
{
    std::string playerId;
    std::string alias;
    bool operator==(const Peer& o) const { return playerId == o.playerId && alias == o.alias; }
};

struct ScoreEntry
{
    std::string playerId;
    std::string alias;
    int64_t score = 0;
    bool operator==(const ScoreEntry& o) const
    {
        return playerId == o.playerId && alias == o.alias && score == o.score;
    }
};

// One message of either direction; the opcode says which fields it carries.
struct Message
{
    Opcode op = Opcode::Hello;
    std::string playerId;
    std::string alias;
    std::string group;
    std::string leaderboard;
    std::string text;
    std::vector<uint8_t> data;
    int64_t score = 0;
    uint32_t matchId = 0;
    uint8_t index = 0; // this client's place in the match: 0 waited first, 1 came second
    bool connected = false;
    ErrorCode code = ErrorCode::None;
    std::vector<Peer> peers;
    std::vector<ScoreEntry> entries;
    uint32_t total = 0; // rows on the board
    uint32_t place = 0; // the asking player's place, 1 the best; 0 when it has no row
    ScoreEntry own;     // the asking player's row when place > 0
    std::vector<std::string> ids; // player ids of a presence question or answer
    uint8_t reason = 0; // Decline, Declined: a DeclineReason as sent (0: none written)
};

// Field checks, applied by both encoding and decoding.
bool isValidPlayerId(const std::string& id);   // 1..64 of [A-Za-z0-9_.:-]
bool isValidAlias(const std::string& alias);   // 0..64 bytes of UTF-8 with no control characters
// An alias that shows nothing: empty, or only spaces and other characters that draw no ink. A
// blank alias is no alias: the broker keeps and passes on none, the game names such a player as
// one without a name.
bool isBlankAlias(const std::string& alias);
bool isValidGroup(const std::string& group);   // 1..32 of [A-Za-z0-9_.:-]
bool isValidLeaderboard(const std::string& name); // 1..64 of [A-Za-z0-9_.:-]
bool isValidUtf8(const uint8_t* bytes, size_t size);

// The longest prefix of text that is valid UTF-8 with no control characters, however long.
std::string aliasText(const std::string& text);
// The longest prefix of text that is valid UTF-8 with no control characters and fits in
// maxBytes, cut between whole characters; used to make an alias from a user name or a setting.
std::string sanitizeAlias(const std::string& text, size_t maxBytes = kMaxAliasBytes);

// The whole frame (header and body), or an empty vector when a field is invalid or the body
// would exceed kMaxFrameBody.
std::vector<uint8_t> encode(const Message& message);

// Reads one body (opcode and fields, without the header). False for an unknown opcode, a
// field that runs past the end or fails its check, or bytes left over.
bool decode(const uint8_t* body, size_t size, Message& out);
// Whether a body decode() refused is a hello whole but for an alias longer than kMaxAliasBytes:
// a client that can be told why.
bool isHelloWithLongAlias(const uint8_t* body, size_t size);

// Cuts a byte stream into frame bodies.
class FrameReader
{
public:
    enum class Result { Frame, NeedMore, TooLong };

    void append(const uint8_t* bytes, size_t size);
    // Frame: body holds the next complete body. TooLong: the announced length is zero or above
    // kMaxFrameBody; the stream cannot be trusted further.
    Result next(std::vector<uint8_t>& body);
    size_t buffered() const { return _buffer.size() - _start; }

private:
    std::vector<uint8_t> _buffer;
    size_t _start = 0;
};

} // namespace brokerwire
