#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

// The matches the broker relayed lately, per player, and how much of each the player's online
// scores have used: an online board takes a round time only from a player of such a match, and
// only as much as the match lasted (with a small allowance for the way there and back). Each
// second of a match pays for one reported second alone, so one match is never scored twice
// over, while the rounds of a rematch on the same match each still count. In memory: a broker
// that restarts has relayed no match yet.
class MatchLedger
{
public:
    struct Limits
    {
        double allowanceSeconds = 5;
        size_t matchesPerPlayer = 8; // the newest are kept
        double keptSeconds = 3600;   // an ended match is forgotten after this long
    };

    MatchLedger() = default;
    explicit MatchLedger(const Limits& limits) : _limits(limits) {}

    void started(uint32_t matchId, const std::vector<std::string>& players, double now);
    void ended(uint32_t matchId, double now);
    // Takes `milliseconds` from the newest match of the player that can still pay for them, and
    // says which (`paidBy`); false, taking nothing, when none can.
    bool take(const std::string& playerId, int64_t milliseconds, double now, uint32_t* paidBy = nullptr);
    // Gives back what a take paid for a score that was not kept after all.
    void giveBack(const std::string& playerId, uint32_t matchId, int64_t milliseconds);
    // Forgets matches that ended long ago.
    void prune(double now);
    size_t playerCount() const { return _byPlayer.size(); }

private:
    struct Entry
    {
        uint32_t matchId = 0;
        double startedAt = 0;
        double endedAt = -1; // -1 while it runs
        double usedMilliseconds = 0;
    };

    Limits _limits;
    std::unordered_map<std::string, std::deque<Entry>> _byPlayer;
    std::unordered_map<uint32_t, std::vector<std::string>> _running;
};
