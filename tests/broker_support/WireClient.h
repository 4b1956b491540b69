#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "broker/server/BrokerServer.h"
#include "broker/wire/BrokerWire.h"

namespace broker_test {

// Generous bound for any single wait on the broker; a pass never comes near it.
constexpr int kWaitMs = 20000;

// A plain blocking client of the broker for tests: it speaks the wire format directly, so the
// tests see exactly what the broker sends.
class WireClient
{
public:
    // receiveBuffer > 0 sets the socket's receive buffer (before connecting), for slow readers;
    // a source address (another of 127.0.0.0/8) makes the client come from there.
    explicit WireClient(uint16_t port, const std::string& host = "127.0.0.1", int receiveBuffer = 0,
                        const std::string& source = std::string());
    ~WireClient();
    WireClient(const WireClient&) = delete;
    WireClient& operator=(const WireClient&) = delete;

    bool connected() const { return _fd >= 0; }
    void sendRaw(const void* bytes, size_t size);
    void send(const brokerwire::Message& m);
    // The next message; false when none arrives in time, the socket closes or a frame is bad.
    bool receive(brokerwire::Message& out, int timeoutMs = kWaitMs);
    // True when the broker closes the connection within the time (pending frames are skipped).
    bool waitClosed(int timeoutMs = kWaitMs);
    void close();

    int fd() const { return _fd; }

    // A fixed secret for each id, so a test's player proves the same id on every connection.
    static std::vector<uint8_t> secretFor(const std::string& id);
    // Hello, the answer to the challenge, then the welcome.
    bool signIn(const std::string& id, const std::string& alias);
    bool signIn(const std::string& id, const std::string& alias, const std::vector<uint8_t>& secret);
    void hello(const std::string& id, const std::string& alias, const std::vector<uint8_t>& secret);
    // Reads the challenge and sends the proof made with the secret; false when no challenge came.
    bool answerChallenge(const std::string& id, const std::vector<uint8_t>& secret);
    void find(const std::string& group);
    void invite(const std::string& invitee, const std::string& group);
    void data(const std::vector<uint8_t>& bytes);
    // A query answered by the broker: everything it was sent before has been handled. Pings
    // on the way are skipped.
    bool sync();

private:
    int _fd = -1;
    brokerwire::FrameReader _reader;
};

// A client signed in as `id` (its alias "alias of " and the id); throws when the broker does not
// sign it in.
std::unique_ptr<WireClient> signedInPlayer(uint16_t port, const std::string& id, int receiveBuffer = 0);

// Puts two signed-in players in one match of `group`, the first having waited; false when either
// is not told it is matched.
bool matched(WireClient& waiting, WireClient& joining, const std::string& group = "0");

// Limits under which none of the broker's timers ends anything (sign-in, keep-alive, a match's
// silence, output left unread): for tests that count messages or rounds rather than seconds,
// so the delays of a busy machine change nothing they check.
BrokerServer::Limits untimedLimits();

// A port no one listens on right now (the kernel's pick, released again).
uint16_t freePort();

// An in-process broker serving on its own thread.
class BrokerThread
{
public:
    // With `data`, the broker keeps its players and scores in that file.
    explicit BrokerThread(const BrokerServer::Limits& limits = BrokerServer::Limits(), uint16_t port = 0,
                          const std::string& data = std::string());
    explicit BrokerThread(uint16_t port) : BrokerThread(BrokerServer::Limits(), port) {}
    ~BrokerThread();
    uint16_t port() const { return _port; }
    const BrokerServer& server() const { return _server; }

private:
    BrokerServer _server;
    uint16_t _port = 0;
    std::thread _thread;
};

} // namespace broker_test
