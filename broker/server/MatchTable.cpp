/*
 * Keeps the running matches by id and a queue of waiting serials per group, and tells the ledger
 * when each match starts and ends. A waiter leaves its queue through takeWaiter or stopWaiting,
 * and end moves a match's members out to the caller. A queue that empties is dropped at once.
 */
#include "broker/server/MatchTable.h"

#include <algorithm>

uint32_t MatchTable::start(uint64_t first, uint64_t second, const std::vector<std::string>& players, double now)
{
    uint32_t id = _nextId++;
    // Once the counter wraps past the largest id it gives 0, which is skipped: 0 stands for no
    // match, so that start returns 1.
    if (id == 0)
        id = _nextId++;
    _matches[id] = {first, second};
    _ledger.started(id, players, now);
    return id;
}

const std::vector<uint64_t>* MatchTable::members(uint32_t matchId) const
{
    auto match = _matches.find(matchId);
    return match == _matches.end() ? nullptr : &match->second;
}

std::vector<uint64_t> MatchTable::end(uint32_t matchId, double endedAt)
{
    auto match = _matches.find(matchId);
    if (match == _matches.end())
        return {};
    // Moved out before the erase, since the entry's vector goes with it.
    std::vector<uint64_t> members = std::move(match->second);
    _matches.erase(match);
    _ledger.ended(matchId, endedAt);
    return members;
}

void MatchTable::wait(const std::string& group, uint64_t serial)
{
    _queues[group].push_back(serial);
}

uint64_t MatchTable::takeWaiter(const std::string& group, const std::function<bool(uint64_t)>& canPlay)
{
    auto queue = _queues.find(group);
    if (queue == _queues.end())
        return 0;
    uint64_t found = 0;
    // Waiters that canPlay refuses are dropped, not put back: with [5, 7, 9] and 5 refused, 7 is
    // returned and [9] is left.
    while (!queue->second.empty() && found == 0) {
        const uint64_t waiter = queue->second.front();
        queue->second.pop_front();
        if (canPlay(waiter))
            found = waiter;
    }
    // Only groups with waiters stay, so waitingCount walks no empty queues.
    if (queue->second.empty())
        _queues.erase(queue);
    return found;
}

void MatchTable::stopWaiting(const std::string& group, uint64_t serial)
{
    auto queue = _queues.find(group);
    if (queue == _queues.end())
        return;
    auto& q = queue->second;
    // Removes every copy of the serial; nothing happens when it is not queued.
    q.erase(std::remove(q.begin(), q.end(), serial), q.end());
    if (q.empty())
        _queues.erase(queue);
}

size_t MatchTable::waitingCount() const
{
    size_t n = 0;
    for (const auto& queue : _queues)
        n += queue.second.size();
    return n;
}
