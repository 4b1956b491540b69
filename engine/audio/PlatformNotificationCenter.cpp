/*
 * Keeps a mutex-guarded list of named observers, each under an increasing token starting at 1, and
 * calls the ones matching a posted name on the posting thread. A post copies the matches under the
 * lock and calls them with it released, so an observer may add or remove observers, or post again,
 * without deadlock.
 */
#include "engine/audio/PlatformNotificationCenter.h"

#include <algorithm>
#include <memory>

namespace audio {

const char* const kApplicationWillResignActiveNotification = "ApplicationWillResignActiveNotification";
const char* const kApplicationDidBecomeActiveNotification = "ApplicationDidBecomeActiveNotification";
const char* const kApplicationWillTerminateNotification = "ApplicationWillTerminateNotification";

PlatformNotificationCenter& PlatformNotificationCenter::defaultCenter()
{
    // Function-local static: built once, on first use.
    static PlatformNotificationCenter center;
    return center;
}

int PlatformNotificationCenter::addObserver(const std::string& name, Observer observer)
{
    std::lock_guard<std::mutex> lock(_mutex);
    int token = _nextToken++;
    _entries.push_back({token, name, std::make_shared<Observer>(std::move(observer))});
    return token;
}

void PlatformNotificationCenter::removeObserver(int token)
{
    std::lock_guard<std::mutex> lock(_mutex);
    // A token that is unknown or already removed removes nothing.
    _entries.erase(std::remove_if(_entries.begin(), _entries.end(),
                                  [token](const Entry& e) { return e.token == token; }),
                   _entries.end());
}

void PlatformNotificationCenter::postNotification(const std::string& name)
{
    // Observers are held by shared_ptr, so a function removed during this post stays alive while
    // it runs.
    std::vector<std::pair<int, std::shared_ptr<Observer>>> observers;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (const Entry& e : _entries) {
            if (e.name == name)
                observers.emplace_back(e.token, e.observer);
        }
    }
    for (auto& [token, observer] : observers) {
        // An observer removed by an earlier one in this post is not called.
        bool live;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            live = std::any_of(_entries.begin(), _entries.end(),
                               [token = token](const Entry& e) { return e.token == token; });
        }
        if (live)
            (*observer)();
    }
}

size_t PlatformNotificationCenter::observerCount(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    // Counts every entry under that name, including several added by one owner.
    return static_cast<size_t>(
        std::count_if(_entries.begin(), _entries.end(), [&](const Entry& e) { return e.name == name; }));
}

} // namespace audio
