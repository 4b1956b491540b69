// The broker's door: a thread of its own accepts new connections, counts each one's place or
// turns it away with the reason, and hands the others to the loop. A host opening connections
// as fast as it can is refused here, off the loop that relays the matches.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "broker/server/AddressPrefix.h"
#include "broker/server/BrokerServer.h"

namespace {

// Connections handed to the loop and not yet taken; beyond it the door waits and the
// listener's queue keeps the rest, as it would for a loop that accepts slowly.
constexpr size_t kMaxArrivals = 512;
// Connections the loop takes per round; the others wait for the next round.
constexpr int kArrivalsPerRound = 4;

int openReserve()
{
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

std::string addressText(const sockaddr_storage& peer)
{
    char text[INET6_ADDRSTRLEN] = "";
    if (peer.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, text, sizeof(text));
    else if (peer.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr, text, sizeof(text));
    else if (peer.ss_family == AF_UNIX)
        return "local"; // a socket file: this machine, and only its owner may reach it
    return text;
}

} // namespace

void BrokerServer::startDoor()
{
    if (_door.joinable() || _listenFd < 0)
        return;
    // The door must never sit in accept(): it waits in poll() for the listener or its stop.
    const int flags = ::fcntl(_listenFd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK))
        ::fcntl(_listenFd, F_SETFL, flags | O_NONBLOCK);
    if (_doorStopFds[0] < 0 && ::pipe2(_doorStopFds, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    if (_reserveFd < 0)
        _reserveFd = openReserve();
    _door = std::thread([this] { doorLoop(); });
}

void BrokerServer::stopDoor()
{
    if (_door.joinable()) {
        {
            std::lock_guard<std::mutex> lock(_arrivalsMutex);
            _doorStopping = true;
        }
        _arrivalsTaken.notify_all();
        char byte = 1;
        ssize_t ignored = ::write(_doorStopFds[1], &byte, 1);
        (void)ignored;
        _door.join();
    }
    for (int& fd : _doorStopFds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    for (Arrival& a : _arrivals)
        ::close(a.fd);
    _arrivals.clear();
    _arrivalCount = 0;
}

void BrokerServer::doorLoop()
{
    bool paused = false;
    for (;;) {
        // A paused listener (no descriptor to accept with) is not watched for a tick.
        pollfd fds[2] = {{_listenFd, static_cast<short>(paused ? 0 : POLLIN), 0}, {_doorStopFds[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, paused ? _limits.tickMs : -1);
        if (_doorStopping || (fds[1].revents & POLLIN))
            return;
        paused = false;
        if (ready <= 0)
            continue;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(_arrivalsMutex);
                _arrivalsTaken.wait(lock, [this] { return _arrivals.size() < kMaxArrivals || _doorStopping; });
                if (_doorStopping)
                    return;
            }
            sockaddr_storage peer{};
            socklen_t length = sizeof(peer);
            const int fd =
                ::accept4(_listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                arrive(fd, addressText(peer));
                continue;
            }
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EMFILE && errno != ENFILE)
                break; // EAGAIN: nobody else is waiting
            // Out of descriptors. The waiting connection would keep the listener readable and
            // the door would wake at once again and again: free the reserve to take it off the
            // queue and close it, then keep the reserve again.
            if (_reserveFd >= 0) {
                ::close(_reserveFd);
                const int refused = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (refused >= 0)
                    turnAway(refused, "the broker is full");
                _reserveFd = openReserve();
                if (refused >= 0 && _reserveFd >= 0)
                    continue;
            }
            // No reserve to free: the listener rests for a tick instead of spinning.
            paused = true;
            break;
        }
    }
}

void BrokerServer::arrive(int fd, const std::string& address)
{
    std::vector<NetworkPrefix> networks = addressPrefixes(address);
    const Places::Verdict verdict = _places.checkAndAdd(networks);
    if (verdict == Places::Verdict::RefuseNetwork) {
        turnAway(fd, "too many connections from this network");
        return;
    }
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(_arrivalsMutex);
        first = _arrivals.empty();
        _arrivals.push_back({fd, address, std::move(networks), verdict == Places::Verdict::Take});
        ++_arrivalCount;
    }
    if (first) {
        char byte = 1;
        ssize_t ignored = ::write(_wakeFds[1], &byte, 1);
        (void)ignored;
    }
}

void BrokerServer::takeArrivals()
{
    // A few per round, within the round's share of work.
    for (int taken = 0; taken < kArrivalsPerRound; ++taken) {
        if (taken > 0 && _otherWorkEnds > 0 && steadyNow() >= _otherWorkEnds)
            return;
        Arrival a;
        {
            std::lock_guard<std::mutex> lock(_arrivalsMutex);
            if (_arrivals.empty())
                return;
            a = std::move(_arrivals.front());
            _arrivals.pop_front();
            --_arrivalCount;
        }
        _arrivalsTaken.notify_one();
        if (a.placed || placeArrival(a))
            acceptOne(a);
    }
}
