#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "broker/server/BrokerDoor.h"
#include "broker/server/BrokerLink.h"
#include "broker/server/MatchDesk.h"
#include "broker/server/Member.h"
#include "broker/server/Places.h"
#include "broker/server/Players.h"
#include "broker/server/PresenceDesk.h"
#include "broker/server/ScoreCounter.h"
#include "broker/server/ScoreDesk.h"
#include "broker/server/SignInDesk.h"
#include "broker/server/UnsignedPlaces.h"
#include "broker/wire/BrokerWire.h"

// The match broker: signs players in by challenge and response, pairs the players who look for
// a match in the same group, first come first served, relays their data as opaque bytes, tells
// each player when the other goes, and keeps the best scores of the game's leaderboards in its
// data file. One thread serves the clients (non-blocking sockets and an event queue); a door
// thread takes new connections and turns away those a network has no room for, so a host
// opening connections as fast as it can costs the relay nothing. Listens on 127.0.0.1 unless
// told another address. A client that breaks the protocol is dropped alone. Its parts keep their
// own state: the door and its places (BrokerDoor, Places); the players (Players: who is signed
// in, allowances, new ids; SignInDesk: sign-in and identity; PresenceDesk: who is online); the
// matches (MatchDesk over MatchTable: queues, invitations, relay, ledger); and the scores
// (ScoreCounter over ScoreDesk: reports, answers, boards). The loop here serves the connections
// and hands each message to its part; the parts reach the connections through BrokerLink alone.
class BrokerServer
{
public:
    struct Limits
    {
        size_t maxClients = 1024;
        // Per network (the /24 of an IPv4 address, the /64 of an IPv6 one), not per address; a
        // wider network (an IPv4 /16, an IPv6 /56 or /48) holds a few times as many (see
        // addressPrefixes).
        size_t maxClientsPerAddress = 32;
        // Connections that have not signed in yet have a smaller share of their own. When it is
        // full, one of them gives way to a new one: from the networks that hold the most of that
        // share; and when one of a newcomer's networks is full, from that network.
        size_t maxUnsignedClients = 256;
        size_t maxUnsignedPerAddress = 8;
        // Rows a leaderboard keeps; a better score pushes the worst out.
        size_t maxEntriesPerLeaderboard = 1000;
        // A round time in milliseconds: a day is more than any round lasts.
        int64_t maxScore = brokerwire::kRoundTimeBoundMs;
        // Queued output a client may leave unread before it is dropped.
        size_t maxPendingOutput = 1024 * 1024;
        // Queued output of all clients together; beyond it the client with the most unread goes.
        size_t maxTotalOutput = 64 * 1024 * 1024;
        // A client whose queued output has not moved for this long is closed (it answers pings
        // but reads nothing else).
        double stalledOutputSeconds = 20;
        // Data a player may have relayed: a burst, refilled at a steady rate. A player beyond
        // it floods its partner and is dropped. Kept per connection: a new one ends the match.
        size_t relayBurstBytes = 512 * 1024;
        size_t relayBytesPerSecond = 128 * 1024;
        // Score reports a player may make: a burst, refilled at a steady rate; beyond it a
        // report is refused with its reason.
        double reportBurst = 30;
        double reportsPerSecond = 5;
        // Writes waiting for the data file, all clients together; beyond it a report is refused
        // (to be sent again later) and a first sign-in waits for another try.
        size_t maxQueuedWrites = 10000;
        // Most writes committed in one transaction.
        size_t maxWritesPerCommit = 512;
        // Invitations a player may send: a burst, refilled at a steady rate; beyond it the
        // inviter is dropped, never the invitee. The same invitee may be asked less often still
        // (beyond that the invitation is refused).
        double inviteBurst = 10;
        double invitesPerSecond = 0.5;
        double pairInviteBurst = 3;
        double pairInvitesPerSecond = 0.1;
        // A connection that has not signed in by then is closed.
        double signInSeconds = 10;
        // A signed-in player silent this long is pinged, and closed after twice as long.
        double keepAliveSeconds = 30;
        // Who-is-online questions (presence and find by name) a player may ask: a burst,
        // refilled at a steady rate, so nobody can sweep the broker for who is there.
        double presenceBurst = 12;
        double presencePerSecond = 0.5;
        // Questions, invitations, reports and board questions belong to the player id and to its
        // network, and outlive its connections: a network may use what this many players at their
        // full rate do (a wider one a few times as much).
        double networkAllowanceShare = 16;
        // A player in a match silent this long (its game sends a heartbeat every few seconds)
        // is gone: its partner is told and the match ends.
        double matchSilenceSeconds = 6;
        // Work a round spends on clients not in a match (sign-ins, boards, reports) before the
        // round ends and the relay is served again; at least one such client is served.
        double otherWorkPerRoundSeconds = 0.00005;
        // Board questions a player may ask: a burst (the game asks every board at once, a few
        // times over), refilled at a steady rate; beyond it a question is refused.
        double boardQueryBurst = 36;
        double boardQueriesPerSecond = 4;
        // Longest wait for the event queue when nothing happens, so the timeouts above are kept.
        int tickMs = 1000;
        // Seconds on a monotonic clock; the default is the system's steady clock.
        std::function<double()> clock;
        // Score rules. A single-player round time may be as long as the time since the id first
        // signed in and this much more (a best made offline before the first sign-in waits).
        double firstSignInAllowanceSeconds = 60;
        // An online round time may be as long as the match it came from and this much more.
        double matchAllowanceSeconds = 5;
        // New ids one network (/24 for IPv4, /64 for IPv6; a wider one a few times as many) may
        // start in an hour. Players on the
        // broker's own machine are not counted unless asked: a broker on loopback serves them
        // alone.
        size_t newPlayersPerNetworkPerHour = 20;
        bool countNewPlayersOnLoopback = false;
        // Seconds since 1970 by the system clock (how long ago an id first signed in is kept in
        // the data file); the default is the system's.
        std::function<int64_t()> wallClock;
    };

