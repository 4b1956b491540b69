#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "broker/server/AddressPrefix.h"
#include "broker/server/Places.h"

// The broker's door: a thread of its own accepts new connections, turns away those of a network
// whose places are all held by players signed in, with the reason, and hands the others to the
// relay loop, which takes a few a round and gives each its place. A network full of signed-in
// players opening connections as fast as it can is refused here, off the loop that relays the
// matches. The door counts no place itself: a place it took would be held by a connection the
// loop cannot yet see, nor ask to give way, and a place the loop freed for a newcomer would go
// to the next connection at the door instead.
class BrokerDoor
{
public:
    struct Arrival
    {
        int fd = -1;
        std::string address;
        std::vector<NetworkPrefix> networks;
    };

    // `wake` is called (from the door's thread) when a connection arrives with none waiting.
    BrokerDoor(Places& places, int pausedMs, std::function<void()> wake);
    ~BrokerDoor();
    BrokerDoor(const BrokerDoor&) = delete;
    BrokerDoor& operator=(const BrokerDoor&) = delete;

    // Accepts on `listenFd` (made non-blocking; it stays the caller's) until stop().
    void start(int listenFd);
    // Ends the thread and closes the connections not taken.
    void stop();
    // The oldest connection waiting; false when none is.
    bool take(Arrival* out);
    size_t waiting() const { return _count; }

    // Sends the reason (`Full`), as far as the socket takes it at once, and closes it.
    static void turnAway(int fd, const char* text);

private:
    void loop();
    void arrive(int fd, const std::string& address);

    Places& _places;
    const int _pausedMs;
    std::function<void()> _wake;
    int _listenFd = -1;
    // Kept open so that, with every other descriptor in use, one can still be freed to accept
    // and close a connection the broker has no room for.
    int _reserveFd = -1;
    int _stopFds[2] = {-1, -1};
    std::thread _thread;
    std::atomic<bool> _stopping{false};
    std::mutex _mutex;
    std::condition_variable _taken;
    std::deque<Arrival> _arrivals;
    std::atomic<size_t> _count{0};
};
