#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "broker/wire/BrokerWire.h"

// A client of the match broker for the broker benchmark, speaking only the wire format over
// loopback. Each one comes from the loopback address it is given (any of 127.0.0.0/8, or in the
// benchmark's own network namespace one of 2001:db8::/32, to ::1), so the benchmark can place its
// clients in as many networks as it needs; each has a key of its own.
class BrokerBenchClient
{
public:
    // receiveBuffer > 0 sets the socket's receive buffer before connecting (a slow reader).
    BrokerBenchClient(uint16_t port, const std::string& source, int receiveBuffer = 0);
    ~BrokerBenchClient();
    BrokerBenchClient(const BrokerBenchClient&) = delete;
    BrokerBenchClient& operator=(const BrokerBenchClient&) = delete;

    bool connected() const { return _fd >= 0; }
    int fd() const { return _fd; }
    void close();

    // Blocking sends of whole frames; false once the connection is gone.
    bool sendRaw(const void* bytes, size_t size);
    bool send(const brokerwire::Message& m);
    // The next message within the time; false on a timeout, a closed socket or a bad frame.
    bool receive(brokerwire::Message& out, int timeoutMs);
    // Reads what has arrived without waiting and hands over each whole message; false once the
    // connection is closed or sends a bad frame.
    bool drain(const std::function<void(const brokerwire::Message&)>& each);

    // Hello, the challenge, the proof (proofDelayMs later, as over a slow network), the welcome,
    // under the id of the client's key, as the game signs in.
    bool signIn(const std::string& alias, int proofDelayMs = 0, int timeoutMs = 10000);
    // Why the last sign-in failed: which step, and the broker's words if it sent an error.
    const std::string& signInFailure() const { return _signInFailure; }

private:
    bool decodeBuffered(const std::function<void(const brokerwire::Message&)>& each);

    int _fd = -1;
    brokerwire::FrameReader _reader;
    std::vector<uint8_t> _secret;
    std::string _signInFailure;
};

// The source address of a benchmark client numbered n: each in a /24 of its own, 16 to a /16,
// from 127.1.0.0/16 up to 127.127.0.0/16, so no per-network bound of the broker is what a
// phase measures.
std::string benchClientAddress(int n);

// Moves this process (before it starts any thread) into a network namespace of its own, whose
// loopback holds 127.0.0.0/8, ::1 and every address of 2001:db8::/32, so that IPv6 clients of
// many networks can reach a broker on it; nothing outside the namespace is reached. False, with
// why, when there is no such namespace (then the process stays where it was), or no route for
// the IPv6 addresses in it.
bool benchPrivateNetwork(std::string* why);
