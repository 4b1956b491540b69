#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The match's binary records: a 32-bit type word, then the fields, all little-endian. Chat
// has no type word: it is the text's UTF-8 bytes alone, told apart because its first word is 10
// or above 11 (a printable first byte always makes it so).
enum MatchPacketType : uint32_t
{
    kPacketRandom = 0,
    kPacketGameBegin = 1,
    kPacketGameStart = 2,
    kPacketNewBlock = 3,
    kPacketMoveHero = 4,
    kPacketJumpToLine = 5,
    kPacketGameOver = 6,
    kPacketAgain = 7,
    kPacketCancelAgain = 8,
    kPacketAgainAllReady = 9,
    kPacketChat = 10,
    kPacketScore = 11,
};

namespace MatchRecords {

// Bytes a record of this type must have (0 for chat, which has no fixed size).
size_t recordSize(uint32_t type);

std::vector<uint8_t> random(uint32_t number, int32_t hero, int32_t mode, int32_t difficulty);
std::vector<uint8_t> gameBegin(int32_t difficulty);
std::vector<uint8_t> gameStart();
std::vector<uint8_t> newBlock(float x, float y, float w, float h, int32_t lineIndex);
std::vector<uint8_t> moveHero(int32_t heroIndex);
std::vector<uint8_t> jumpToLine(int32_t heroIndex, bool isGoToDownline);
std::vector<uint8_t> gameOver(bool player1Won, double useTime);
std::vector<uint8_t> again();
std::vector<uint8_t> cancelAgain();
std::vector<uint8_t> againAllReady(int32_t difficulty);
std::vector<uint8_t> score(int32_t wins, int32_t losses);
std::vector<uint8_t> chat(const std::string& utf8Text);

// Chat texts longer than this are refused by the receiver.
constexpr size_t kMaxChatBytes = 512;

// Time a peer's round may run ahead of ours (latency, the host's earlier start).
constexpr double kUseTimeTolerance = 0.5;

// What the receiver knows when it checks a record.
struct Context
{
    int mode = 0;          // the local mode
    int difficulty = 2;    // the local round's line count
    double elapsed = 0;    // seconds since the local round started (0 before)
    float fieldWidth = 0;  // the play field; 0 skips the position bounds
    float fieldHeight = 0;
};

// The largest x at which the host's generator can place a block on a field W wide.
float furthestBlockX(int mode, int lineCount, float W);

// A received record, decoded and checked.
struct Record
{
    uint32_t type = 0; // kPacketChat for chat
    uint32_t number = 0;
    int32_t hero = 0;
    int32_t mode = 0;
    int32_t difficulty = 0;
    float x = 0, y = 0, w = 0, h = 0;
    int32_t lineIndex = 0;
    int32_t heroIndex = 0;
    bool isGoToDownline = false;
    bool player1Won = false;
    double useTime = 0;
    int32_t wins = 0, losses = 0;
    std::string text;
};

// Decodes one received block; false (with the reason) for a block that must be dropped. Never
// reads past size.
bool decode(const uint8_t* data, size_t size, const Context& context, Record& out, std::string& whyDropped);

bool isValidUtf8(const uint8_t* data, size_t size);

} // namespace MatchRecords
