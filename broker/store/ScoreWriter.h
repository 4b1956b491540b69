#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "broker/store/RepeatedLine.h"
#include "broker/store/ScoreStore.h"

// Writes the store's changes on a thread of its own, so a sync to disk never holds up the
// broker's relay loop. What is queued while a commit runs goes into the next transaction
// together, so many reports cost one sync. A finished write is handed back through takeDone()
// (and `wake` is called from the writer's thread), only once it is committed.
class ScoreWriter
{
public:
    struct Job
    {
        uint64_t owner = 0; // whom the answer is for (the broker's client serial)
        uint32_t paidBy = 0; // the match that paid for an online score, repaid if it is not kept
        ScoreStore::Write write;
    };

    // `store` is written from the writer's thread only (a store shared with another thread
    // keeps them apart by its own lock).
    ScoreWriter(ScoreStore& store, std::function<void()> wake, size_t maxBatch = 512);
    // Commits what is still queued, then ends the thread.
    ~ScoreWriter();
    ScoreWriter(const ScoreWriter&) = delete;
    ScoreWriter& operator=(const ScoreWriter&) = delete;

    void submit(Job job);
    // Writes queued or being written, not yet taken back.
    size_t pending() const;
    // The writes committed (or failed) since the last call, in the order they were submitted.
    std::vector<Job> takeDone();

private:
    void run();

    ScoreStore& _store;
    std::function<void()> _wake;
    const size_t _maxBatch;
    mutable std::mutex _lock;
    std::condition_variable _wanted;
    std::deque<Job> _queued;
    std::vector<Job> _done;
    size_t _writing = 0;
    bool _stopping = false;
    RepeatedLine _failures; // the writer's thread only
    std::thread _thread;
};
