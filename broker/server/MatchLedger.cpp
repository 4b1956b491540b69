/*
 * Keeps, per player, each relayed match's start, end and the reported milliseconds it has paid
 * for. started() appends an entry for each player and trims the oldest beyond matchesPerPlayer.
 * ended() stamps endedAt on that match's entries. take() pays a score from the newest entry with
 * room, giveBack() refunds it, and prune() drops long-ended entries from the front.
 */
#include "broker/server/MatchLedger.h"

#include <algorithm>

void MatchLedger::started(uint32_t matchId, const std::vector<std::string>& players, double now)
{
    for (const std::string& player : players) {
        std::deque<Entry>& entries = _byPlayer[player];
        // endedAt -1 marks it running; take() then measures it up to now.
        entries.push_back(Entry{matchId, now, -1, 0});
        // A trimmed running match stays in _running; ended() then finds no entry of it to stamp.
        while (entries.size() > _limits.matchesPerPlayer)
            entries.pop_front();
    }
    _running[matchId] = players;
}

void MatchLedger::ended(uint32_t matchId, double now)
{
    auto running = _running.find(matchId);
    if (running == _running.end())
        return;
    for (const std::string& player : running->second) {
        auto found = _byPlayer.find(player);
        if (found == _byPlayer.end())
            continue;
        for (Entry& entry : found->second) {
            if (entry.matchId == matchId && entry.endedAt < 0)
                entry.endedAt = now;
        }
    }
    _running.erase(running);
}

bool MatchLedger::take(const std::string& playerId, int64_t milliseconds, double now, uint32_t* paidBy)
{
    auto found = _byPlayer.find(playerId);
    if (found == _byPlayer.end() || milliseconds < 0)
        return false;
    std::deque<Entry>& entries = found->second;
    // Newest first. Example: started at 100 s, still running at 130 s, allowance 5 s: lasted is
    // 35000 ms; with 20000 used, a 15000 ms score fits and 15001 does not.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        const double end = entry->endedAt >= 0 ? entry->endedAt : now;
        const double lasted = (end - entry->startedAt + _limits.allowanceSeconds) * 1000.0;
        if (static_cast<double>(milliseconds) <= lasted - entry->usedMilliseconds) {
            entry->usedMilliseconds += static_cast<double>(milliseconds);
            if (paidBy)
                *paidBy = entry->matchId;
            return true;
        }
    }
    return false;
}

void MatchLedger::giveBack(const std::string& playerId, uint32_t matchId, int64_t milliseconds)
{
    auto found = _byPlayer.find(playerId);
    if (found == _byPlayer.end())
        return; // forgotten since: nothing to give back to
    for (Entry& entry : found->second) {
        if (entry.matchId == matchId)
            entry.usedMilliseconds = std::max(0.0, entry.usedMilliseconds - static_cast<double>(milliseconds));
    }
}

void MatchLedger::prune(double now)
{
    for (auto player = _byPlayer.begin(); player != _byPlayer.end();) {
        std::deque<Entry>& entries = player->second;
        // Stops at the first running or recently ended entry, so an old ended one behind it stays
        // until that one goes too.
        while (!entries.empty() && entries.front().endedAt >= 0 &&
               now - entries.front().endedAt > _limits.keptSeconds)
            entries.pop_front();
        if (entries.empty())
            player = _byPlayer.erase(player);
        else
            ++player;
    }
}
