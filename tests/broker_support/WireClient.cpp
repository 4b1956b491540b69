/*
 * Connects a blocking TCP client to the broker and speaks its framed wire format: send encodes a
 * message and pushes every byte out, and receive fills a FrameReader from the socket until a whole
 * frame decodes or the time runs out. The sign-in helpers chain hello, the challenge's proof and
 * the welcome, with a secret derived from the player id so each connection of one id proves the
 * same key. Free functions build on these: signedInPlayer, matched, untimedLimits and freePort.
 * BrokerThread runs an in-process BrokerServer on its own thread for the life of the object.
 */
#include "tests/broker_support/WireClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include <sodium.h>

#include "broker/wire/SignInProof.h"

using brokerwire::Message;
using brokerwire::Opcode;

namespace broker_test {

WireClient::WireClient(uint16_t port, const std::string& host, int receiveBuffer, const std::string& source)
{
    _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        throw std::logic_error("test host is not an IPv4 address");
    // The receive buffer is set before connect because TCP settles its window scaling during the
    // handshake, so a later change could not shrink what the broker may send as far.
    if (_fd >= 0 && receiveBuffer > 0)
        ::setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    // A hello and its proof go out at once, not after the broker's delayed acknowledgement.
    int one = 1;
    if (_fd >= 0)
        ::setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    // The bind to a source address must come before connect; if either step fails the socket is
    // closed, so connected() reports false rather than the constructor throwing.
    if (_fd >= 0 && !source.empty()) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (::inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1)
            throw std::logic_error("test source is not an IPv4 address");
        if (::bind(_fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0)
            close();
    }
    if (_fd >= 0 && ::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        close();
}

WireClient::~WireClient()
{
    close();
}

void WireClient::close()
{
    // Resetting _fd to -1 makes close idempotent, so an explicit close followed by the destructor
    // closes the descriptor only once.
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
}

void WireClient::sendRaw(const void* bytes, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (_fd >= 0 && size > 0) {
        // MSG_NOSIGNAL turns a write to a socket the broker has closed into an error return
        // instead of a SIGPIPE that would end the test process; a short send only advances the
        // pointer and the loop sends the rest.
        ssize_t n = ::send(_fd, p, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Any error other than an interrupt stops the send silently, so a test notices a dead
            // connection through a later receive or waitClosed.
            return;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
}

void WireClient::send(const Message& m)
{
    std::vector<uint8_t> frame = brokerwire::encode(m);
    if (frame.empty())
        throw std::logic_error("test message does not encode");
    sendRaw(frame.data(), frame.size());
}

bool WireClient::receive(Message& out, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<uint8_t> body;
    for (;;) {
        // Frames already buffered are returned before the socket is polled, so one recv that
        // brought two frames serves two receive calls.
        auto result = _reader.next(body);
        if (result == brokerwire::FrameReader::Result::Frame)
            return brokerwire::decode(body.data(), body.size(), out);
        if (result == brokerwire::FrameReader::Result::TooLong || _fd < 0)
            return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{_fd, POLLIN, 0};
        // A poll that times out or is interrupted goes round again, and the remaining time is
        // recomputed from the fixed deadline, so repeated wakeups never stretch the wait.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        uint8_t buffer[65536];
        ssize_t n = ::recv(_fd, buffer, sizeof(buffer), 0);
        // A zero return is the broker's orderly close and ends the wait with false, as does any
        // error but EINTR.
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return false;
        }
        _reader.append(buffer, static_cast<size_t>(n));
    }
}

bool WireClient::waitClosed(int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (_fd >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        uint8_t buffer[65536];
        ssize_t n = ::recv(_fd, buffer, sizeof(buffer), 0);
        // Data that arrives is read and dropped; only end of stream or a reset counts as the
        // broker closing the connection.
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return true;
    }
    return false;
}

std::vector<uint8_t> WireClient::secretFor(const std::string& id)
{
    std::vector<uint8_t> secret(brokerwire::kSecretBytes);
    if (!brokerwire::signInCryptoReady())
        throw std::runtime_error("no crypto");
    // An unkeyed generic hash of the id fills kSecretBytes bytes, so the same id always yields the
    // same secret and two different ids yield different ones.
    crypto_generichash(secret.data(), secret.size(), reinterpret_cast<const unsigned char*>(id.data()), id.size(),
                       nullptr, 0);
    return secret;
}

void WireClient::hello(const std::string& id, const std::string& alias, const std::vector<uint8_t>& secret)
{
    Message hello;
    hello.op = Opcode::Hello;
    hello.playerId = id;
    hello.alias = alias;
    hello.data = brokerwire::publicKeyFor(secret);
    send(hello);
}

bool WireClient::answerChallenge(const std::string& id, const std::vector<uint8_t>& secret)
{
    Message challenge;
    if (!receive(challenge) || challenge.op != Opcode::Challenge)
        return false;
    Message proof;
    proof.op = Opcode::Proof;
    // The proof signs the broker's challenge bytes together with the id, so it only answers this
    // challenge for this player.
    proof.data = brokerwire::signChallenge(secret, challenge.data, id);
    send(proof);
    return true;
}

bool WireClient::signIn(const std::string& id, const std::string& alias)
{
    return signIn(id, alias, secretFor(id));
}

bool WireClient::signIn(const std::string& id, const std::string& alias, const std::vector<uint8_t>& secret)
{
    hello(id, alias, secret);
    if (!answerChallenge(id, secret))
        return false;
    Message reply;
    // A welcome addressed to another id counts as a failed sign-in.
    return receive(reply) && reply.op == Opcode::Welcome && reply.playerId == id;
}

void WireClient::find(const std::string& group)
{
    Message m;
    m.op = Opcode::Find;
    m.group = group;
    send(m);
}

void WireClient::invite(const std::string& invitee, const std::string& group)
{
    brokerwire::Message m;
    m.op = brokerwire::Opcode::Invite;
    m.playerId = invitee;
    m.group = group;
    send(m);
}

void WireClient::data(const std::vector<uint8_t>& bytes)
{
    Message m;
    m.op = Opcode::Data;
    m.data = bytes;
    send(m);
}

bool WireClient::sync()
{
    // A heartbeat: the cheapest question, and one no allowance limits.
    Message m;
    m.op = Opcode::Heartbeat;
    send(m);
    Message reply;
    // A ping may come first when the test moves the broker's clock.
    while (receive(reply) && reply.op == Opcode::Ping) {
    }
    // The result is true only when the first reply that is not a ping is the heartbeat's
    // acknowledgement.
    return reply.op == Opcode::HeartbeatAck;
}

std::unique_ptr<WireClient> signedInPlayer(uint16_t port, const std::string& id, int receiveBuffer)
{
    auto c = std::make_unique<WireClient>(port, "127.0.0.1", receiveBuffer);
    if (!c->connected() || !c->signIn(id, "alias of " + id))
        throw std::runtime_error("the broker did not sign in " + id);
    return c;
}

bool matched(WireClient& waiting, WireClient& joining, const std::string& group)
{
    // The waiting player's sync completes before the joining player's find is sent, so the broker
    // has already queued the first player when the second arrives and the order of the two finds
    // is fixed.
    waiting.find(group);
    if (!waiting.sync())
        return false;
    joining.find(group);
    brokerwire::Message m;
    return waiting.receive(m) && m.op == brokerwire::Opcode::Matched && joining.receive(m) &&
           m.op == brokerwire::Opcode::Matched;
}

BrokerServer::Limits untimedLimits()
{
    BrokerServer::Limits limits;
    // A billion seconds is about 31 years, far longer than any test runs.
    limits.signInSeconds = 1e9;
    limits.keepAliveSeconds = 1e9;
    limits.matchSilenceSeconds = 1e9;
    limits.stalledOutputSeconds = 1e9;
    return limits;
}

uint16_t freePort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // Binding to port 0 lets the kernel pick a free loopback port, which getsockname then reads
    // back.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free port");
    ::close(fd);
    return ntohs(address.sin_port);
}

BrokerThread::BrokerThread(const BrokerServer::Limits& limits, uint16_t port, const std::string& data)
    : _server(limits)
{
    if (!data.empty() && !_server.openData(data))
        throw std::runtime_error("the broker cannot open its data file");
    if (!_server.listen(port))
        throw std::runtime_error("the broker cannot listen");
    // The port is read after listen so that a requested port of 0 yields the port actually bound.
    _port = _server.port();
    _thread = std::thread([this] { _server.run(); });
}

BrokerThread::~BrokerThread()
{
    // The stop request comes before join, so run has been asked to return before the destructor
    // waits on the thread.
    _server.requestStop();
    _thread.join();
}

} // namespace broker_test