    BrokerServer();
    explicit BrokerServer(const Limits& limits);
    ~BrokerServer();
    BrokerServer(const BrokerServer&) = delete;
    BrokerServer& operator=(const BrokerServer&) = delete;

    // Opens the data file; without it the broker keeps everything in memory. Before listen().
    bool openData(const std::string& path);
    const std::string& dataError() const { return _desk.error(); }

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
    // Connections the door has taken in and the loop not yet: safe from any thread.
    size_t arrivalsWaiting() const { return _door.waiting(); }
    size_t waitingCount() const { return _matches.table().waitingCount(); }
    size_t matchCount() const { return _matches.table().count(); }
    // Bytes the output buffers of all clients hold (their capacity), as of the last poll; safe
    // from any thread.
    size_t outputBytesHeld() const { return _outputBytesHeld; }

private:
    static constexpr uint32_t kNotWatched = UINT32_MAX;

    // A connection: its socket, what was read from it and is queued for it, and its timers. What
    // the parts keep for it is the Member it is (changed by those parts alone).
    struct Client : Member
    {
        int fd = -1;
        std::string address;
        std::vector<NetworkPrefix> networks; // what the per-network limits count it under
        // Said hello and holds no place of its networks, only one of the unsigned share of all.
        bool challengedPlace = false;
        brokerwire::FrameReader reader;
        std::vector<uint8_t> output;
        size_t outputSent = 0;
        double connectedAt = 0;
        double lastHeard = 0;
        bool pinged = false;
        double outputMovedAt = 0; // when the client last read some of its output (or it began)
        // What the kernel holds of its output, as last counted (bytes handed to it since are
        // counted as held until the next count), and how much it has taken in all.
        size_t kernelHeld = 0;
        uint64_t sentToKernel = 0;
        uint64_t readByClient = 0;
        bool closing = false;
        bool moreFrames = false; // messages read but not yet handled (a round handles a few)
        bool writeBlocked = false; // its socket took nothing last time; written again once it can
        uint32_t watched = kNotWatched; // what the event queue watches its descriptor for
        bool listed = false; // in the list of clients to look at again next round
    };
    // A client with something to do this round: events on its socket, or messages left.
    struct Ready
    {
        uint64_t serial = 0;
        Client* client = nullptr;
        uint32_t events = 0;
    };

    // What the parts may ask of the loop (BrokerLink.h; BrokerServerConnections.cpp).
    BrokerLink makeLink();
    double now() const;
    int64_t wallNow() const;
    void send(Client& c, const brokerwire::Message& m);
    void sendError(Client& c, brokerwire::ErrorCode code, const char* text);
    void dismiss(Client& c, brokerwire::ErrorCode code, const char* text);
    // Every member the parts are given is one of the loop's clients.
    static Client& client(Member& m) { return static_cast<Client&>(m); }
    static const Client& client(const Member& m) { return static_cast<const Client&>(m); }

