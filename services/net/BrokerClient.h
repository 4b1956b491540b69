#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "broker/wire/BrokerWire.h"

// The game's connection to the match broker, on this machine or another. Every socket operation
// is non-blocking and happens inside poll(), called once a frame on the main thread, so a slow
// or silent broker never holds up a frame (a host name is looked up on a thread of its own).
// Events reach the listener from inside poll() only.
//
// Signing in: the hello carries the public key made from the player's secret; the broker answers
// with a nonce, the client signs it, and the broker welcomes it. The secret itself never leaves.
//
// Connecting: when none answers and a broker program is configured, the client starts it once
// (no shell, a fixed argument list) and keeps trying until connectTimeout. A sign-in that finds
// no broker is reported as failed and tried again later; so is a lost connection: after
// reconnectDelay, doubling up to reconnectDelayMax. A broker that refuses the player's proof, or
// says the player signed in elsewhere, is not asked again until start().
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
        // The broker's answer to one score report: sent only once the report is committed
        // (code None), or refused with its reason.
        virtual void brokerScoreAnswer(const brokerwire::Message& answer) { (void)answer; }
    };

    struct Address;

    struct Config
    {
        std::string host = "127.0.0.1";
        uint16_t port = 0;
        std::string brokerPath; // empty: never start one
        std::string brokerDataPath; // the data file of a broker this client starts
        // A data file an older game left elsewhere: moved to brokerDataPath before a broker is
        // started, when none is there yet.
        std::string formerBrokerDataPath;
        // A socket file on this machine: when set, the broker is found there instead of at
        // host:port, and one this client starts listens there.
        std::string socketPath;
        // Where a broker this client starts writes what it says; its last line is the reason
        // given when it stops with a failure. Empty: its output is dropped.
        std::string brokerLogPath;
        // A started broker ends this long after its last player left: it does not linger long
        // after the game.
        int brokerIdleExitSeconds = 60;
        std::string playerId;
        // The key's own id, signed in with instead when the broker refuses playerId (an older id
        // made from random bytes, which a broker takes only when it holds it for this key).
        std::string keyPlayerId;
        std::vector<uint8_t> secret; // the player's secret: signs the broker's challenges
        std::string alias;
        double connectTimeout = 5.0;
        double retryInterval = 0.05;
        double reconnectDelay = 1.0;
        double reconnectDelayMax = 30.0;
        // Signed in, the client says it is there this often (the broker ends the match of a
        // player silent for 6 s) and takes a broker that has said nothing for brokerSilenceLimit
        // as gone (a dead link or a dead broker never closes the connection by itself).
        double heartbeatInterval = 2.0;
        double brokerSilenceLimit = 8.0;
        // Queued output beyond this refuses further sends rather than growing without bound.
        size_t maxPendingOutput = 256 * 1024;
        // Seconds on a monotonic clock; the default is the system's steady clock.
        std::function<double()> clock;
        // Test aid: looks a host name up in place of the system's resolver (on the lookup's own
        // thread); an address of length 0 means none.
        std::function<Address(const std::string& host, uint16_t port)> lookUp;
    };

    enum class State
    {
        Idle,       // not started, or stopped
        Connecting, // a connection attempt is under way or due
        Greeting,   // connected, hello sent, waiting for the challenge and the welcome
        Ready,      // signed in
        Waiting,    // no connection; the next attempt is due later
        Failed,     // refused; start() tries again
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
    // A player's action: when no connection is up, tries at once instead of waiting out the
    // back-off (or a refusal), and tells the outcome again. Does nothing while idle.
    void retryNow();
    // The last sign-in was turned away because the broker was full.
    bool turnedAwayFull() const { return _turnedAwayFull; }
    // Does the due socket work and delivers the events. Never blocks.
    void poll();
    // Queues one message for the broker. False when not signed in or too much is queued.
    bool send(const brokerwire::Message& message);

    State state() const { return _state; }
    bool isReady() const { return _state == State::Ready; }
    const Config& config() const { return _config; }
    // The id this client signs in with: the configured one, or the key's own id once the broker
    // said it does not hold the configured one.
    const std::string& playerId() const { return _playerId; }
    // The broker this client started, or -1.
    pid_t startedBrokerPid() const { return _brokerPid; }
    // Exit status of that broker once it ended (-1 while it runs or when none was started).
    int startedBrokerStatus() const { return _brokerStatus; }
    // Why that broker stopped, when it stopped with a failure ("the match broker stopped: ...");
    // empty otherwise.
    const std::string& startedBrokerFailure() const { return _brokerFailure; }
    // Bytes the output buffer holds (its capacity).
    size_t outputBytesHeld() const { return _output.capacity(); }
    // The broker's pings answered so far (each answer goes out in the poll that read it).
    uint64_t pingsAnswered() const { return _pingsAnswered; }

    struct Address
    {
        sockaddr_storage address{};
        socklen_t length = 0; // 0: none
    };
    // The address of a numeric host (IPv4, or IPv6 with or without brackets) at once.
    static bool numericAddress(const std::string& host, uint16_t port, Address* out);

private:
    double now() const;
    void beginAttempts();
    bool openSocket();
    void checkConnect();
    void attemptFailed(bool refused);
    // Waits out the back-off before the next try; the first failure of a run is reported.
    void waitToTryAgain(const std::string& reason);
    void refused(const std::string& reason);
    // Turned away for now (full, or unable to store the player): tried again after the back-off.
    void turnedAway(const std::string& reason);
    void sendHello();
    void queueHello();
    void queue(const brokerwire::Message& message);
    void readSocket();
    void writeSocket();
    void handleFrame(const std::vector<uint8_t>& body);
    void connectionBroken(const char* why);
    // Signed in: the heartbeat when due, and the end of a connection the broker left silent.
    void keepAlive();
    void closeSocket();
    void startBroker();
    void reapBroker();

    Config _config;
    std::string _playerId;
    Listener* _listener = nullptr;
    State _state = State::Idle;
    int _fd = -1;
    bool _connectPending = false;
    bool _failureReported = false; // a sign-in that finds no broker is told once
    Address _address;
    std::future<Address> _resolving; // a host name being looked up
    double _attemptsDeadline = 0;
    double _nextAttempt = 0;
    double _greetingDeadline = 0;
    double _backoff = 0;
    double _lastHeard = 0;     // the last frame from the broker
    double _lastHeartbeat = 0; // the last heartbeat sent
    bool _brokerStartTried = false;
    bool _turnedAwayFull = false;
    pid_t _brokerPid = -1;
    int _brokerStatus = -1;
    std::string _brokerFailure;
    brokerwire::FrameReader _reader;
    std::vector<uint8_t> _output;
    size_t _outputSent = 0;
    uint64_t _pingsAnswered = 0;
};
