#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "broker/server/BrokerDoor.h"
#include "broker/server/MatchTable.h"
#include "broker/server/NewPlayerLimit.h"
#include "broker/server/Places.h"
#include "broker/server/PlayerAllowances.h"
#include "broker/server/Players.h"
#include "broker/server/RateBucket.h"
#include "broker/server/ScoreDesk.h"
#include "broker/store/ScoreStore.h"
#include "broker/store/ScoreWriter.h"
#include "broker/wire/BrokerWire.h"

// The match broker: signs players in by challenge and response, pairs the players who look for
// a match in the same group, first come first served, relays their data as opaque bytes, tells
// each player when the other goes, and keeps the best scores of the game's leaderboards in its
// data file. One thread serves the clients (non-blocking sockets and an event queue); a door
// thread takes new connections and turns away those a network has no room for, so a host
// opening connections as fast as it can costs the relay nothing. Listens on 127.0.0.1 unless
// told another address. A client that breaks the protocol is dropped alone. Its parts keep their
// own state: the door and its places (BrokerDoor, Places), the players (Players: who is signed in,
// allowances, new ids), the matches (MatchTable: queues, matches, ledger) and the score desk
// (ScoreDesk: data file, writer, boards); the loop here serves the connections between them.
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
        // Connections that have not signed in yet have a smaller share of their own; when it is
        // full the oldest of them gives way to a new one.
        size_t maxUnsignedClients = 256;
        size_t maxUnsignedPerAddress = 8;
        // Rows a leaderboard keeps; a better score pushes the worst out.
        size_t maxEntriesPerLeaderboard = 1000;
        // A round time in milliseconds: a day is more than any round lasts.
        int64_t maxScore = 24LL * 3600 * 1000;
        // Queued output a client may leave unread before it is dropped.
        size_t maxPendingOutput = 1024 * 1024;
        // Queued output of all clients together; beyond it the client with the most unread goes.
        size_t maxTotalOutput = 64 * 1024 * 1024;
        // A client whose queued output has not moved for this long is closed (it answers pings
        // but reads nothing else).
        double stalledOutputSeconds = 20;
        // Data a player may have relayed: a burst, refilled at a steady rate. A player beyond
        // it floods its partner and is dropped.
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
        // Questions, invitations and reports belong to the player id and to its network, and
        // outlive its connections: a network may use what this many players at their full rate
        // do (a wider one a few times as much).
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
    size_t waitingCount() const { return _matches.waitingCount(); }
    size_t matchCount() const { return _matches.count(); }
    // Bytes the output buffers of all clients hold (their capacity), as of the last poll; safe
    // from any thread.
    size_t outputBytesHeld() const { return _outputBytesHeld; }

    // The game's leaderboards: the only names a score may be reported to.
    static bool isKnownLeaderboard(const std::string& name);
    // The boards only online matches score on.
    static bool isOnlineLeaderboard(const std::string& name);

