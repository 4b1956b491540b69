#include "broker/server/BrokerServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "broker/wire/SignInProof.h"

namespace {

// Ready descriptors taken from the kernel per round; the others stay ready for the next.
constexpr int kEventsPerRound = 1024;
// What the event queue says a ready descriptor is, besides a client's serial (from 1 up).
constexpr uint64_t kWakeKey = UINT64_MAX;
// How often the clients' timers (sign-in, silence, stalled output) are looked at: they count
// seconds, and looking at every client every round would cost what is connected.
constexpr double kTimerStepSeconds = 0.05;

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
      _link(makeLink()),
      _players(PlayerAllowances::Rates{{limits.presenceBurst, limits.presencePerSecond},
                                       {limits.inviteBurst, limits.invitesPerSecond},
                                       {limits.reportBurst, limits.reportsPerSecond},
                                       {limits.boardQueryBurst, limits.boardQueriesPerSecond},
                                       {limits.pairInviteBurst, limits.pairInvitesPerSecond},
                                       limits.networkAllowanceShare},
               limits.newPlayersPerNetworkPerHour),
      _signIns(limits.countNewPlayersOnLoopback, _players, _desk, _link),
      _presence(_players, _link),
      _matches(MatchDesk::Limits{limits.relayBurstBytes, limits.relayBytesPerSecond, limits.maxPendingOutput / 2,
                                 MatchLedger::Limits{limits.matchAllowanceSeconds, 8, 3600}},
               _players, _link),
      _scores(ScoreCounter::Limits{limits.maxEntriesPerLeaderboard, limits.maxScore,
                                   limits.firstSignInAllowanceSeconds},
              _desk, _matches.table().ledger(), _players, _link)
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
    std::vector<Ready> ready;
    rewatchTouched(&ready);
    if (!ready.empty() || !_withMore.empty() || _door.waiting() > 0 || !_closed.empty())
        timeoutMs = 0;
    const int count = waitForEvents(timeoutMs, &ready);
    if (count < 0)
        return errno == EINTR && !_stopRequested;
    if (_stopRequested)
        return false;
    collectWrites();
    // Players in a match first, and what they relayed goes out at once: a relayed block must
    // not wait behind anyone's questions.
    std::vector<Ready> others;
    serveRelay(ready, &others);
    // Everyone else, and new connections, within the round's share of work.
    _otherWorkEnds = steadySeconds() + _limits.otherWorkPerRoundSeconds;
    serveOthers(others);
    takeArrivals();
    _otherWorkEnds = 0;
    checkTimersNow();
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

void BrokerServer::rewatchTouched(std::vector<Ready>* ready)
{
    // The kernel keeps the list of descriptors to watch, so a round costs what is ready, not
    // how many are connected.
    // Only the clients something happened to are looked at again; the others are watched as
    // they were.
    std::vector<uint64_t> touched;
    touched.swap(_touched);
    for (uint64_t serial : touched) {
        Client* c = bySerial(serial);
        if (!c)
            continue;
        c->listed = false;
        if (c->closing)
            continue;
        if (c->moreFrames)
            keepTurn(*c, ready);
        // A client whose first sign-in is being stored, or with messages still to handle from
        // the last read, is not read until it is done.
        uint32_t events =
            c->signIn.stage() == SignInStage::Storing || c->moreFrames ? 0u : uint32_t{EPOLLIN};
        if (c->outputSent < c->output.size())
            events |= EPOLLOUT;
        watch(c->fd, events, c->serial, &c->watched);
    }
}

int BrokerServer::waitForEvents(int timeoutMs, std::vector<Ready>* ready)
{
    epoll_event events[kEventsPerRound];
    const int count = ::epoll_wait(_epollFd, events, kEventsPerRound, timeoutMs);
    for (int i = 0; i < count; ++i) {
        const uint64_t key = events[i].data.u64;
        if (key == kWakeKey) {
            char drain[64];
            while (::read(_wakeFds[0], drain, sizeof(drain)) > 0) {
            }
        } else if (Client* c = bySerial(key)) {
            ready->push_back({key, c, events[i].events});
        }
    }
    return count;
}

void BrokerServer::serve(Client& c, uint32_t happened)
{
    touch(c);
    if (!c.closing && c.moreFrames) {
        handleFrames(c);
        // Its socket was not read while messages were left: what came meanwhile is read now
        // rather than a round later.
        if (!c.moreFrames)
            happened |= EPOLLIN;
    }
    if (c.closing || happened == 0)
        return;
    // Reset or closed while its key is stored: it is watched for nothing else, and the event
    // queue would name it again at once, round after round. The key is stored all the same.
    if (c.signIn.stage() == SignInStage::Storing && (happened & (EPOLLHUP | EPOLLERR))) {
        drop(c);
        return;
    }
    if (happened & EPOLLOUT)
        c.writeBlocked = false;
    if (happened & (EPOLLIN | EPOLLHUP | EPOLLERR))
        readFrom(c);
    if (!c.closing && (happened & EPOLLOUT))
        writeTo(c);
}

void BrokerServer::serveRelay(std::vector<Ready>& ready, std::vector<Ready>* others)
{
    // Each once, in the order they came (one with messages left may have output to send too).
    const auto bySerialOrder = [](const Ready& a, const Ready& b) { return a.serial < b.serial; };
    std::sort(ready.begin(), ready.end(), bySerialOrder);
    bool relayed = false;
    for (size_t i = 0; i < ready.size();) {
        Ready r = ready[i];
        for (++i; i < ready.size() && ready[i].serial == r.serial; ++i)
            r.events |= ready[i].events;
        if (r.client->closing)
            continue;
        if (r.client->match.inMatch()) {
            serve(*r.client, r.events);
            relayed = true;
        } else {
            others->push_back(r);
        }
    }
    if (relayed)
        flushTouched(true);
}

void BrokerServer::serveOthers(const std::vector<Ready>& others)
{
    // From where the last round stopped: those with messages left from earlier rounds and those
    // the event queue names now (it names the others again next round).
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
        serve(*c, o != others.end() && o->serial == serial ? o->events : 0u);
        servedOne = true;
        _servedUpTo = serial;
    }
}

void BrokerServer::checkTimersNow()
{
    const double t = now();
    if (!_timersChecked || t - _timersCheckedAt >= kTimerStepSeconds || t < _timersCheckedAt) {
        _timersChecked = true;
        _timersCheckedAt = t;
        checkTimers();
    }
}

void BrokerServer::keepTurn(Client& c, std::vector<Ready>* ready)
{
    // A player in a match is served first next round; anyone else waits for its turn.
    if (!c.match.inMatch())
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
    // By index, to the end as it stands at each step: a write that fails drops its client, whose
    // partner and inviters are told, and that appends them to the list being walked (and may
    // move it). What they are told goes out in the same walk.
    for (size_t i = 0; i < _touched.size(); ++i) {
        Client* c = bySerial(_touched[i]);
        if (c && !c->closing && !c->writeBlocked && c->outputSent < c->output.size() &&
            (!inMatchOnly || c->match.inMatch()))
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

