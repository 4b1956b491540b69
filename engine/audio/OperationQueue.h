#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace audio {

// The platform's operation queue: each operation runs on a thread of its own. Destroying the
// queue waits for its operations, so nothing it runs outlives what it works on.
class OperationQueue
{
public:
    OperationQueue() = default;
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    void addOperation(std::function<void()> operation);
    void waitUntilAllOperationsAreFinished();

private:
    std::mutex _mutex;
    std::vector<std::thread> _threads;
};

} // namespace audio
