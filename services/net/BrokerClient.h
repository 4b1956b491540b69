#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "broker/wire/BrokerWire.h"

// The game's connection to the match broker on the loopback address. Every socket operation
// is non-blocking and happens inside poll(), called once a frame on the main thread, so a slow
// or silent broker never holds up a frame. Events reach the listener from inside poll() only.
//
// Connecting: when none answers and a broker program is configured, the client starts it once
// (no shell, a fixed argument list) and keeps trying until connectTimeout. Once signed in, a lost
// connection is tried again after reconnectDelay, doubling up to reconnectDelayMax.
class BrokerClient
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void brokerSignedIn() = 0;
        virtual void brokerSignInFailed(const std::string& reason) = 0;
        // The signed-in connection is gone; the client tries again by itself.
        virtual void brokerConnectionLost() = 0;
        virtual void brokerMessage(const brokerwire::Message& message) = 0;
    };

    struct Config
    {
        std::string host = "127.0.0.1";
        uint16_t port = 0;
        std::string brokerPath; // empty: never start one
        int brokerIdleExitSeconds = 600;
        std::string playerId;
        std::string alias;
        double connectTimeout = 5.0;
        double retryInterval = 0.05;
        double reconnectDelay = 1.0;
        double reconnectDelayMax = 30.0;
        // Queued output beyond this refuses further sends rather than growing without bound.
        size_t maxPendingOutput = 256 * 1024;
        // Seconds on a monotonic clock; the default is the system's steady clock.
        std::function<double()> clock;
    };

    enum class State
    {
        Idle,       // not started, or stopped
        Connecting, // a connection attempt is under way or due
        Greeting,   // connected, hello sent, waiting for the welcome
        Ready,      // signed in
        Waiting,    // lost the connection; the next attempt is due later
        Failed,     // sign-in failed; start() tries again
    };

    explicit BrokerClient(Config config);
    ~BrokerClient();
    BrokerClient(const BrokerClient&) = delete;
    BrokerClient& operator=(const BrokerClient&) = delete;

    void setListener(Listener* listener) { _listener = listener; }
    // Begins signing in; does nothing while already connecting or signed in.
    void start();
    // Closes the connection; no reconnection follows.
    void stop();
    // Does the due socket work and delivers the events. Never blocks.
    void poll();
    // Queues one message for the broker. False when not signed in or too much is queued.
    bool send(const brokerwire::Message& message);

    State state() const { return _state; }
    bool isReady() const { return _state == State::Ready; }
    const Config& config() const { return _config; }
    // The broker this client started, or -1.
    pid_t startedBrokerPid() const { return _brokerPid; }
    // Exit status of that broker once it ended (-1 while it runs or when none was started).
    int startedBrokerStatus() const { return _brokerStatus; }

private:
    double now() const;
    void beginAttempts();
    bool openSocket();
    void checkConnect();
    void attemptFailed(bool refused);
    void sendHello();
    void readSocket();
    void writeSocket();
    void handleFrame(const std::vector<uint8_t>& body);
    void connectionBroken(const char* why);
    void closeSocket();
    void startBroker();
    void reapBroker();

    Config _config;
    Listener* _listener = nullptr;
    State _state = State::Idle;
    int _fd = -1;
    bool _connectPending = false;
    bool _everSignedIn = false; // reconnect after a loss only; the first sign-in fails outright
    double _attemptsDeadline = 0;
    double _nextAttempt = 0;
    double _greetingDeadline = 0;
    double _backoff = 0;
    bool _brokerStartTried = false;
    pid_t _brokerPid = -1;
    int _brokerStatus = -1;
    brokerwire::FrameReader _reader;
    std::vector<uint8_t> _output;
    size_t _outputSent = 0;
};
