/*
 * Runs each added operation on a std::thread of its own and joins them on wait or destruction.
 */
#include "engine/audio/OperationQueue.h"

namespace audio {

OperationQueue::~OperationQueue()
{
    waitUntilAllOperationsAreFinished();
}

void OperationQueue::addOperation(std::function<void()> operation)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _threads.emplace_back(std::move(operation));
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Swapped out under the lock, so joins run unlocked and operations added meanwhile wait
        // for the next call.
        threads.swap(_threads);
    }
    for (std::thread& t : threads) {
        // A thread cannot join itself, so an operation waiting on its own queue detaches its own
        // thread instead.
        if (t.joinable() && t.get_id() != std::this_thread::get_id())
            t.join();
        else if (t.joinable())
            t.detach();
    }
}

} // namespace audio
