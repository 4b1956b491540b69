#pragma once

#include <sys/ioctl.h>
#include <linux/sockios.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "broker/server/BrokerServer.h"
#include "tests/broker_support/WireClient.h"

namespace broker_test {

// A broker the test drives itself: served from a thread while players sign in, then one
// round at a time.
class SteppedBroker
{
public:
    explicit SteppedBroker(const BrokerServer::Limits& limits = BrokerServer::Limits(),
                           const std::string& data = std::string())
        : _server(limits)
    {
        if (!data.empty()) {
            EXPECT_TRUE(_server.openData(data));
        }
        EXPECT_TRUE(_server.listen(0));
    }
    ~SteppedBroker() { pause(); }

    uint16_t port() const { return _server.port(); }
    BrokerServer& server() { return _server; }

    void serveFreely()
    {
        _stop = false;
        _thread = std::thread([this] {
            while (!_stop)
                _server.pollOnce(5);
        });
    }
    void pause()
    {
        _stop = true;
        if (_thread.joinable())
            _thread.join();
    }

private:
    BrokerServer _server;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

// Waits until what the client sent (its end of the connection too, once it has shut it) has
// reached the broker's side of its socket (the kernel there has taken every byte), so the next
// round sees it however busy the machine is.
inline void waitDelivered(const WireClient& c)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(broker_test::kWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int unsent = 0;
        if (::ioctl(c.fd(), SIOCOUTQ, &unsent) != 0 || unsent == 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace broker_test
