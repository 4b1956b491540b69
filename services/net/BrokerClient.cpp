#include "services/net/BrokerClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include "engine/base/Log.h"

using brokerwire::Message;
using brokerwire::Opcode;

namespace {

double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

BrokerClient::BrokerClient(Config config) : _config(std::move(config))
{
    if (!_config.clock)
        _config.clock = steadySeconds;
    // The alias is shown to other players: only what the wire accepts, cut whole.
    _config.alias = brokerwire::sanitizeAlias(_config.alias);
    _backoff = _config.reconnectDelay;
}

BrokerClient::~BrokerClient()
{
    closeSocket();
    // A broker this game started keeps serving others and ends by itself when idle.
    reapBroker();
}

double BrokerClient::now() const
{
    return _config.clock();
}

void BrokerClient::start()
{
    if (_state != State::Idle && _state != State::Failed)
        return;
    _backoff = _config.reconnectDelay;
    beginAttempts();
}

void BrokerClient::stop()
{
    closeSocket();
    _state = State::Idle;
}

void BrokerClient::beginAttempts()
{
    closeSocket();
    _state = State::Connecting;
    _attemptsDeadline = now() + _config.connectTimeout;
    _nextAttempt = now();
    _brokerStartTried = false;
}

bool BrokerClient::send(const Message& message)
{
    if (_state != State::Ready)
        return false;
    std::vector<uint8_t> frame = brokerwire::encode(message);
    if (frame.empty() || _output.size() - _outputSent + frame.size() > _config.maxPendingOutput)
        return false;
    if (_outputSent > 0 && _outputSent == _output.size()) {
        _output.clear();
        _outputSent = 0;
    }
    _output.insert(_output.end(), frame.begin(), frame.end());
    return true;
}

void BrokerClient::poll()
{
    reapBroker();
    switch (_state) {
    case State::Idle:
    case State::Failed:
        return;
    case State::Waiting:
        if (now() >= _nextAttempt)
            beginAttempts();
        else
            return;
        [[fallthrough]];
    case State::Connecting:
        if (_fd < 0) {
            if (now() < _nextAttempt)
                return;
            if (!openSocket())
                return;
        }
        if (_connectPending)
            checkConnect();
        if (_state != State::Greeting)
            return;
        break;
    case State::Greeting:
    case State::Ready:
        break;
    }

    writeSocket();
    if (_fd >= 0)
        readSocket();
    // Whatever the listener queued while handling the messages goes out in the same frame.
    if (_fd >= 0)
        writeSocket();
    if (_state == State::Greeting && now() >= _greetingDeadline)
        connectionBroken("the broker does not answer");
}

bool BrokerClient::openSocket()
{
    if (now() >= _attemptsDeadline) {
        attemptFailed(false);
        return false;
    }
    _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (_fd < 0) {
        attemptFailed(false);
        return false;
    }
    int one = 1;
    ::setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(_config.port);
    if (::inet_pton(AF_INET, _config.host.c_str(), &address.sin_addr) != 1) {
        closeSocket();
        _state = State::Failed;
        if (_listener)
            _listener->brokerSignInFailed("the broker's address is not valid");
        return false;
    }
    if (::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        sendHello();
        return true;
    }
    if (errno == EINPROGRESS || errno == EINTR) {
        _connectPending = true;
        return true;
    }
    attemptFailed(errno == ECONNREFUSED);
    return false;
}

void BrokerClient::checkConnect()
{
    pollfd p{_fd, POLLOUT, 0};
    if (::poll(&p, 1, 0) <= 0)
        return; // still connecting
    int error = 0;
    socklen_t length = sizeof(error);
    ::getsockopt(_fd, SOL_SOCKET, SO_ERROR, &error, &length);
    _connectPending = false;
    if (error != 0) {
        attemptFailed(error == ECONNREFUSED);
        return;
    }
    sendHello();
}

void BrokerClient::attemptFailed(bool refused)
{
    closeSocket();
    if (refused && !_brokerStartTried && !_config.brokerPath.empty()) {
        _brokerStartTried = true;
        startBroker();
    }
    _nextAttempt = now() + _config.retryInterval;
    if (_nextAttempt <= _attemptsDeadline)
        return;
    if (_everSignedIn) {
        _state = State::Waiting;
        _nextAttempt = now() + _backoff;
        _backoff = std::min(_backoff * 2, _config.reconnectDelayMax);
        return;
    }
    _state = State::Failed;
    if (_listener)
        _listener->brokerSignInFailed("no match broker answers");
}

void BrokerClient::sendHello()
{
    _connectPending = false;
    _state = State::Greeting;
    _greetingDeadline = now() + _config.connectTimeout;
    Message hello;
    hello.op = Opcode::Hello;
    hello.playerId = _config.playerId;
    hello.alias = _config.alias;
    _output = brokerwire::encode(hello);
    _outputSent = 0;
    if (_output.empty()) {
        closeSocket();
        _state = State::Failed;
        if (_listener)
            _listener->brokerSignInFailed("the player id is not valid");
    }
}

void BrokerClient::writeSocket()
{
    while (_fd >= 0 && _outputSent < _output.size()) {
        ssize_t n = ::send(_fd, _output.data() + _outputSent, _output.size() - _outputSent,
                           MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                connectionBroken("the connection to the broker broke");
            return;
        }
        _outputSent += static_cast<size_t>(n);
    }
    if (_outputSent == _output.size()) {
        _output.clear();
        _outputSent = 0;
    }
}

void BrokerClient::readSocket()
{
    uint8_t buffer[16 * 1024];
    std::vector<uint8_t> body;
    // Bounded per frame: a flood waits for the next frame instead of stalling this one.
    for (int reads = 0; reads < 16 && _fd >= 0; ++reads) {
        ssize_t n = ::recv(_fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n == 0) {
            connectionBroken("the broker closed the connection");
            return;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                connectionBroken("the connection to the broker broke");
            return;
        }
        _reader.append(buffer, static_cast<size_t>(n));
        for (;;) {
            auto result = _reader.next(body);
            if (result == brokerwire::FrameReader::Result::NeedMore)
                break;
            if (result == brokerwire::FrameReader::Result::TooLong) {
                connectionBroken("the broker sent a frame that is too long");
                return;
            }
            handleFrame(body);
            if (_fd < 0)
                return; // the listener stopped the client, or the frame ended the connection
        }
    }
}

void BrokerClient::handleFrame(const std::vector<uint8_t>& body)
{
    Message m;
    if (!brokerwire::decode(body.data(), body.size(), m)) {
        connectionBroken("the broker sent a message that does not decode");
        return;
    }
    if (_state == State::Greeting) {
        if (m.op == Opcode::Welcome && m.playerId == _config.playerId) {
            _state = State::Ready;
            _everSignedIn = true;
            _backoff = _config.reconnectDelay;
            if (_listener)
                _listener->brokerSignedIn();
        } else if (m.op == Opcode::Error) {
            // Refused (the id is signed in elsewhere): trying again will not help.
            closeSocket();
            _state = State::Failed;
            if (_listener)
                _listener->brokerSignInFailed("the broker refused the sign-in");
        }
        return;
    }
    if (_listener)
        _listener->brokerMessage(m);
}

void BrokerClient::connectionBroken(const char* why)
{
    const State was = _state;
    closeSocket();
    if (was == State::Ready) {
        engine::log("match broker: %s", why);
        _state = State::Waiting;
        _nextAttempt = now() + _backoff;
        _backoff = std::min(_backoff * 2, _config.reconnectDelayMax);
        if (_listener)
            _listener->brokerConnectionLost();
        return;
    }
    if (was == State::Greeting || was == State::Connecting)
        attemptFailed(false);
}

void BrokerClient::closeSocket()
{
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
    _connectPending = false;
    _reader = brokerwire::FrameReader();
    _output.clear();
    _outputSent = 0;
}

void BrokerClient::startBroker()
{
    const std::string port = std::to_string(_config.port);
    const std::string idle = std::to_string(_config.brokerIdleExitSeconds);
    std::string path = _config.brokerPath;
    std::string portOption = "--port";
    std::string idleOption = "--idle-exit";
    std::string portValue = port;
    std::string idleValue = idle;
    char* argv[] = {path.data(), portOption.data(), portValue.data(), idleOption.data(), idleValue.data(), nullptr};
    // The broker needs nothing from the game's environment.
    char* envp[] = {nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Its own session: closing the game's terminal does not end a broker others may be using.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        engine::log("match broker: cannot start %s", path.c_str());
        return;
    }
    engine::log("match broker: started one on port %s", port.c_str());
    _brokerPid = pid;
    _brokerStatus = -1;
}

void BrokerClient::reapBroker()
{
    if (_brokerPid <= 0 || _brokerStatus >= 0)
        return;
    int status = 0;
    if (::waitpid(_brokerPid, &status, WNOHANG) != _brokerPid)
        return;
    _brokerStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
