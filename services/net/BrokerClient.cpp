#include "services/net/BrokerClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <netdb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>

#include "broker/wire/SignInProof.h"
#include "engine/base/Log.h"
#include "services/net/OwnBrokerData.h"
#include "unicode/CharacterCut.h"

using brokerwire::Message;
using brokerwire::Opcode;

namespace {

double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Looks a host name up; runs on a thread of its own, since it may wait for the network.
BrokerClient::Address lookUp(const std::string& host, uint16_t port)
{
    BrokerClient::Address result;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        return result;
    for (addrinfo* a = found; a; a = a->ai_next) {
        if ((a->ai_family == AF_INET || a->ai_family == AF_INET6) && a->ai_addrlen <= sizeof(result.address)) {
            std::memcpy(&result.address, a->ai_addr, a->ai_addrlen);
            result.length = a->ai_addrlen;
            break;
        }
    }
    ::freeaddrinfo(found);
    return result;
}

// The last line of what the started broker said, without its program name; a fallback when it
// said nothing. Only its end is read: the broker's own log is short, but it is a file.
std::string lastLineOf(const std::string& path)
{
    std::string text;
    if (!path.empty()) {
        std::ifstream in(path, std::ios::binary);
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        if (in && size > 0) {
            const std::streamoff from = size > 4096 ? size - 4096 : 0;
            in.seekg(from);
            text.resize(static_cast<size_t>(size - from));
            in.read(&text[0], static_cast<std::streamsize>(text.size()));
            text.resize(static_cast<size_t>(in.gcount()));
        }
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    text = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    const std::string program = "lineheroes-broker: ";
    if (text.compare(0, program.size(), program) == 0)
        text = text.substr(program.size());
    // Only printable text reaches the screen.
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    }
    // Room for a long path and the reason and advice after it; cut between whole characters.
    text = text.substr(0, unicodetext::characterCut(text, 600));
    return text.empty() ? std::string("it gave no reason") : text;
}

} // namespace

