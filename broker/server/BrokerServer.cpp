#include "broker/server/BrokerServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

using brokerwire::ErrorCode;
using brokerwire::Message;
using brokerwire::Opcode;

namespace {

// Bytes read from one client per round, so one busy client cannot starve the others.
constexpr size_t kReadBudget = 256 * 1024;

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

BrokerServer::BrokerServer() : BrokerServer(Limits()) {}

BrokerServer::BrokerServer(const Limits& limits) : _limits(limits) {}

BrokerServer::~BrokerServer()
{
    for (auto& entry : _clients)
        closeFd(entry.second->fd);
    closeFd(_listenFd);
    closeFd(_wakeFds[0]);
    closeFd(_wakeFds[1]);
}

bool BrokerServer::listen(uint16_t port)
{
    if (_listenFd >= 0)
        return false;
    if (_wakeFds[0] < 0 && ::pipe2(_wakeFds, O_NONBLOCK | O_CLOEXEC) != 0)
        return false;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 512) != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    _port = ntohs(address.sin_port);
    _listenFd = fd;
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

size_t BrokerServer::waitingCount() const
{
    size_t n = 0;
    for (const auto& queue : _queues)
        n += queue.second.size();
    return n;
}

bool BrokerServer::pollOnce(int timeoutMs)
{
    if (_listenFd < 0 || _stopRequested)
        return false;

    std::vector<pollfd> fds;
    std::vector<uint64_t> serials;
    fds.reserve(_clients.size() + 2);
    fds.push_back({_wakeFds[0], POLLIN, 0});
    fds.push_back({_listenFd, POLLIN, 0});
    for (auto& entry : _clients) {
        Client& c = *entry.second;
        short events = POLLIN;
        if (c.outputSent < c.output.size())
            events |= POLLOUT;
        fds.push_back({c.fd, events, 0});
        serials.push_back(entry.first);
    }

    int ready = ::poll(fds.data(), fds.size(), timeoutMs);
    if (ready < 0)
        return errno == EINTR && !_stopRequested;
    if (fds[0].revents & POLLIN) {
        char drain[64];
        while (::read(_wakeFds[0], drain, sizeof(drain)) > 0) {
        }
    }
    if (_stopRequested)
        return false;

    for (size_t i = 0; i < serials.size(); ++i) {
        const short revents = fds[i + 2].revents;
        Client* c = bySerial(serials[i]);
        if (!c || c->closing || revents == 0)
            continue;
        if (revents & (POLLIN | POLLHUP | POLLERR))
            readFrom(*c);
        if (!c->closing && (revents & POLLOUT))
            writeTo(*c);
    }
    if (fds[1].revents & POLLIN)
        acceptAll();

    // Replies queued this round go out now rather than after the next wait.
    for (auto& entry : _clients) {
        Client& c = *entry.second;
        if (!c.closing && c.outputSent < c.output.size())
            writeTo(c);
    }
    removeClosed();
    return true;
}

void BrokerServer::run(int idleExitSeconds)
{
    using Clock = std::chrono::steady_clock;
    auto idleSince = Clock::now();
    const int timeout = idleExitSeconds > 0 ? 1000 : -1;
    while (pollOnce(timeout)) {
        if (idleExitSeconds <= 0)
            continue;
        if (!_clients.empty()) {
            idleSince = Clock::now();
        } else if (Clock::now() - idleSince >= std::chrono::seconds(idleExitSeconds)) {
            return;
        }
    }
}

void BrokerServer::acceptAll()
{
    for (;;) {
        int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // EAGAIN, or out of descriptors: the rest wait in the backlog
        }
        if (_clients.size() >= _limits.maxClients) {
            ::close(fd);
            continue;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        auto client = std::make_unique<Client>();
        client->fd = fd;
        client->serial = _nextSerial++;
        _clients.emplace(client->serial, std::move(client));
    }
}

void BrokerServer::readFrom(Client& c)
{
    uint8_t buffer[64 * 1024];
    std::vector<uint8_t> body;
    size_t budget = kReadBudget;
    while (!c.closing && budget > 0) {
        ssize_t n = ::recv(c.fd, buffer, std::min(sizeof(buffer), budget), MSG_DONTWAIT);
        if (n == 0) {
            drop(c);
            return;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                drop(c);
            return;
        }
        budget -= static_cast<size_t>(n);
        c.reader.append(buffer, static_cast<size_t>(n));
        for (;;) {
            auto result = c.reader.next(body);
            if (result == brokerwire::FrameReader::Result::NeedMore)
                break;
            Message m;
            if (result == brokerwire::FrameReader::Result::TooLong || !brokerwire::decode(body.data(), body.size(), m)) {
                drop(c);
                return;
            }
            handle(c, m);
            if (c.closing)
                return;
        }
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
            return;
        }
        c.outputSent += static_cast<size_t>(n);
    }
    c.output.clear();
    c.outputSent = 0;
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
    if (c.outputSent > 0 && c.outputSent == c.output.size()) {
        c.output.clear();
        c.outputSent = 0;
    }
    c.output.insert(c.output.end(), frame.begin(), frame.end());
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
    if (m.op == Opcode::Hello) {
        if (!c.playerId.empty()) {
            sendError(c, ErrorCode::BadRequest, "already signed in");
            return;
        }
        if (_byPlayerId.count(m.playerId)) {
            sendError(c, ErrorCode::IdInUse, "player id in use");
            return;
        }
        c.playerId = m.playerId;
        c.alias = m.alias;
        _byPlayerId[c.playerId] = c.serial;
        Message welcome;
        welcome.op = Opcode::Welcome;
        welcome.playerId = c.playerId;
        send(c, welcome);
        return;
    }
    if (c.playerId.empty()) {
        sendError(c, ErrorCode::NotSignedIn, "hello first");
        return;
    }
    switch (m.op) {
    case Opcode::Find:
        handleFind(c, m.group);
        break;
    case Opcode::Cancel:
        stopWaiting(c);
        break;
    case Opcode::Data: {
        auto match = _matches.find(c.matchId);
        if (c.matchId == 0 || match == _matches.end()) {
            sendError(c, ErrorCode::NotInMatch, "not in a match");
            break;
        }
        Message relayed;
        relayed.op = Opcode::Relayed;
        relayed.playerId = c.playerId;
        relayed.data = m.data;
        const std::vector<uint64_t> members = match->second.members;
        for (uint64_t serial : members) {
            Client* other = bySerial(serial);
            if (other && other != &c)
                send(*other, relayed);
        }
        break;
    }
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
    default:
        // A broker-to-client opcode has no business arriving here.
        sendError(c, ErrorCode::BadRequest, "unexpected opcode");
        break;
    }
}