private:
    static constexpr uint32_t kNotWatched = UINT32_MAX;

    enum class SignIn
    {
        None,       // nothing said yet
        Challenged, // hello answered with a nonce
        Storing,    // proven; the key of its first sign-in is being written
        Done,
    };

    struct Client
    {
        int fd = -1;
        uint64_t serial = 0;
        std::string address;
        std::vector<NetworkPrefix> networks; // what the per-network limits count it under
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
        int64_t firstSignedIn = 0; // by the wall clock, once signed in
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
        // Board questions it may still ask: a burst, refilled at a steady rate.
        RateBucket boardQueries;
        bool listed = false; // in the list of clients to look at again next round
    };
    // A client with something to do this round: events on its socket, or messages left.
    struct Ready
    {
        uint64_t serial = 0;
        Client* client = nullptr;
        uint32_t events = 0;
    };

    enum class IdClaim
    {
        Allowed,
        OtherKeysId,     // a key's own id, claimed with another key
        UnknownRandomId, // an older random id this broker does not hold
    };

    double now() const;
    // The steady clock in seconds, whatever clock the limits give: the round's share of work is
    // real time.
    static double steadyNow();
    // Has the event queue watch `fd` for `events` (0: only hang-ups and errors) when that is
    // not what it watches already.
    void watch(int fd, uint32_t events, uint64_t key, uint32_t* watched);
    // Whether a connection with `key` may sign in as `playerId` (`known`: the broker holds a key
    // for it); the proof is checked besides.
    IdClaim checkIdClaim(const std::string& playerId, const std::vector<uint8_t>& key, bool known);
    // New connections, from the door (BrokerDoor.h): a few a round, within the round's share.
    void takeArrivals();
    // Whether an arrival that found the broker full gets a place (the oldest unsigned connection
    // gives way); when not it is turned away.
    bool placeArrival(const BrokerDoor::Arrival& a);
    void acceptOne(BrokerDoor::Arrival& a);
    void readFrom(Client& c);
    void handleFrames(Client& c);
    void writeTo(Client& c);
    void checkTimers();
    void handle(Client& c, const brokerwire::Message& m);
    void handleHello(Client& c, const brokerwire::Message& m);
    void handleProof(Client& c, const brokerwire::Message& m);
    void handleData(Client& c, const brokerwire::Message& m);
    void handleFind(Client& c, const std::string& group);
    void handleInvite(Client& c, const brokerwire::Message& m);
    void handleAccept(Client& c, const std::string& inviterId);
    // The invitee turned the invitation down: its inviter is told why (a reason the broker does
    // not know is passed on as a plain NO) and waits no more.
    void handleDecline(Client& c, const brokerwire::Message& m);
    void handleReport(Client& c, const brokerwire::Message& m);
    void handleQuery(Client& c, const std::string& leaderboard);
    // Whether the report keeps the score rules; when not, why (code and text).
    // An online score is paid for by a match (`paidBy`), given back if it is not kept.
    bool keepsScoreRules(Client& c, const brokerwire::Message& report, brokerwire::ErrorCode* code,
                         const char** text, uint32_t* paidBy);
    // Whether the client's network may start one more new id now; counts it when so.
    bool mayStartNewPlayer(const Client& c);
    int64_t wallNow() const;
    // Places (BrokerServerPlaces.cpp).
    bool evictOldestUnsigned();
    void giveWay(Client& c);
    // Invitation bounds (BrokerServerInvites.cpp): false when the invitation is not sent (the
    // inviter is told why, or dropped).
    // Charged before the invitee is looked for, so the answer costs the same whether that player
    // is signed in or not.
    bool inviteAllowed(Client& inviter, const std::string& inviteeId, const brokerwire::Message& invited);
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
    // Store writes, off the relay loop (BrokerServerWrites.cpp).
    bool writeQueueFull() const;
    void storeNewPlayer(Client& c);
    void finishSignIn(Client& c);
    void collectWrites();
    void answerReport(Client& c, const ScoreStore::Write& write);
    void sendScoreAnswer(Client& c, const brokerwire::Message& report, brokerwire::ErrorCode code, const char* text);
    // Which of the asked ids are signed in, and who has an exact alias (BrokerPresence.cpp).
    void handleQueryOnline(Client& c, const brokerwire::Message& m);
    void handleFindPlayer(Client& c, const brokerwire::Message& m);
    bool takeAllowance(Client& c, PlayerAllowances::Kind kind);
    bool takeRelayAllowance(Client& c, size_t bytes);
    void startMatch(Client& first, Client& second);
    void leaveMatch(Client& c);
    // Ends the match of a player heard from `quiet` seconds ago, telling its partner.
    void endMatchOfSilent(Client& silent, double quiet);
    void stopWaiting(Client& c);
    void send(Client& c, const brokerwire::Message& m);
    // The data file, the sign-in crypto and the descriptors every way of listening needs.
    bool prepareListening();
    void sendError(Client& c, brokerwire::ErrorCode code, const char* text);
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
    BrokerDoor _door; // after the places it counts
    uint64_t _servedUpTo = 0; // the last client served in the share of clients not in a match
    double _otherWorkEnds = 0; // while that share is served: when it is spent (steady clock)
    MatchTable _matches;
    double _ledgerPrunedAt = 0;
    double _kernelCountedAt = 0;
    Players _players;
};