bool BrokerClient::numericAddress(const std::string& host, uint16_t port, Address* out)
{
    std::string literal = host;
    if (literal.size() > 2 && literal.front() == '[' && literal.back() == ']')
        literal = literal.substr(1, literal.size() - 2);
    Address a;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&a.address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.address);
    if (::inet_pton(AF_INET, literal.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        a.length = sizeof(sockaddr_in);
    } else if (::inet_pton(AF_INET6, literal.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        a.length = sizeof(sockaddr_in6);
    } else {
        return false;
    }
    *out = a;
    return true;
}

BrokerClient::BrokerClient(Config config) : _config(std::move(config))
{
    if (!_config.clock)
        _config.clock = steadySeconds;
    // The alias is shown to other players: only what the wire accepts, cut whole.
    _config.alias = brokerwire::sanitizeAlias(_config.alias);
    _playerId = _config.playerId.empty() ? _config.keyPlayerId : _config.playerId;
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
    _failureReported = false;
    beginAttempts();
}

void BrokerClient::retryNow()
{
    switch (_state) {
    case State::Idle:
    case State::Ready:
        return;
    case State::Failed:
    case State::Waiting:
        _backoff = _config.reconnectDelay;
        _failureReported = false;
        beginAttempts();
        return;
    case State::Connecting:
    case State::Greeting:
        _failureReported = false; // under way: its outcome is told
        return;
    }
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
    if (!_config.socketPath.empty()) {
        _address = Address();
        auto* local = reinterpret_cast<sockaddr_un*>(&_address.address);
        if (_config.socketPath.size() < sizeof(local->sun_path)) {
            local->sun_family = AF_UNIX;
            std::memcpy(local->sun_path, _config.socketPath.c_str(), _config.socketPath.size() + 1);
            _address.length = sizeof(sockaddr_un);
        }
        return;
    }
    // A name is looked up again for each round of attempts (its address may have changed).
    if (!numericAddress(_config.host, _config.port, &_address) && !_resolving.valid()) {
        _address = Address();
        const std::string host = _config.host;
        const uint16_t port = _config.port;
        _resolving = std::async(std::launch::async, [host, port, hook = _config.lookUp] {
            return hook ? hook(host, port) : lookUp(host, port);
        });
    }
}

bool BrokerClient::send(const Message& message)
{
    if (_state != State::Ready)
        return false;
    std::vector<uint8_t> frame = brokerwire::encode(message);
    if (frame.empty() || _output.size() - _outputSent + frame.size() > _config.maxPendingOutput)
        return false;
    _output.insert(_output.end(), frame.begin(), frame.end());
    return true;
}

void BrokerClient::queue(const Message& message)
{
    std::vector<uint8_t> frame = brokerwire::encode(message);
    _output.insert(_output.end(), frame.begin(), frame.end());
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
        if (_resolving.valid()) {
            if (_resolving.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                if (now() >= _attemptsDeadline)
                    attemptFailed(false);
                return;
            }
            _address = _resolving.get();
            if (_address.length == 0)
                engine::log("match broker: no address for %s", _config.host.c_str());
        }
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
    if (_state == State::Ready)
        keepAlive();
}

void BrokerClient::keepAlive()
{
    const double t = now();
    if (t - _lastHeard >= _config.brokerSilenceLimit) {
        connectionBroken("the broker has said nothing for too long");
        return;
    }
    if (t - _lastHeartbeat < _config.heartbeatInterval)
        return;
    _lastHeartbeat = t;
    Message heartbeat;
    heartbeat.op = Opcode::Heartbeat;
    if (send(heartbeat))
        writeSocket();
}

bool BrokerClient::openSocket()
{
    if (now() >= _attemptsDeadline) {
        attemptFailed(false);
        return false;
    }
    if (_address.length == 0) {
        attemptFailed(false); // the name was not found: it may be later
        return false;
    }
    _fd = ::socket(_address.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (_fd < 0) {
        attemptFailed(false);
        return false;
    }
    int one = 1;
    ::setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    // Fixed, so what the broker has not read yet stays in the client's bounded queue instead of
    // a kernel buffer that grows to megabytes by itself.
    const int sendBuffer = 64 * 1024;
    ::setsockopt(_fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof(sendBuffer));
    if (::connect(_fd, reinterpret_cast<const sockaddr*>(&_address.address), _address.length) == 0) {
        sendHello();
        return true;
    }
    if (errno == EINPROGRESS || errno == EINTR) {
        _connectPending = true;
        return true;
    }
    // No socket file yet is, like a refused port, no broker there.
    attemptFailed(errno == ECONNREFUSED || errno == ENOENT);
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
    // No broker this round: wait, then try again, longer each time.
    waitToTryAgain(_brokerFailure.empty() ? "no match broker answers" : _brokerFailure);
}

void BrokerClient::waitToTryAgain(const std::string& reason)
{
    _state = State::Waiting;
    _nextAttempt = now() + _backoff;
    _backoff = std::min(_backoff * 2, _config.reconnectDelayMax);
    if (!_failureReported) {
        _failureReported = true;
        if (_listener)
            _listener->brokerSignInFailed(reason);
    }
}

void BrokerClient::refused(const std::string& reason)
{
    const bool wasReady = _state == State::Ready;
    closeSocket();
    _state = State::Failed;
    if (!_listener)
        return;
    if (wasReady)
        _listener->brokerConnectionLost();
    _listener->brokerSignInFailed(reason);
}

void BrokerClient::turnedAway(const std::string& reason)
{
    closeSocket();
    waitToTryAgain(reason);
}

void BrokerClient::sendHello()
{
    _connectPending = false;
    _state = State::Greeting;
    _greetingDeadline = now() + _config.connectTimeout;
    _output.clear();
    _outputSent = 0;
    queueHello();
}

void BrokerClient::queueHello()
{
    Message hello;
    hello.op = Opcode::Hello;
    hello.playerId = _playerId;
    hello.alias = _config.alias;
    hello.data = brokerwire::publicKeyFor(_config.secret);
    std::vector<uint8_t> frame = brokerwire::encode(hello);
    if (frame.empty()) {
        refused("the player id or key is not valid");
        return;
    }
    _output.insert(_output.end(), frame.begin(), frame.end());
}

void BrokerClient::writeSocket()
{
    while (_fd >= 0 && _outputSent < _output.size()) {
        ssize_t n = ::send(_fd, _output.data() + _outputSent, _output.size() - _outputSent,
                           MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                connectionBroken("the connection to the broker broke");
                return;
            }
            break;
        }
        _outputSent += static_cast<size_t>(n);
    }
    // What went out is let go at once, so a broker that reads slowly costs only the backlog.
    _output.erase(_output.begin(), _output.begin() + static_cast<std::ptrdiff_t>(_outputSent));
    _outputSent = 0;
    if (_output.empty() && _output.capacity() > 64 * 1024)
        std::vector<uint8_t>().swap(_output);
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
    _lastHeard = now();
    if (_state == State::Greeting) {
        if (m.op == Opcode::Challenge) {
            Message proof;
            proof.op = Opcode::Proof;
            proof.data = brokerwire::signChallenge(_config.secret, m.data, _playerId);
            queue(proof);
        } else if (m.op == Opcode::Welcome && m.playerId == _playerId) {
            _state = State::Ready;
            _lastHeartbeat = now();
            _failureReported = false;
            _turnedAwayFull = false;
            _backoff = _config.reconnectDelay;
            if (_listener)
                _listener->brokerSignedIn();
        } else if (m.op == Opcode::Error &&
                   (m.code == brokerwire::ErrorCode::UnknownId || m.code == brokerwire::ErrorCode::Refused) &&
                   !_config.keyPlayerId.empty() && _playerId != _config.keyPlayerId) {
            // This broker does not hold the older id, or holds it under another key (the key
            // was made anew, or someone claimed the id): the key's own id is the player here
            // from now on. The broker is ready for another hello on the same connection.
            engine::log("match broker: %s; signing in with the key's own id", m.text.c_str());
            _playerId = _config.keyPlayerId;
            queueHello();
        } else if (m.op == Opcode::Error && m.code == brokerwire::ErrorCode::Full) {
            _turnedAwayFull = true;
            turnedAway("the match broker is full");
        } else if (m.op == Opcode::Error && m.code == brokerwire::ErrorCode::StoreUnavailable) {
            turnedAway("the match broker cannot sign players in now");
        } else if (m.op == Opcode::Error && m.code == brokerwire::ErrorCode::TooManyNewPlayers) {
            turnedAway("the match broker takes no more new players from this network for now");
        } else if (m.op == Opcode::Error) {
            // Another key holds this id: trying again will not help.
            refused("the broker refused the sign-in");
        }
        return;
    }
    if (m.op == Opcode::HeartbeatAck)
        return; // hearing it was the point
    if (m.op == Opcode::Ping) {
        Message pong;
        pong.op = Opcode::Pong;
        queue(pong);
        ++_pingsAnswered;
        return;
    }
    if (m.op == Opcode::Error && m.code == brokerwire::ErrorCode::Replaced) {
        // The same player on another connection: taking the id back would only bounce it.
        refused("this player signed in elsewhere");
        return;
    }
    if (m.op == Opcode::ScoreAnswer) {
        if (_listener)
            _listener->brokerScoreAnswer(m);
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
        _failureReported = true; // the loss is told; rounds that find no broker are not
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
    std::string path = _config.brokerPath;
    std::vector<std::string> args = {path, "--idle-exit", std::to_string(_config.brokerIdleExitSeconds)};
    if (_config.socketPath.empty()) {
        args.push_back("--listen");
        args.push_back("127.0.0.1:" + port);
    } else {
        args.push_back("--listen-unix");
        args.push_back(_config.socketPath);
    }
    if (!_config.brokerDataPath.empty()) {
        OwnBrokerData::prepare(_config.brokerDataPath, _config.formerBrokerDataPath);
        args.push_back("--data");
        args.push_back(_config.brokerDataPath);
    }
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The broker needs nothing from the game's environment.
    char* envp[] = {nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // What it says goes to its log, so that the reason it stops for can be shown.
    if (_config.brokerLogPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, _config.brokerLogPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    }
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The broker outlives the game; any other descriptor the game holds open without
    // close-on-exec (a pipe a parent reads to its end, a socket, a file) must not live on in it.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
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
    int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        engine::log("match broker: cannot start %s", path.c_str());
        return;
    }
    if (_config.socketPath.empty())
        engine::log("match broker: started one on port %s", port.c_str());
    else
        engine::log("match broker: started one on %s; it ends %d s after its last player leaves",
                    _config.socketPath.c_str(), _config.brokerIdleExitSeconds);
    _brokerPid = pid;
    _brokerStatus = -1;
    _brokerFailure.clear();
}

void BrokerClient::reapBroker()
{
    if (_brokerPid <= 0 || _brokerStatus >= 0)
        return;
    int status = 0;
    if (::waitpid(_brokerPid, &status, WNOHANG) != _brokerPid)
        return;
    _brokerStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (WIFSIGNALED(status)) {
        _brokerFailure = "the match broker was ended by signal " + std::to_string(WTERMSIG(status));
        engine::log("match broker: %s", _brokerFailure.c_str());
    } else if (_brokerStatus != 0) {
        _brokerFailure = "the match broker stopped: " + lastLineOf(_config.brokerLogPath);
        engine::log("match broker: %s", _brokerFailure.c_str());
    }
}
