#include "broker/server/BrokerDoor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "broker/store/BackgroundThread.h"
#include "broker/wire/BrokerWire.h"

namespace {

// Connections handed to the loop and not yet taken; beyond it the door waits and the
// listener's queue keeps the rest, as it would for a loop that accepts slowly.
constexpr size_t kMaxArrivals = 512;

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

BrokerDoor::BrokerDoor(Places& places, int pausedMs, std::function<void()> wake)
    : _places(places), _pausedMs(pausedMs), _wake(std::move(wake))
{
}

BrokerDoor::~BrokerDoor()
{
    stop();
}

void BrokerDoor::turnAway(int fd, const char* text)
{
    brokerwire::Message m;
    m.op = brokerwire::Opcode::Error;
    m.code = brokerwire::ErrorCode::Full;
    m.text = text;
    const std::vector<uint8_t> frame = brokerwire::encode(m);
    // A new socket's send buffer is empty: the few bytes go at once or not at all.
    ssize_t ignored = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
    ::close(fd);
}

void BrokerDoor::start(int listenFd)
{
    if (_thread.joinable() || listenFd < 0)
        return;
    _listenFd = listenFd;
    // The door must never sit in accept(): it waits in poll() for the listener or its stop.
    const int flags = ::fcntl(_listenFd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK))
        ::fcntl(_listenFd, F_SETFL, flags | O_NONBLOCK);
    if (_stopFds[0] < 0 && ::pipe2(_stopFds, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    if (_reserveFd < 0)
        _reserveFd = openReserve();
    _thread = std::thread([this] { loop(); });
}

void BrokerDoor::stop()
{
    if (_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _stopping = true;
        }
        _taken.notify_all();
        char byte = 1;
        ssize_t ignored = ::write(_stopFds[1], &byte, 1);
        (void)ignored;
        _thread.join();
    }
    for (int* fd : {&_stopFds[0], &_stopFds[1], &_reserveFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    for (Arrival& a : _arrivals)
        ::close(a.fd);
    _arrivals.clear();
    _count = 0;
}

void BrokerDoor::loop()
{
    brokerthreads::becomeBackground("broker-door");
    bool paused = false;
    for (;;) {
        // A paused listener (no descriptor to accept with) is not watched for a while.
        pollfd fds[2] = {{_listenFd, static_cast<short>(paused ? 0 : POLLIN), 0}, {_stopFds[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, paused ? _pausedMs : -1);
        if (_stopping || (fds[1].revents & POLLIN))
            return;
        paused = false;
        if (ready <= 0)
            continue;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(_mutex);
                _taken.wait(lock, [this] { return _arrivals.size() < kMaxArrivals || _stopping; });
                if (_stopping)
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
            // No reserve to free: the listener rests a while instead of spinning.
            paused = true;
            break;
        }
    }
}

void BrokerDoor::arrive(int fd, const std::string& address)
{
    std::vector<NetworkPrefix> networks = addressPrefixes(address);
    if (_places.check(networks) == Places::Verdict::RefuseNetwork) {
        turnAway(fd, "too many connections from this network");
        return;
    }
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        first = _arrivals.empty();
        _arrivals.push_back({fd, address, std::move(networks)});
        ++_count;
    }
    if (first && _wake)
        _wake();
}

bool BrokerDoor::take(Arrival* out)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_arrivals.empty())
            return false;
        *out = std::move(_arrivals.front());
        _arrivals.pop_front();
        --_count;
    }
    _taken.notify_one();
    return true;
}
