#pragma once

// One fuzz input played into a match helper that is in a match: the first two bytes choose the
// local mode, difficulty and how long the round has run; the rest is cut into received blocks
// (a length byte, then that many bytes). Each block is also decoded on its own and what the
// decoder accepts is checked against the rules, so a check that lets bad values through is a
// finding, not only a crash. Shared by the libFuzzer target and the corpus replay test.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "services/net/FakeGameNetwork.h"
#include "services/net/GCHelper.h"
#include "services/net/MatchRecords.h"
#include "services/net/MatchState.h"

namespace match_fuzz {

class State : public MatchState
{
public:
    int mode() const override { return _mode; }
    void setMode(int m) override { _mode = m; }
    int difficulty() const override { return _difficulty; }
    void setDifficulty(int d) override { _difficulty = d; }
    int pickMatchDifficulty() override { return _difficulty = _mode == 0 ? 4 : 3; }
    bool isPlayer1() const override { return _host; }
    void setPlayer1(bool host) override { _host = host; }
    void setOpponentHero(int hero) override { opponentHero = hero; }
    void setOpponentScore(int w, int l) override
    {
        wins = w;
        losses = l;
    }
    // (-1, -1) is the helper's own "not known yet" as a search starts; a peer's counts are never
    // negative, so any other value here came from a record.
    void setOpponentScoreBeforeRound(int w, int l) override
    {
        if (w == -1 && l == -1)
            return;
        setOpponentScore(w, l);
    }
    void setPeerWantsAgain(bool) override {}

    int _mode = 0;
    int _difficulty = 4;
    bool _host = false;
    int opponentHero = 0;
    int wins = 0, losses = 0;
};

// Stops the run when an accepted record breaks a rule.
inline void require(bool ok)
{
    if (!ok)
        std::abort();
}

inline void checkAccepted(const MatchRecords::Record& r, const MatchRecords::Context& c, size_t size)
{
    switch (r.type) {
    case kPacketRandom:
        // An invited player may still be in a single-player mode (1 or 2) and difficulty; the
        // match's own come with game begin.
        require(r.hero >= 0 && r.hero <= 7 && (r.mode == 0 || r.mode == 1 || r.mode == 2 || r.mode == 100) &&
                r.difficulty >= 2 && r.difficulty <= 6);
        break;
    case kPacketGameBegin:
    case kPacketAgainAllReady:
        require(r.difficulty >= 2 && r.difficulty <= 6 && (c.mode != 0 || r.difficulty == 4 || r.difficulty == 6));
        break;
    case kPacketNewBlock:
        require(r.lineIndex >= 0 && r.lineIndex < c.difficulty && std::isfinite(r.x) && std::isfinite(r.y) &&
                std::isfinite(r.w) && std::isfinite(r.h) && r.w > 0 && r.h > 0);
        break;
    case kPacketMoveHero:
    case kPacketJumpToLine:
        require(r.heroIndex >= 0 && r.heroIndex < c.difficulty);
        break;
    case kPacketGameOver:
        require(std::isfinite(r.useTime) && r.useTime >= 0 && r.useTime <= c.elapsed + MatchRecords::kUseTimeTolerance);
        break;
    case kPacketChat:
        require(r.text.size() == size && size <= MatchRecords::kMaxChatBytes &&
                MatchRecords::isValidUtf8(reinterpret_cast<const uint8_t*>(r.text.data()), r.text.size()));
        break;
    default:
        require(r.type == kPacketGameStart || r.type == kPacketAgain || r.type == kPacketCancelAgain ||
                r.type == kPacketScore);
        break;
    }
}

inline int run(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    State state;
    state._mode = (data[0] & 1) ? 100 : 0;
    state._difficulty = 2 + (data[0] >> 1) % 5;
    const float elapsed = static_cast<float>(data[1]) / 4;

    FakeGameNetwork local("local", "Local");
    FakeGameNetwork remote("remote", "Remote");
    FakeGameNetwork::pair(local, remote);
    {
        GCHelper helper(local, state, [] { return 0x12345678u; });
        helper.setFieldSize(680, 1136);
        helper.setPlayId("local");
        remote.findMatch(MatchRequest{2, 2, state._mode, {}}, nullptr);
        helper.quicklyFindMatch(2, 2);
        helper.update(0); // found
        helper.update(0); // looked up
        if (data[0] & 0x80)
            helper.sendGameStart();
        helper.update(elapsed);

        size_t at = 2;
        while (at < size && local.currentMatch()) {
            const size_t length = std::min<size_t>(data[at], size - at - 1);
            const uint8_t* block = data + at + 1;
            at += 1 + length;

            MatchRecords::Record record;
            std::string why;
            MatchRecords::Context context;
            context.mode = state.mode();
            context.difficulty = state.difficulty();
            context.elapsed = helper.roundElapsed();
            context.fieldWidth = 680;
            context.fieldHeight = 1136;
            if (MatchRecords::decode(block, length, context, record, why))
                checkAccepted(record, context, length);

            local.currentMatch()->receive(std::vector<uint8_t>(block, block + length));
            helper.update(0);
            // What the helper stored came only from accepted records.
            require(state.opponentHero >= 0 && state.opponentHero <= 7);
            require(state.difficulty() >= 2 && state.difficulty() <= 6);
            require(state.wins >= 0 && state.losses >= 0);
        }
    }
    // The notifications' payloads are autoreleased; no frame loop drains them here.
    engine::PoolManager::getInstance()->getCurrentPool()->clear();
    return 0;
}

} // namespace match_fuzz
