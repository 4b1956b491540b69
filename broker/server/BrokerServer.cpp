#include "broker/server/BrokerServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "broker/wire/SignInProof.h"

using brokerwire::ErrorCode;
using brokerwire::Message;
using brokerwire::Opcode;

namespace {

// Bytes read from one client per round, so one busy client cannot starve the others.
constexpr size_t kReadBudget = 256 * 1024;
// Messages handled from one client per round; the rest wait for the next round, so a thousand
// clients asking at once cannot hold the relay up for the whole of their backlog.
constexpr int kFramesPerRound = 16;
// Ready descriptors taken from the kernel per round; the others stay ready for the next.
constexpr int kEventsPerRound = 1024;
// What the event queue says a ready descriptor is, besides a client's serial (from 1 up).
constexpr uint64_t kWakeKey = UINT64_MAX;
// How often the clients' timers (sign-in, silence, stalled output) are looked at: they count
// seconds, and looking at every client every round would cost what is connected.
constexpr double kTimerStepSeconds = 0.05;
// What a relayed block costs a sender besides its bytes: the frame around it.
constexpr size_t kRelayOverheadBytes = 16;
// The kernel's send buffer for each client, fixed and small: left to grow by itself it could hold
// megabytes more for a slow reader than the broker's own output limit allows, and what it holds
// is counted in the bound of all clients' output together. Ample for what a match relays.
constexpr int kSocketSendBuffer = 32 * 1024;
// How often what the kernel holds for each client is counted: the stalled-output rule counts
// seconds.
constexpr double kKernelCountSeconds = 1.0;
// Connections closed at the end of one round at most; the others wait for the next rounds.
constexpr size_t kClosesPerRound = 32;
// An output buffer this large is given back once it drains.
constexpr size_t kKeptOutputCapacity = 64 * 1024;

const char* const kLeaderboards[] = {
    "Korvanth.Easy",         "Korvanth.Normal",       "Korvanth.Hard",         "Korvanth.INFERNO",
    "Korvanth.DevilMode",    "Korvanth.HellOnline",   "Korvanth.DevilOnline",  "Survive_EasyScore",
    "Survive_NormalScore",   "Survive_HardScore",     "Survive_HardHardScore", "Survive_DevilModeScore",
};

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

bool BrokerServer::isKnownLeaderboard(const std::string& name)
{
    for (const char* known : kLeaderboards) {
        if (name == known)
            return true;
    }
    return false;
}

BrokerServer::BrokerServer() : BrokerServer(Limits()) {}

BrokerServer::BrokerServer(const Limits& limits)
    : _limits(limits),
      _desk(limits.maxQueuedWrites, limits.maxWritesPerCommit),
      _places(Places::Caps{limits.maxClients, limits.maxClientsPerAddress,
                           std::min(limits.maxUnsignedClients, limits.maxClients), limits.maxUnsignedPerAddress}),
      _door(_places, limits.tickMs,
            [this] {
                char byte = 1;
                ssize_t ignored = ::write(_wakeFds[1], &byte, 1);
                (void)ignored;
            }),
      _matches(MatchLedger::Limits{limits.matchAllowanceSeconds, 8, 3600}),
      _players(PlayerAllowances::Rates{{limits.presenceBurst, limits.presencePerSecond},
                                       {limits.inviteBurst, limits.invitesPerSecond},
                                       {limits.reportBurst, limits.reportsPerSecond},
                                       {limits.pairInviteBurst, limits.pairInvitesPerSecond},
                                       limits.networkAllowanceShare},
               limits.newPlayersPerNetworkPerHour)
{
    if (!_limits.clock)
        _limits.clock = steadySeconds;
    if (!_limits.wallClock)
        _limits.wallClock = [] {
            // The system clock itself, as the data file's stamps read it (time() may read a
            // coarser copy that lags it by a tick).
            using namespace std::chrono;
            return static_cast<int64_t>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
        };
}

BrokerServer::~BrokerServer()
{
    _door.stop();
    for (auto& entry : _clients)
        closeFd(entry.second->fd);
    closeFd(_listenFd);
    // What was asked for is committed before the broker goes (with descriptors free again).
    _desk.stop();
    closeFd(_wakeFds[0]);
    closeFd(_wakeFds[1]);
    closeFd(_epollFd);
}

double BrokerServer::steadyNow()
{
    return steadySeconds();
}

double BrokerServer::now() const
{
    return _limits.clock();
}

bool BrokerServer::openData(const std::string& path)
{
    return _desk.open(path);
}

bool BrokerServer::listen(const std::string& host, uint16_t port)
{
    if (_listenFd >= 0)
        return false;
    sockaddr_storage address{};
    socklen_t length = 0;
    std::string literal = host;
    if (literal.size() > 2 && literal.front() == '[' && literal.back() == ']')
        literal = literal.substr(1, literal.size() - 2);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (::inet_pton(AF_INET, literal.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof(sockaddr_in);
    } else if (::inet_pton(AF_INET6, literal.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
    } else {
        errno = EINVAL;
        return false;
    }
    if (!prepareListening())
        return false;
    int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 512) != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    _port = ntohs(address.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
    _listenFd = fd;
    _door.start(_listenFd);
    return true;
}

bool BrokerServer::prepareListening()
{
    if (!brokerwire::signInCryptoReady()) {
        errno = EIO;
        return false;
    }
    if (_wakeFds[0] < 0 && ::pipe2(_wakeFds, O_NONBLOCK | O_CLOEXEC) != 0)
        return false;
    if (_epollFd < 0) {
        _epollFd = ::epoll_create1(EPOLL_CLOEXEC);
        if (_epollFd < 0)
            return false;
        watch(_wakeFds[0], EPOLLIN, kWakeKey, &_wakeWatched);
    }
    const int wakeFd = _wakeFds[1];
    if (!_desk.start([wakeFd] {
            char byte = 1;
            ssize_t ignored = ::write(wakeFd, &byte, 1);
            (void)ignored;
        })) {
        errno = EIO;
        return false;
    }
    return true;
}

bool BrokerServer::listenOn(int fd)
{
    if (_listenFd >= 0 || fd < 0 || !prepareListening())
        return false;
    _listenFd = fd;
    _door.start(_listenFd);
    return true;
}

void BrokerServer::requestStop()
{
    _stopRequested = true;
    if (_wakeFds[1] >= 0) {
        char byte = 1;
        ssize_t ignored = ::write(_wakeFds[1], &byte, 1);
        (void)ignored;
    }
}

bool BrokerServer::pollOnce(int timeoutMs)
{
    if (_listenFd < 0 || _stopRequested)
        return false;

    // The kernel keeps the list of descriptors to watch, so a round costs what is ready, not
    // how many are connected.
    // Only the clients something happened to are looked at again; the others are watched as
    // they were.
    std::vector<uint64_t> touched;
    touched.swap(_touched);
    std::vector<Ready> ready;
    for (uint64_t serial : touched) {
        Client* c = bySerial(serial);
        if (!c)
            continue;
        c->listed = false;
        if (c->closing)
            continue;
        if (c->moreFrames)
            keepTurn(*c, &ready);
        // A client whose first sign-in is being stored, or with messages still to handle from
        // the last read, is not read until it is done.
        uint32_t events = c->signIn == SignIn::Storing || c->moreFrames ? 0u : uint32_t{EPOLLIN};
        if (c->outputSent < c->output.size())
            events |= EPOLLOUT;
        watch(c->fd, events, c->serial, &c->watched);
    }

    if (!ready.empty() || !_withMore.empty() || _door.waiting() > 0 || !_closed.empty())
        timeoutMs = 0;
    epoll_event events[kEventsPerRound];
    const int count = ::epoll_wait(_epollFd, events, kEventsPerRound, timeoutMs);
    if (count < 0)
        return errno == EINTR && !_stopRequested;
    for (int i = 0; i < count; ++i) {
        const uint64_t key = events[i].data.u64;
        if (key == kWakeKey) {
            char drain[64];
            while (::read(_wakeFds[0], drain, sizeof(drain)) > 0) {
            }
        } else if (Client* c = bySerial(key)) {
            ready.push_back({key, c, events[i].events});
        }
    }
    if (_stopRequested)
        return false;
    collectWrites();

    // Players in a match first, and what they relayed goes out at once: a relayed block must
    // not wait behind anyone's questions.
    const auto serve = [&](Client* c, uint32_t happened) {
        touch(*c);
        if (!c->closing && c->moreFrames) {
            handleFrames(*c);
            // Its socket was not read while messages were left: what came meanwhile is read now
            // rather than a round later.
            if (!c->moreFrames)
                happened |= EPOLLIN;
        }
        if (c->closing || happened == 0)
            return;
        // Reset or closed while its key is stored: it is watched for nothing else, and the event
        // queue would name it again at once, round after round. The key is stored all the same.
        if (c->signIn == SignIn::Storing && (happened & (EPOLLHUP | EPOLLERR))) {
            drop(*c);
            return;
        }
        if (happened & EPOLLOUT)
            c->writeBlocked = false;
        if (happened & (EPOLLIN | EPOLLHUP | EPOLLERR))
            readFrom(*c);
        if (!c->closing && (happened & EPOLLOUT))
            writeTo(*c);
    };
    // Each once, in the order they came (one with messages left may have output to send too).
    const auto bySerialOrder = [](const Ready& a, const Ready& b) { return a.serial < b.serial; };
    std::sort(ready.begin(), ready.end(), bySerialOrder);
    std::vector<Ready> others; // ready clients not in a match
    bool relayed = false;
    for (size_t i = 0; i < ready.size();) {
        Ready r = ready[i];
        for (++i; i < ready.size() && ready[i].serial == r.serial; ++i)
            r.events |= ready[i].events;
        if (r.client->closing)
            continue;
        if (r.client->matchId != 0) {
            serve(r.client, r.events);
            relayed = true;
        } else {
            others.push_back(r);
        }
    }
    if (relayed)
        flushTouched(true);

    // Everyone else is served in turn, from where the last round stopped, until the round's
    // share of work is spent: those with messages left from earlier rounds and those the event
    // queue names now (it names the others again next round). New connections are taken within
    // that share too.
    _otherWorkEnds = steadySeconds() + _limits.otherWorkPerRoundSeconds;
    const auto readyAfter = [&](uint64_t serial) {
        return std::upper_bound(others.begin(), others.end(), serial,
                                [](uint64_t s, const Ready& r) { return s < r.serial; });
    };
    const auto nextAfter = [&](uint64_t serial) {
        auto o = readyAfter(serial);
        auto m = _withMore.upper_bound(serial);
        uint64_t next = 0;
        if (o != others.end())
            next = o->serial;
        if (m != _withMore.end() && (next == 0 || *m < next))
            next = *m;
        return next;
    };
    const uint64_t start = _servedUpTo;
    bool servedOne = false;
    bool wrapped = false;
    for (uint64_t at = start;;) {
        const uint64_t serial = nextAfter(at);
        if (!wrapped && serial == 0) {
            wrapped = true;
            at = 0;
            continue;
        }
        if (wrapped && (serial == 0 || serial > start))
            break;
        if (servedOne && steadySeconds() >= _otherWorkEnds)
            break;
        at = serial;
        _withMore.erase(serial);
        auto o = readyAfter(serial - 1);
        Client* c = bySerial(serial);
        if (!c || c->closing)
            continue;
        serve(c, o != others.end() && o->serial == serial ? o->events : 0u);
        servedOne = true;
        _servedUpTo = serial;
    }
    takeArrivals();
    _otherWorkEnds = 0;
    const double t = now();
    if (!_timersChecked || t - _timersCheckedAt >= kTimerStepSeconds || t < _timersCheckedAt) {
        _timersChecked = true;
        _timersCheckedAt = t;
        checkTimers();
    }

    // Replies queued this round go out now rather than after the next wait (a client whose
    // socket took nothing last time is left to the kernel to say when it can take more).
    flushTouched(false);
    removeClosed();
    _outputBytesHeld = _outputCapacity;
    // Handing memory back walks the heap: only in a round that had nothing to serve.
    if (count == 0 && ready.empty())
        giveMemoryBack();
    return true;
}

void BrokerServer::keepTurn(Client& c, std::vector<Ready>* ready)
{
    // A player in a match is served first next round; anyone else waits for its turn.
    if (c.matchId == 0)
        _withMore.insert(c.serial);
    else if (ready)
        ready->push_back({c.serial, &c, 0});
    else
        touch(c);
}

void BrokerServer::touch(Client& c)
{
    if (c.listed)
        return;
    c.listed = true;
    _touched.push_back(c.serial);
}

void BrokerServer::flushTouched(bool inMatchOnly)
{
    for (uint64_t serial : _touched) {
        Client* c = bySerial(serial);
        if (c && !c->closing && !c->writeBlocked && c->outputSent < c->output.size() &&
            (!inMatchOnly || c->matchId != 0))
            writeTo(*c);
    }
}

void BrokerServer::watch(int fd, uint32_t events, uint64_t key, uint32_t* watched)
{
    if (fd < 0 || _epollFd < 0 || events == *watched)
        return;
    epoll_event e{};
    e.events = events;
    e.data.u64 = key;
    // Added once, with what it is watched for then; changed after that.
    if (*watched == kNotWatched) {
        if (::epoll_ctl(_epollFd, EPOLL_CTL_ADD, fd, &e) == 0)
            *watched = events;
    } else if (::epoll_ctl(_epollFd, EPOLL_CTL_MOD, fd, &e) == 0) {
        *watched = events;
    }
}

void BrokerServer::run(int idleExitSeconds)
{
    double idleSince = now();
    while (pollOnce(_limits.tickMs)) {
        if (idleExitSeconds <= 0)
            continue;
        if (!_clients.empty()) {
            idleSince = now();
        } else if (now() - idleSince >= idleExitSeconds) {
            return;
        }
    }
}

void BrokerServer::acceptOne(BrokerDoor::Arrival& a)
{
    const int fd = a.fd;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketSendBuffer, sizeof(kSocketSendBuffer));
    auto client = std::make_unique<Client>();
    client->fd = fd;
    client->serial = _nextSerial++;
    client->address = std::move(a.address);
    client->networks = std::move(a.networks);
    client->connectedAt = now();
    client->lastHeard = client->connectedAt;
    client->relayAllowance = static_cast<double>(_limits.relayBurstBytes);
    client->relayCheckedAt = client->connectedAt;
    client->boardQueries = RateBucket(_limits.boardQueryBurst, _limits.boardQueriesPerSecond, client->connectedAt);
    Client& added = *client;
    _clients.emplace(client->serial, std::move(client));
    touch(added);
}

void BrokerServer::readFrom(Client& c)
{
    uint8_t buffer[64 * 1024];
    size_t budget = kReadBudget;
    while (!c.closing && budget > 0 && c.signIn != SignIn::Storing && !c.moreFrames) {
        ssize_t n = ::recv(c.fd, buffer, std::min(sizeof(buffer), budget), MSG_DONTWAIT);
        if (n == 0) {
            // What it sent before it closed is handled first; it goes once nothing is left.
            handleFrames(c);
            if (!c.moreFrames)
                drop(c);
            return;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                drop(c);
                return;
            }
            break;
        }
        const size_t asked = std::min(sizeof(buffer), budget);
        budget -= static_cast<size_t>(n);
        c.reader.append(buffer, static_cast<size_t>(n));
        // Less than asked: the socket had no more just now, and the event queue says when it has.
        if (static_cast<size_t>(n) < asked)
            break;
    }
    // Handled once for all that was read: however the bytes came, a round handles a few of
    // this client's messages.
    if (!c.closing)
        handleFrames(c);
}

void BrokerServer::handleFrames(Client& c)
{
    std::vector<uint8_t> body;
    c.moreFrames = false;
    _withMore.erase(c.serial);
    // While its key is being stored, what a client sent after its proof waits, in order.
    for (int handled = 0; !c.closing && c.signIn != SignIn::Storing; ++handled) {
        // A client outside a match also stops once the round's share of work is spent (after
        // one message, so each served client gets somewhere).
        if (handled == kFramesPerRound ||
            (handled > 0 && _otherWorkEnds > 0 && c.matchId == 0 && steadySeconds() >= _otherWorkEnds)) {
            if (c.reader.buffered() == 0)
                return; // nothing left: read again as usual
            c.moreFrames = true;
            keepTurn(c, nullptr);
            return;
        }
        auto result = c.reader.next(body);
        if (result == brokerwire::FrameReader::Result::NeedMore)
            return;
        Message m;
        if (result == brokerwire::FrameReader::Result::TooLong || !brokerwire::decode(body.data(), body.size(), m)) {
            if (result != brokerwire::FrameReader::Result::TooLong &&
                brokerwire::isHelloWithLongAlias(body.data(), body.size())) {
                // A name the game would have cut: it is told, and may say hello again.
                sendError(c, ErrorCode::BadRequest, "the alias is longer than 64 bytes");
                continue;
            }
            drop(c);
            return;
        }
        c.lastHeard = now();
        c.pinged = false;
        handle(c, m);
    }
}

void BrokerServer::writeTo(Client& c)
{
    while (c.outputSent < c.output.size()) {
        ssize_t n = ::send(c.fd, c.output.data() + c.outputSent, c.output.size() - c.outputSent,
                           MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                drop(c);
            else
                c.writeBlocked = true;
            break;
        }
        c.outputSent += static_cast<size_t>(n);
        outputSentBytes(c, static_cast<size_t>(n));
    }
    // What went out is let go at once: a reader that never quite catches up must not make the
    // buffer keep everything it was ever sent.
    c.output.erase(c.output.begin(), c.output.begin() + static_cast<std::ptrdiff_t>(c.outputSent));
    c.outputSent = 0;
    if (c.output.empty() && c.output.capacity() > kKeptOutputCapacity) {
        _outputCapacity -= std::min(_outputCapacity, c.output.capacity());
        std::vector<uint8_t>().swap(c.output);
        _memoryToGiveBack = true;
    }
}

void BrokerServer::checkTimers()
{
    const double t = now();
    if (t - _ledgerPrunedAt >= 60) {
        _matches.ledger().prune(t);
        _ledgerPrunedAt = t;
    }
    _players.forgetIdle(t);
    const bool countKernel = t - _kernelCountedAt >= kKernelCountSeconds || t < _kernelCountedAt;
    if (countKernel)
        _kernelCountedAt = t;
    for (auto& entry : _clients) {
        Client& c = *entry.second;
        if (c.closing)
            continue;
        if (c.signIn != SignIn::Done) {
            if (t - c.connectedAt >= _limits.signInSeconds)
                drop(c);
            continue;
        }
        if (countKernel)
            countKernelHeld(c, t);
        if (outputStalled(c, t)) {
            drop(c);
            continue;
        }
        const double quiet = t - c.lastHeard;
        if (c.matchId != 0 && quiet >= _limits.matchSilenceSeconds)
            endMatchOfSilent(c, quiet);
        if (quiet >= 2 * _limits.keepAliveSeconds) {
            drop(c);
        } else if (quiet >= _limits.keepAliveSeconds && !c.pinged) {
            c.pinged = true;
            Message ping;
            ping.op = Opcode::Ping;
            send(c, ping);
        }
    }
}

void BrokerServer::send(Client& c, const Message& m)
{
    if (c.closing)
        return;
    std::vector<uint8_t> frame = brokerwire::encode(m);
    if (frame.empty())
        return;
    if (c.output.size() - c.outputSent + frame.size() > _limits.maxPendingOutput) {
        drop(c); // it does not read what it is sent
        return;
    }
    if (!roomForOutput(c, frame.size()))
        return;
    const size_t before = c.output.size() - c.outputSent;
    const size_t capacity = c.output.capacity();
    c.output.insert(c.output.end(), frame.begin(), frame.end());
    _outputCapacity += c.output.capacity() - capacity;
    outputQueued(c, before);
    touch(c);
}

void BrokerServer::sendError(Client& c, ErrorCode code, const char* text)
{
    Message m;
    m.op = Opcode::Error;
    m.code = code;
    m.text = text;
    send(c, m);
}

void BrokerServer::handle(Client& c, const Message& m)
{
    switch (m.op) {
    case Opcode::Hello:
        handleHello(c, m);
        return;
    case Opcode::Proof:
        handleProof(c, m);
        return;
    case Opcode::Pong:
        return; // hearing it was the point
    default:
        break;
    }
    if (c.signIn != SignIn::Done) {
        sendError(c, ErrorCode::NotSignedIn, "sign in first");
        return;
    }
    switch (m.op) {
    case Opcode::Find:
        handleFind(c, m.group);
        break;
    case Opcode::Cancel:
        stopWaiting(c);
        break;
    case Opcode::Data:
        handleData(c, m);
        break;
    case Opcode::Leave:
        stopWaiting(c);
        leaveMatch(c);
        break;
    case Opcode::ReportScore:
        handleReport(c, m);
        break;
    case Opcode::QueryScores:
        handleQuery(c, m.leaderboard);
        break;
    case Opcode::Invite:
        handleInvite(c, m);
        break;
    case Opcode::Accept:
        handleAccept(c, m.playerId);
        break;
    case Opcode::QueryOnline:
        handleQueryOnline(c, m);
        break;
    case Opcode::FindPlayer:
        handleFindPlayer(c, m);
        break;
    case Opcode::Decline:
        handleDecline(c, m);
        break;
    case Opcode::Heartbeat: {
        Message ack;
        ack.op = Opcode::HeartbeatAck;
        send(c, ack);
        break;
    }
    default:
        // A broker-to-client opcode has no business arriving here.
        sendError(c, ErrorCode::BadRequest, "unexpected opcode");
        break;
    }
}

void BrokerServer::handleHello(Client& c, const Message& m)
{
    if (c.signIn != SignIn::None) {
        sendError(c, ErrorCode::BadRequest, "already signing in");
        return;
    }
    c.nonce = brokerwire::freshNonce();
    if (c.nonce.empty()) {
        sendError(c, ErrorCode::BadRequest, "the broker cannot sign anyone in now");
        return;
    }
    c.signIn = SignIn::Challenged;
    c.playerId = m.playerId;
    c.alias = m.alias;
    c.key = m.data;
    Message challenge;
    challenge.op = Opcode::Challenge;
    challenge.data = c.nonce;
    send(c, challenge);
}

void BrokerServer::handleProof(Client& c, const Message& m)
{
    if (c.signIn != SignIn::Challenged) {
        sendError(c, ErrorCode::BadRequest, "no challenge to answer");
        return;
    }
    const std::vector<uint8_t> stored = _desk.playerKey(c.playerId);
    const bool known = !stored.empty();
    const IdClaim claim = checkIdClaim(c.playerId, c.key, known);
    const bool proven = claim == IdClaim::Allowed && (!known || stored == c.key) &&
                        brokerwire::checkChallenge(c.key, c.nonce, c.playerId, m.data);
    const bool roomForNew = !proven || known || mayStartNewPlayer(c);
    c.nonce.clear();
    if (!proven || !roomForNew) {
        // Back to the start: the claimed id was never this connection's.
        c.signIn = SignIn::None;
        c.playerId.clear();
        c.alias.clear();
        c.key.clear();
        if (!roomForNew)
            sendError(c, ErrorCode::TooManyNewPlayers, "too many new players from this network; try again later");
        else if (claim == IdClaim::UnknownRandomId)
            sendError(c, ErrorCode::UnknownId, "a new player signs in with its key's own id");
        else
            sendError(c, ErrorCode::Refused, "the proof does not match this player");
        return;
    }
    if (!known) {
        storeNewPlayer(c); // finished once the key is on disk
        return;
    }
    finishSignIn(c);
}

void BrokerServer::finishSignIn(Client& c)
{
    // The player came back on a new connection: the old one (a dead link, another machine) goes.
    if (Client* old = byPlayerId(c.playerId)) {
        sendError(*old, ErrorCode::Replaced, "this player signed in elsewhere");
        if (!old->closing)
            writeTo(*old);
        drop(*old);
    }
    c.signIn = SignIn::Done;
    const int64_t since = _desk.firstSignedIn(c.playerId);
    c.firstSignedIn = since >= 0 ? since : wallNow();
    _places.signedIn(c.networks);
    _players.signedIn(c.playerId, c.alias, c.serial);
    Message welcome;
    welcome.op = Opcode::Welcome;
    welcome.playerId = c.playerId;
    send(c, welcome);
}

BrokerServer::IdClaim BrokerServer::checkIdClaim(const std::string& playerId, const std::vector<uint8_t>& key,
                                                 bool known)
{
    // A key's own id is taken from that key alone, known or not.
    if (brokerwire::isKeyBoundId(playerId))
        return brokerwire::playerIdForKey(key) == playerId ? IdClaim::Allowed : IdClaim::OtherKeysId;
    // The game's older ids, made from random bytes, are shown on every board: one this broker
    // has never held could be claimed by whoever read it first, so it is not taken as new. Ids
    // already held keep their key, and ids of other forms (not the game's) are taken as before.
    if (!known && brokerwire::isRandomPlayerId(playerId))
        return IdClaim::UnknownRandomId;
    return IdClaim::Allowed;
}

bool BrokerServer::takeRelayAllowance(Client& c, size_t bytes)
{
    const double t = now();
    const double refill = std::max(0.0, t - c.relayCheckedAt) * static_cast<double>(_limits.relayBytesPerSecond);
    c.relayAllowance = std::min(static_cast<double>(_limits.relayBurstBytes), c.relayAllowance + refill);
    c.relayCheckedAt = t;
    if (c.relayAllowance < static_cast<double>(bytes))
        return false;
    c.relayAllowance -= static_cast<double>(bytes);
    return true;
}

void BrokerServer::handleData(Client& c, const Message& m)
{
    const std::vector<uint64_t>* match = c.matchId != 0 ? _matches.members(c.matchId) : nullptr;
    if (!match) {
        sendError(c, ErrorCode::NotInMatch, "not in a match");
        return;
    }
    if (!takeRelayAllowance(c, m.data.size() + kRelayOverheadBytes)) {
        // More than any game sends: the sender is the one that goes, not its partner.
        sendError(c, ErrorCode::BadRequest, "too much data for the partner");
        if (!c.closing)
            writeTo(c);
        drop(c);
        return;
    }
    Message relayed;
    relayed.op = Opcode::Relayed;
    relayed.playerId = c.playerId;
    relayed.data = m.data;
    const std::vector<uint64_t> members = *match;
    for (uint64_t serial : members) {
        Client* other = bySerial(serial);
        if (other && other != &c)
            send(*other, relayed);
    }
}

void BrokerServer::handleFind(Client& c, const std::string& group)
{
    if (c.matchId != 0) {
        sendError(c, ErrorCode::AlreadyInMatch, "already in a match");
        return;
    }
    stopWaiting(c);
    const uint64_t first = _matches.takeWaiter(group, [this](uint64_t serial) {
        Client* waiter = bySerial(serial);
        return waiter && !waiter->closing && waiter->matchId == 0;
    });
    if (Client* waiter = first != 0 ? bySerial(first) : nullptr) {
        waiter->waitingGroup.clear();
        startMatch(*waiter, c);
        return;
    }
    _matches.wait(group, c.serial);
    c.waitingGroup = group;
}

void BrokerServer::handleInvite(Client& c, const Message& m)
{
    if (c.matchId != 0) {
        sendError(c, ErrorCode::AlreadyInMatch, "already in a match");
        return;
    }
    if (c.invitee == m.playerId && c.inviteGroup == m.group)
        return; // asked already: a repeat would only flood the invitee
    Message invited;
    invited.op = Opcode::Invited;
    invited.playerId = c.playerId;
    invited.alias = c.alias;
    invited.group = m.group;
    if (!inviteAllowed(c, m.playerId, invited))
        return;
    Client* invitee = byPlayerId(m.playerId);
    if (!invitee || invitee == &c) {
        sendError(c, ErrorCode::NoSuchPlayer, "no such player");
        return;
    }
    // An invitee that is not reading now is not dropped for what others send it.
    if (invitee->output.size() - invitee->outputSent + brokerwire::encode(invited).size() >
        _limits.maxPendingOutput / 2) {
        sendError(c, ErrorCode::TooManyInvitations, "the player cannot take an invitation now");
        return;
    }
    stopWaiting(c);
    c.invitee = m.playerId;
    c.inviteGroup = m.group;
    send(*invitee, invited);
}

void BrokerServer::handleAccept(Client& c, const std::string& inviterId)
{
    if (c.matchId != 0) {
        sendError(c, ErrorCode::AlreadyInMatch, "already in a match");
        return;
    }
    Client* inviter = byPlayerId(inviterId);
    if (!inviter || inviter->invitee != c.playerId || inviter->matchId != 0) {
        sendError(c, ErrorCode::InviteGone, "the invitation is gone");
        return;
    }
    stopWaiting(c);
    startMatch(*inviter, c);
}

void BrokerServer::handleDecline(Client& c, const Message& m)
{
    // Only an invitation that stands is answered: nobody else hears of the invitee.
    Client* inviter = byPlayerId(m.playerId);
    if (!inviter || inviter->invitee != c.playerId || inviter->matchId != 0)
        return;
    inviter->invitee.clear();
    inviter->inviteGroup.clear();
    Message declined;
    declined.op = Opcode::Declined;
    declined.playerId = c.playerId;
    declined.reason = static_cast<uint8_t>(brokerwire::declineReasonOf(m.reason));
    send(*inviter, declined);
}

void BrokerServer::handleReport(Client& c, const Message& m)
{
    if (!isKnownLeaderboard(m.leaderboard)) {
        sendScoreAnswer(c, m, ErrorCode::BadScore, "no such leaderboard");
        return;
    }
    if (m.score < 0 || m.score >= _limits.maxScore) {
        sendScoreAnswer(c, m, ErrorCode::BadScore, "not a possible round time");
        return;
    }
    if (!takeAllowance(c, PlayerAllowances::Kind::Report)) {
        sendScoreAnswer(c, m, ErrorCode::TooManyReports, "too many scores at once");
        return;
    }
    // Refused for now before anything is spent: the game sends it again.
    if (writeQueueFull()) {
        sendScoreAnswer(c, m, ErrorCode::StoreUnavailable, "the broker is busy; report again later");
        return;
    }
    ErrorCode refusal = ErrorCode::None;
    const char* why = "";
    uint32_t paidBy = 0;
    if (!keepsScoreRules(c, m, &refusal, &why, &paidBy)) {
        sendScoreAnswer(c, m, refusal, why);
        return;
    }
    ScoreWriter::Job job;
    job.owner = c.serial;
    job.paidBy = paidBy;
    job.write.kind = ScoreStore::Write::Kind::Report;
    job.write.board = m.leaderboard;
    job.write.playerId = c.playerId;
    job.write.alias = c.alias;
    job.write.score = m.score;
    job.write.maxRows = _limits.maxEntriesPerLeaderboard;
    _desk.submit(std::move(job)); // answered once committed
}

void BrokerServer::handleQuery(Client& c, const std::string& leaderboard)
{
    if (!c.boardQueries.take(now())) {
        sendError(c, ErrorCode::TooManyBoardQueries, "too many leaderboard questions at once");
        return;
    }
    Message reply;
    reply.op = Opcode::Scores;
    reply.leaderboard = leaderboard;
    if (isKnownLeaderboard(leaderboard)) {
        ScoreStore::Page page = _desk.board(leaderboard, c.playerId);
        reply.entries = std::move(page.top);
        reply.total = page.total;
        reply.place = page.place;
        reply.own = std::move(page.own);
    }
    send(c, reply);
}

void BrokerServer::startMatch(Client& first, Client& second)
{
    stopWaiting(first);
    stopWaiting(second);
    const uint32_t id = _matches.start(first.serial, second.serial, {first.playerId, second.playerId}, now());
    first.matchId = id;
    second.matchId = id;

    Message m;
    m.op = Opcode::Matched;
    m.matchId = id;
    m.index = 0;
    m.peers = {{second.playerId, second.alias}};
    send(first, m);
    m.index = 1;
    m.peers = {{first.playerId, first.alias}};
    send(second, m);
}

void BrokerServer::leaveMatch(Client& c)
{
    if (c.matchId == 0)
        return;
    const std::vector<uint64_t> members = _matches.end(c.matchId, now());
    c.matchId = 0;
    // A two-player match cannot go on without one of them: it ends for everyone.
    Message state;
    state.op = Opcode::PeerState;
    state.playerId = c.playerId;
    state.connected = false;
    for (uint64_t serial : members) {
        Client* other = bySerial(serial);
        if (!other || other == &c)
            continue;
        other->matchId = 0;
        send(*other, state);
    }
}

void BrokerServer::endMatchOfSilent(Client& silent, double quiet)
{
    // The match lasted until the silent player was last heard: no longer pays for scores.
    const std::vector<uint64_t> members = _matches.end(silent.matchId, now() - quiet);
    silent.matchId = 0;
    // The partner learns how long ago the silent one was last heard, so that nothing it did
    // after that counts; the silent one, should it come back, finds its partner gone.
    Message gone;
    gone.op = Opcode::PeerSilent;
    gone.playerId = silent.playerId;
    gone.score = static_cast<int64_t>(quiet * 1000);
    for (uint64_t serial : members) {
        Client* other = bySerial(serial);
        if (!other || other == &silent)
            continue;
        other->matchId = 0;
        send(*other, gone);
        Message left;
        left.op = Opcode::PeerState;
        left.playerId = other->playerId;
        left.connected = false;
        send(silent, left);
    }
}

void BrokerServer::stopWaiting(Client& c)
{
    if (!c.waitingGroup.empty()) {
        _matches.stopWaiting(c.waitingGroup, c.serial);
        c.waitingGroup.clear();
    }
    c.invitee.clear();
    c.inviteGroup.clear();
}

void BrokerServer::drop(Client& c)
{
    if (c.closing)
        return;
    c.closing = true;
    _closed.push_back(c.serial);
    // Not watched any more: its descriptor is closed in a later round, and until then the event
    // queue must not name it.
    if (c.fd >= 0 && c.watched != kNotWatched && _epollFd >= 0) {
        ::epoll_ctl(_epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
        c.watched = kNotWatched;
    }
    _places.remove(c.networks, c.signIn == SignIn::Done);
    outputDropped(c);
    stopWaiting(c);
    leaveMatch(c);
    if (c.signIn == SignIn::Done && _players.signedOut(c.playerId, c.alias, c.serial)) {
        // Whoever was inviting this player waits for nobody now.
        for (auto& entry : _clients) {
            Client& other = *entry.second;
            if (!other.closing && other.invitee == c.playerId) {
                other.invitee.clear();
                other.inviteGroup.clear();
                sendError(other, ErrorCode::NoSuchPlayer, "the invited player left");
            }
        }
    }
}

void BrokerServer::removeClosed()
{
    for (size_t closed = 0; closed < kClosesPerRound && !_closed.empty(); ++closed) {
        const uint64_t serial = _closed.front();
        _closed.pop_front();
        auto it = _clients.find(serial);
        if (it == _clients.end() || !it->second->closing)
            continue;
        _memoryToGiveBack = true;
        closeFd(it->second->fd);
        _withMore.erase(serial);
        _clients.erase(it);
    }
}

BrokerServer::Client* BrokerServer::bySerial(uint64_t serial)
{
    auto it = _clients.find(serial);
    return it == _clients.end() ? nullptr : it->second.get();
}

BrokerServer::Client* BrokerServer::byPlayerId(const std::string& id)
{
    const uint64_t serial = _players.serialOf(id);
    if (serial == 0)
        return nullptr;
    Client* c = bySerial(serial);
    return c && !c->closing ? c : nullptr;
}
