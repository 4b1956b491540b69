#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "broker/store/ScoreStore.h"
#include "broker/wire/BrokerWire.h"

// The match broker: signs players in by challenge and response, pairs the players who look for
// a match in the same group, first come first served, relays their data as opaque bytes, tells
// each player when the other goes, and keeps the best scores of the game's leaderboards in its
// data file. One thread, non-blocking sockets and poll(); listens on 127.0.0.1 unless told
// another address. A client that breaks the protocol is dropped alone.
class BrokerServer
{
public:
    struct Limits
    {
        size_t maxClients = 1024;
        size_t maxClientsPerAddress = 32;
        // Rows a leaderboard keeps; a better score pushes the worst out.
        size_t maxEntriesPerLeaderboard = 1000;
        // A round time in milliseconds: a day is more than any round lasts.
        int64_t maxScore = 24LL * 3600 * 1000;
        // Queued output a client may leave unread before it is dropped.
        size_t maxPendingOutput = 1024 * 1024;
        // Data a player may have relayed: a burst, refilled at a steady rate. A player beyond
        // it floods its partner and is dropped.
        size_t relayBurstBytes = 512 * 1024;
        size_t relayBytesPerSecond = 128 * 1024;
        // A connection that has not signed in by then is closed.
        double signInSeconds = 10;
        // A signed-in player silent this long is pinged, and closed after twice as long.
        double keepAliveSeconds = 30;
        // Longest wait in poll() when nothing happens, so the timeouts above are kept.
        int tickMs = 1000;
        // Seconds on a monotonic clock; the default is the system's steady clock.
        std::function<double()> clock;
    };

    BrokerServer();
    explicit BrokerServer(const Limits& limits);
    ~BrokerServer();
    BrokerServer(const BrokerServer&) = delete;
    BrokerServer& operator=(const BrokerServer&) = delete;

    // Opens the data file; without it the broker keeps everything in memory. Before listen().
    bool openData(const std::string& path);
    const std::string& dataError() const { return _store.error(); }

    // Binds address:port (an IPv4 or IPv6 address; port 0 picks a free one). False, with errno
    // kept (EINVAL for an address that is not one), when it cannot.
    bool listen(const std::string& address, uint16_t port);
    // Binds 127.0.0.1:port.
    bool listen(uint16_t port) { return listen("127.0.0.1", port); }
    uint16_t port() const { return _port; }
    // Serves on a socket already listening (a local one, see LocalSocket.h), and takes it.
    bool listenOn(int fd);

    // Waits up to timeoutMs (0: not at all, -1: until something happens) and serves what is
    // ready. False when the listening socket is gone or a stop was requested.
    bool pollOnce(int timeoutMs);
    // Serves until requestStop; idleExitSeconds > 0 also ends it after that long with no client.
    void run(int idleExitSeconds = 0);
    // Safe from any thread or a signal handler.
    void requestStop();

    size_t clientCount() const { return _clients.size(); }
    size_t waitingCount() const;
    size_t matchCount() const { return _matches.size(); }
    // Bytes the output buffers of all clients hold (their capacity), as of the last poll; safe
    // from any thread.
    size_t outputBytesHeld() const { return _outputBytesHeld; }

    // The game's leaderboards: the only names a score may be reported to.
    static bool isKnownLeaderboard(const std::string& name);

private:
    enum class SignIn
    {
        None,       // nothing said yet
        Challenged, // hello answered with a nonce
        Done,
    };

    struct Client
    {
        int fd = -1;
        uint64_t serial = 0;
        std::string address;
        brokerwire::FrameReader reader;
        std::vector<uint8_t> output;
        size_t outputSent = 0;
        SignIn signIn = SignIn::None;
        std::vector<uint8_t> nonce;
        std::vector<uint8_t> key;
        std::string playerId; // the proven id once signed in; the claimed one while challenged
        std::string alias;
        std::string waitingGroup;   // set while in a group's queue
        std::string invitee;        // set while waiting for an invited player
        std::string inviteGroup;
        uint32_t matchId = 0;
        double connectedAt = 0;
        double lastHeard = 0;
        bool pinged = false;
        double relayAllowance = 0;
        double relayCheckedAt = 0;
        bool closing = false;
    };
    struct Match
    {
        std::vector<uint64_t> members; // client serials
    };

    double now() const;
    void acceptAll();
    void acceptOne(int fd, const std::string& address);
    void readFrom(Client& c);
    void writeTo(Client& c);
    void checkTimers();
    void handle(Client& c, const brokerwire::Message& m);
    void handleHello(Client& c, const brokerwire::Message& m);
    void handleProof(Client& c, const brokerwire::Message& m);
    void handleData(Client& c, const brokerwire::Message& m);
    void handleFind(Client& c, const std::string& group);
    void handleInvite(Client& c, const brokerwire::Message& m);
    void handleAccept(Client& c, const std::string& inviterId);
    void handleReport(Client& c, const brokerwire::Message& m);
    void handleQuery(Client& c, const std::string& leaderboard);
    bool takeRelayAllowance(Client& c, size_t bytes);
    void startMatch(Client& first, Client& second);
    void leaveMatch(Client& c);
    void stopWaiting(Client& c);
    void send(Client& c, const brokerwire::Message& m);
    // The data file, the sign-in crypto and the descriptors every way of listening needs.
    bool prepareListening();
    void sendError(Client& c, brokerwire::ErrorCode code, const char* text);
    void drop(Client& c);
    void removeClosed();
    void updateOutputBytesHeld();
    Client* bySerial(uint64_t serial);
    Client* byPlayerId(const std::string& id);

    Limits _limits;
    ScoreStore _store;
    int _listenFd = -1;
    // Kept open so that, with every other descriptor in use, one can still be freed to accept
    // and close a connection the broker has no room for.
    int _reserveFd = -1;
    double _listenPausedUntil = 0;
    int _wakeFds[2] = {-1, -1};
    std::atomic<bool> _stopRequested{false};
    std::atomic<size_t> _outputBytesHeld{0};
    uint16_t _port = 0;
    uint64_t _nextSerial = 1;
    uint32_t _nextMatchId = 1;
    std::map<uint64_t, std::unique_ptr<Client>> _clients; // by serial: stable, ordered
    std::unordered_map<std::string, uint64_t> _byPlayerId;
    std::unordered_map<std::string, size_t> _perAddress;
    std::map<std::string, std::deque<uint64_t>> _queues; // group -> waiting serials, oldest first
    std::unordered_map<uint32_t, Match> _matches;
};
