/*
 * Commits ScoreStore writes on a thread of its own: submit() queues jobs under the lock, run()
 * takes the oldest up to the batch limit and applies them in one applyBatch with the lock
 * released, then moves the jobs, results filled in, to the done list that takeDone() empties.
 */
#include "broker/store/ScoreWriter.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "broker/store/BackgroundThread.h"

namespace {

double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

ScoreWriter::ScoreWriter(ScoreStore& store, std::function<void()> wake, size_t maxBatch)
    : _store(store), _wake(std::move(wake)), _maxBatch(maxBatch > 0 ? maxBatch : 1)
{
    _thread = std::thread([this] { run(); });
}

ScoreWriter::~ScoreWriter()
{
    {
        std::lock_guard<std::mutex> hold(_lock);
        // Set under the lock so the wait in run() sees it; run() still empties the queue before
        // returning, so join() waits for those commits.
        _stopping = true;
    }
    _wanted.notify_one();
    _thread.join();
}

void ScoreWriter::submit(Job job)
{
    {
        std::lock_guard<std::mutex> hold(_lock);
        _queued.push_back(std::move(job));
    }
    _wanted.notify_one();
}

size_t ScoreWriter::pending() const
{
    std::lock_guard<std::mutex> hold(_lock);
    // While applyBatch runs, a batch's jobs are in neither container; _writing counts them.
    return _queued.size() + _writing + _done.size();
}

std::vector<ScoreWriter::Job> ScoreWriter::takeDone()
{
    std::vector<Job> done;
    std::lock_guard<std::mutex> hold(_lock);
    done.swap(_done);
    return done;
}

void ScoreWriter::run()
{
    brokerthreads::becomeBackground("broker-writer");
    std::vector<Job> batch;
    std::vector<ScoreStore::Write> writes;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(_lock);
            _wanted.wait(hold, [this] { return _stopping || !_queued.empty(); });
            if (_queued.empty())
                return; // stopping, and everything asked for is written
            while (!_queued.empty() && batch.size() < _maxBatch) {
                batch.push_back(std::move(_queued.front()));
                _queued.pop_front();
            }
            _writing = batch.size();
        }
        writes.clear();
        for (Job& job : batch)
            writes.push_back(std::move(job.write));
        // A full disk fails every batch: its line is written once, then counted.
        const bool applied = _store.applyBatch(writes);
        for (const std::string& line : applied ? _failures.settle() : _failures.note(_store.error(), steadySeconds()))
            std::fprintf(stderr, "lineheroes-broker: %s\n", line.c_str());
        // applyBatch fills results in place and keeps the order, so writes[i] goes back to
        // batch[i].
        for (size_t i = 0; i < batch.size(); ++i)
            batch[i].write = std::move(writes[i]);
        {
            std::lock_guard<std::mutex> hold(_lock);
            for (Job& job : batch)
                _done.push_back(std::move(job));
            _writing = 0;
        }
        batch.clear();
        if (_wake)
            _wake();
    }
}
