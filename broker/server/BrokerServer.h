#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "broker/wire/BrokerWire.h"

// The match broker: pairs the players who look for a match in the same group, first come
// first served, relays their data as opaque bytes, tells each player when the other goes, and
// keeps the best score of every player per leaderboard. One thread, non-blocking sockets and
// poll(); listens on 127.0.0.1 only. A client that breaks the protocol is dropped alone.
class BrokerServer
{
public:
    struct Limits
    {
        size_t maxClients = 1024;
        size_t maxLeaderboards = 64;
        size_t maxEntriesPerLeaderboard = 2000;
        // Queued output a client may leave unread before it is dropped.
        size_t maxPendingOutput = 1024 * 1024;
    };

    BrokerServer();
    explicit BrokerServer(const Limits& limits);
    ~BrokerServer();
    BrokerServer(const BrokerServer&) = delete;
    BrokerServer& operator=(const BrokerServer&) = delete;

    // Binds 127.0.0.1:port (0 picks a free port). False, with errno kept, when it cannot.
    bool listen(uint16_t port);
    uint16_t port() const { return _port; }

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

private:
    struct Client
    {
        int fd = -1;
        uint64_t serial = 0;
        brokerwire::FrameReader reader;
        std::vector<uint8_t> output;
        size_t outputSent = 0;
        std::string playerId; // empty until hello
        std::string alias;
        std::string waitingGroup;   // set while in a group's queue
        std::string invitee;        // set while waiting for an invited player
        std::string inviteGroup;
        uint32_t matchId = 0;
        bool closing = false;
    };
    struct Match
    {
        std::vector<uint64_t> members; // client serials
    };

    void acceptAll();
    void readFrom(Client& c);
    void writeTo(Client& c);
    void handle(Client& c, const brokerwire::Message& m);
    void handleFind(Client& c, const std::string& group);
    void handleInvite(Client& c, const brokerwire::Message& m);
    void handleAccept(Client& c, const std::string& inviterId);
    void handleReport(Client& c, const brokerwire::Message& m);
    void handleQuery(Client& c, const std::string& leaderboard);
    void startMatch(Client& first, Client& second);
    void leaveMatch(Client& c);
    void stopWaiting(Client& c);
    void send(Client& c, const brokerwire::Message& m);
    void sendError(Client& c, brokerwire::ErrorCode code, const char* text);
    void drop(Client& c);
    void removeClosed();
    Client* bySerial(uint64_t serial);
    Client* byPlayerId(const std::string& id);

    Limits _limits;
    int _listenFd = -1;
    int _wakeFds[2] = {-1, -1};
    std::atomic<bool> _stopRequested{false};
    uint16_t _port = 0;
    uint64_t _nextSerial = 1;
    uint32_t _nextMatchId = 1;
    std::map<uint64_t, std::unique_ptr<Client>> _clients; // by serial: stable, ordered
    std::unordered_map<std::string, uint64_t> _byPlayerId;
    std::map<std::string, std::deque<uint64_t>> _queues; // group -> waiting serials, oldest first
    std::unordered_map<uint32_t, Match> _matches;
    struct ScoreRow
    {
        std::string alias;
        int64_t score = 0;
    };
    std::map<std::string, std::map<std::string, ScoreRow>> _scores; // leaderboard -> player id -> best
};
