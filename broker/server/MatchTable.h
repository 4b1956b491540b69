#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "broker/server/MatchLedger.h"

// The broker's matches, by its clients' serials: those waiting in each group (first come first
// served), those playing, and the ledger of what each player's matches lasted (what online
// scores are paid from). What the players are told is the loop's.
class MatchTable
{
public:
    explicit MatchTable(const MatchLedger::Limits& ledger) : _ledger(ledger) {}

    // A new match of the two (with their player ids, for the ledger); its id, never 0.
    uint32_t start(uint64_t first, uint64_t second, const std::vector<std::string>& players, double now);
    // The members of a running match; null when it is not running.
    const std::vector<uint64_t>* members(uint32_t matchId) const;
    // Ends the match as of `endedAt`; its members (none when it was not running).
    std::vector<uint64_t> end(uint32_t matchId, double endedAt);
    size_t count() const { return _matches.size(); }

    // Waits in the group's queue.
    void wait(const std::string& group, uint64_t serial);
    // Takes the oldest waiter of the group that `canPlay` says may still play (the others are
    // let go on the way); 0 when none.
    uint64_t takeWaiter(const std::string& group, const std::function<bool(uint64_t)>& canPlay);
    void stopWaiting(const std::string& group, uint64_t serial);
    size_t waitingCount() const;

    MatchLedger& ledger() { return _ledger; }

private:
    uint32_t _nextId = 1;
    std::unordered_map<uint32_t, std::vector<uint64_t>> _matches;
    std::map<std::string, std::deque<uint64_t>> _queues; // group -> waiting serials, oldest first
    MatchLedger _ledger;
};
