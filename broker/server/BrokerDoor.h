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

// The broker's door: a thread of its own accepts new connections, counts each one's place or
// turns it away with the reason, and hands the others to the relay loop, which takes a few a
// round. A host opening connections as fast as it can is refused here, off the loop that relays
// the matches.
class BrokerDoor
{
public:
    struct Arrival
    {
        int fd = -1;
        std::string address;
        std::vector<NetworkPrefix> networks;
        // Counted already; otherwise the broker, or one of its networks, was full when it came
        // and a connection not signed in must give way to it.
        bool placed = false;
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