void BrokerServer::handleFind(Client& c, const std::string& group)
{
    if (c.matchId != 0) {
        sendError(c, ErrorCode::AlreadyInMatch, "already in a match");
        return;
    }
    stopWaiting(c);
    std::deque<uint64_t>& queue = _queues[group];
    while (!queue.empty()) {
        Client* waiter = bySerial(queue.front());
        queue.pop_front();
        if (waiter && !waiter->closing && waiter->matchId == 0) {
            waiter->waitingGroup.clear();
            if (queue.empty())
                _queues.erase(group);
            startMatch(*waiter, c);
            return;
        }
    }
    queue.push_back(c.serial);
    c.waitingGroup = group;
}

void BrokerServer::handleInvite(Client& c, const Message& m)
{
    if (c.matchId != 0) {
        sendError(c, ErrorCode::AlreadyInMatch, "already in a match");
        return;
    }
    Client* invitee = byPlayerId(m.playerId);
    if (!invitee || invitee == &c) {
        sendError(c, ErrorCode::NoSuchPlayer, "no such player");
        return;
    }
    if (c.invitee == m.playerId && c.inviteGroup == m.group)
        return; // asked already: a repeat would only flood the invitee
    stopWaiting(c);
    c.invitee = m.playerId;
    c.inviteGroup = m.group;
    Message invited;
    invited.op = Opcode::Invited;
    invited.playerId = c.playerId;
    invited.alias = c.alias;
    invited.group = m.group;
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

void BrokerServer::handleReport(Client& c, const Message& m)
{
    auto board = _scores.find(m.leaderboard);
    if (board == _scores.end()) {
        if (_scores.size() >= _limits.maxLeaderboards) {
            sendError(c, ErrorCode::Full, "too many leaderboards");
            return;
        }
        board = _scores.emplace(m.leaderboard, std::map<std::string, ScoreRow>()).first;
    }
    auto row = board->second.find(c.playerId);
    if (row == board->second.end()) {
        if (board->second.size() >= _limits.maxEntriesPerLeaderboard) {
            sendError(c, ErrorCode::Full, "leaderboard full");
            return;
        }
        board->second.emplace(c.playerId, ScoreRow{c.alias, m.score});
        return;
    }
    row->second.alias = c.alias;
    row->second.score = std::max(row->second.score, m.score);
}

void BrokerServer::handleQuery(Client& c, const std::string& leaderboard)
{
    Message reply;
    reply.op = Opcode::Scores;
    reply.leaderboard = leaderboard;
    auto board = _scores.find(leaderboard);
    if (board != _scores.end()) {
        for (const auto& row : board->second)
            reply.entries.push_back({row.first, row.second.alias, row.second.score});
        // Best first; equal scores in the order of their ids, so the answer is stable.
        std::sort(reply.entries.begin(), reply.entries.end(),
                  [](const brokerwire::ScoreEntry& a, const brokerwire::ScoreEntry& b) {
                      return a.score != b.score ? a.score > b.score : a.playerId < b.playerId;
                  });
        if (reply.entries.size() > brokerwire::kMaxScoreEntries)
            reply.entries.resize(brokerwire::kMaxScoreEntries);
    }
    send(c, reply);
}

void BrokerServer::startMatch(Client& first, Client& second)
{
    stopWaiting(first);
    stopWaiting(second);
    uint32_t id = _nextMatchId++;
    if (id == 0)
        id = _nextMatchId++;
    _matches[id].members = {first.serial, second.serial};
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
    auto match = _matches.find(c.matchId);
    c.matchId = 0;
    if (match == _matches.end())
        return;
    const std::vector<uint64_t> members = match->second.members;
    _matches.erase(match);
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

void BrokerServer::stopWaiting(Client& c)
{
    if (!c.waitingGroup.empty()) {
        auto queue = _queues.find(c.waitingGroup);
        if (queue != _queues.end()) {
            auto& q = queue->second;
            q.erase(std::remove(q.begin(), q.end(), c.serial), q.end());
            if (q.empty())
                _queues.erase(queue);
        }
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
    stopWaiting(c);
    leaveMatch(c);
    if (!c.playerId.empty()) {
        auto it = _byPlayerId.find(c.playerId);
        if (it != _byPlayerId.end() && it->second == c.serial)
            _byPlayerId.erase(it);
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
    for (auto it = _clients.begin(); it != _clients.end();) {
        if (it->second->closing) {
            closeFd(it->second->fd);
            it = _clients.erase(it);
        } else {
            ++it;
        }
    }
}

BrokerServer::Client* BrokerServer::bySerial(uint64_t serial)
{
    auto it = _clients.find(serial);
    return it == _clients.end() ? nullptr : it->second.get();
}

BrokerServer::Client* BrokerServer::byPlayerId(const std::string& id)
{
    auto it = _byPlayerId.find(id);
    if (it == _byPlayerId.end())
        return nullptr;
    Client* c = bySerial(it->second);
    return c && !c->closing ? c : nullptr;
}