    // The steady clock in seconds, whatever clock the limits give: the round's share of work is
    // real time.
    static double steadyNow();
    // Has the event queue watch `fd` for `events` (0: only hang-ups and errors) when that is
    // not what it watches already.
    void watch(int fd, uint32_t events, uint64_t key, uint32_t* watched);
    // The steps of a round (pollOnce), in order.
    // Watches each client touched last round for what it waits for now; those with messages
    // left go into `ready`.
    void rewatchTouched(std::vector<Ready>* ready);
    // Waits for the event queue (up to timeoutMs) and adds what it names to `ready`; the count
    // of events, or -1 (errno kept) when the wait failed.
    int waitForEvents(int timeoutMs, std::vector<Ready>* ready);
    // Sorts `ready` by serial, serves each player in a match among them once and sends what they
    // relayed at once; the others are left in `others`, in order.
    void serveRelay(std::vector<Ready>& ready, std::vector<Ready>* others);
    // Serves the others in turn, from where the last round stopped, until the round's share of
    // work is spent.
    void serveOthers(const std::vector<Ready>& others);
    // Handles a client's messages left and what its socket says happened.
    void serve(Client& c, uint32_t happened);
    // Looks at the clients' timers every kTimerStepSeconds.
    void checkTimersNow();
    // New connections, from the door (BrokerDoor.h): a few a round, within the round's share.
    void takeArrivals();
    // Whether an arrival gets a place: at once when there is room, else when a connection not
    // signed in gives way to it; when not it is turned away with the reason.
    bool placeArrival(const BrokerDoor::Arrival& a);
    void acceptOne(BrokerDoor::Arrival& a);
    void readFrom(Client& c);
    void handleFrames(Client& c);
    void writeTo(Client& c);
    void checkTimers();
    // Checks the sender's phase and hands the message to its part.
    void handle(Client& c, const brokerwire::Message& m);
    // Writes committed (or failed) since the last round, answered by their parts.
    void collectWrites();
    // Places (BrokerServerPlaces.cpp). A connection not signed in gives way (among those of
    // `within` when given); false when none may.
    bool giveWay(const NetworkPrefix* within);
    // Link: a connection said hello, or answered its challenge (BrokerServerPlaces.cpp).
    void challenged(Client& c);
    bool proven(Client& c);
    // Output and memory bounds (BrokerServerMemory.cpp).
    bool roomForOutput(Client& receiver, size_t bytes);
    void outputQueued(Client& c, size_t before);
    void outputSentBytes(Client& c, size_t bytes);
    // Counts what the kernel still holds of the client's output (and whether it moved).
    void countKernelHeld(Client& c, double t);
    // Output held for the client, queued here and in the kernel.
    static size_t pendingOf(const Client& c);
    void outputDropped(Client& c);
    bool outputStalled(const Client& c, double t) const;
    void giveMemoryBack();
    // The data file, the sign-in crypto and the descriptors every way of listening needs.
    bool prepareListening();
    void drop(Client& c);
    void removeClosed();
    // Lists the client to look at again at the start of the next round (what its descriptor is
    // watched for, messages left, output to send): a round costs what happened, not how many
    // are connected.
    void touch(Client& c);
    // The client has messages left for another round: a player in a match goes into `ready`
    // (the next round's, when it is given), anyone else into the turns of the others.
    void keepTurn(Client& c, std::vector<Ready>* ready);
    // Sends what clients touched this round have queued; `inMatchOnly` for the relay's turn.
    void flushTouched(bool inMatchOnly);
    Client* bySerial(uint64_t serial);
    Client* byPlayerId(const std::string& id);

    Limits _limits;
    ScoreDesk _desk;
    int _listenFd = -1;
    int _wakeFds[2] = {-1, -1};
    int _epollFd = -1;
    uint32_t _wakeWatched = kNotWatched;
    std::atomic<bool> _stopRequested{false};
    std::atomic<size_t> _outputBytesHeld{0};
    size_t _totalOutput = 0; // output of all clients not yet read: queued here and in the kernel
    size_t _outputCapacity = 0; // what the output buffers of all clients hold
    std::vector<uint64_t> _touched; // serials to look at again next round, each once
    // Serials dropped, to be closed at the end of a round, a few a round: a thousand leaving at
    // once must not hold up the relay.
    std::deque<uint64_t> _closed;
    std::set<uint64_t> _withMore;   // clients not in a match with messages left, by age
    double _timersCheckedAt = 0;
    bool _timersChecked = false;
    bool _memoryToGiveBack = false;
    double _memoryGivenBackAt = 0;
    uint16_t _port = 0;
    uint64_t _nextSerial = 1;
    std::map<uint64_t, std::unique_ptr<Client>> _clients; // by serial: stable, ordered
    Places _places;
    UnsignedPlaces _unsigned; // the loop's own index of what the places count not signed in
    BrokerDoor _door; // after the places it counts
    uint64_t _servedUpTo = 0; // the last client served in the share of clients not in a match
    double _otherWorkEnds = 0; // while that share is served: when it is spent (steady clock)
    double _kernelCountedAt = 0;
    // The parts, after what they are given.
    BrokerLink _link;
    Players _players;
    SignInDesk _signIns;
    PresenceDesk _presence;
    MatchDesk _matches;
    ScoreCounter _scores;
};
