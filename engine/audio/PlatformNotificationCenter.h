#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace audio {

// Application lifecycle notices, posted by the platform layer when the window loses focus,
// regains it, or the application quits.
extern const char* const kApplicationWillResignActiveNotification;
extern const char* const kApplicationDidBecomeActiveNotification;
extern const char* const kApplicationWillTerminateNotification;

// The platform's process-wide notification center: named notices with no payload, observed by
// callbacks. Posting is safe from any thread; observers run on the posting thread.
class PlatformNotificationCenter
{
public:
    using Observer = std::function<void()>;

    static PlatformNotificationCenter& defaultCenter();

    // Answers a token for removeObserver.
    int addObserver(const std::string& name, Observer observer);
    void removeObserver(int token);

    // Calls a copy of the observer list, so observers may add or remove observers.
    void postNotification(const std::string& name);

    size_t observerCount(const std::string& name) const;

private:
    struct Entry
    {
        int token;
        std::string name;
        std::shared_ptr<Observer> observer;
    };

    mutable std::mutex _mutex;
    std::vector<Entry> _entries;
    int _nextToken = 1;
};

} // namespace audio
