// The loop's connections: taking them in, reading their messages and handing each to its part,
// queuing and writing their output, their timers, and closing them; and what the parts may ask
// of them (BrokerLink.h).
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "broker/server/BrokerServer.h"

using brokerwire::ErrorCode;
using brokerwire::Message;
using brokerwire::Opcode;

namespace {

// Bytes read from one client per round, so one busy client cannot starve the others.
constexpr size_t kReadBudget = 256 * 1024;
// Messages handled from one client per round; the rest wait for the next round, so a thousand
// clients asking at once cannot hold the relay up for the whole of their backlog.
constexpr int kFramesPerRound = 16;
// The kernel's send buffer for each client, fixed and small: left to grow by itself it could hold
// megabytes more for a slow reader than the broker's own output limit allows, and what it holds
// is counted in the bound of all clients' output together. Ample for what a match relays. Linux
// doubles what is asked (64 KiB, its bookkeeping included): the count reads what it holds.
constexpr int kSocketSendBuffer = 32 * 1024;
// How often what the kernel holds for each client is counted: the stalled-output rule counts
// seconds.
constexpr double kKernelCountSeconds = 1.0;
// Connections closed at the end of one round at most (a close costs some 30 us of the kernel),
// the others wait for the next rounds: a record relayed meanwhile waits for a few only.
constexpr size_t kClosesPerRound = 8;
// An output buffer this large is given back once it drains.
constexpr size_t kKeptOutputCapacity = 64 * 1024;

} // namespace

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
    _matches.joined(*client);
    Client& added = *client;
    _clients.emplace(client->serial, std::move(client));
    _unsigned.add(added, added.networks, added.address);
    touch(added);
    // A game says hello as soon as it is connected: read it now, so that the next arrival of
    // this round does not find the player silent and push it out before its hello is read.
    readFrom(added);
}

void BrokerServer::readFrom(Client& c)
{
    uint8_t buffer[64 * 1024];
    size_t budget = kReadBudget;
    while (!c.closing && budget > 0 && c.signIn.stage() != SignInStage::Storing && !c.moreFrames) {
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
    for (int handled = 0; !c.closing && c.signIn.stage() != SignInStage::Storing; ++handled) {
        // A client outside a match also stops once the round's share of work is spent (after
        // one message, so each served client gets somewhere).
        if (handled == kFramesPerRound ||
            (handled > 0 && _otherWorkEnds > 0 && !c.match.inMatch() && steadyNow() >= _otherWorkEnds)) {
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
    _matches.forgetOld(t);
    _players.forgetIdle(t);
    const bool countKernel = t - _kernelCountedAt >= kKernelCountSeconds || t < _kernelCountedAt;
    if (countKernel)
        _kernelCountedAt = t;
    for (auto& entry : _clients) {
        Client& c = *entry.second;
        if (c.closing)
            continue;
        if (!c.signIn.signedIn()) {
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
        if (c.match.inMatch() && quiet >= _limits.matchSilenceSeconds)
            _matches.silent(c, quiet);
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

void BrokerServer::dismiss(Client& c, ErrorCode code, const char* text)
{
    sendError(c, code, text);
    if (!c.closing)
        writeTo(c);
    drop(c);
}

void BrokerServer::handle(Client& c, const Message& m)
{
    switch (m.op) {
    case Opcode::Hello:
        _signIns.hello(c, m);
        return;
    case Opcode::Proof:
        _signIns.proof(c, m);
        return;
    case Opcode::Pong:
        return; // hearing it was the point
    default:
        break;
    }
    if (!c.signIn.signedIn()) {
        sendError(c, ErrorCode::NotSignedIn, "sign in first");
        return;
    }
    switch (m.op) {
    case Opcode::Find:
        _matches.find(c, m.group);
        break;
    case Opcode::Cancel:
        _matches.stopWaiting(c);
        break;
    case Opcode::Data:
        _matches.relay(c, m);
        break;
    case Opcode::Leave:
        _matches.leave(c);
        break;
    case Opcode::ReportScore:
        _scores.report(c, m);
        break;
    case Opcode::QueryScores:
        _scores.query(c, m.leaderboard);
        break;
    case Opcode::Invite:
        _matches.invite(c, m);
        break;
    case Opcode::Accept:
        _matches.accept(c, m.playerId);
        break;
    case Opcode::QueryOnline:
        _presence.queryOnline(c, m);
        break;
    case Opcode::FindPlayer:
        _presence.findPlayer(c, m);
        break;
    case Opcode::Decline:
        _matches.decline(c, m);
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

void BrokerServer::collectWrites()
{
    for (const ScoreWriter::Job& job : _desk.takeDone()) {
        if (job.write.kind == ScoreStore::Write::Kind::Report) {
            _scores.settled(job);
            continue;
        }
        Client* c = bySerial(job.owner);
        if (!c || c->closing || c->signIn.stage() != SignInStage::Storing)
            continue; // it went; its key is kept all the same
        touch(*c); // read again once its sign-in is settled
        if (_signIns.keyStored(*c, job.write.keyResult))
            handleFrames(*c); // what it sent meanwhile
    }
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
    _places.remove(c.networks, c.signIn.signedIn(), c.challengedPlace);
    _unsigned.remove(c.serial);
    outputDropped(c);
    _matches.leave(c);
    // Whoever was inviting this player waits for nobody now.
    if (_signIns.left(c))
        _matches.inviteeLeft(c.signIn.playerId());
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
        ::close(it->second->fd);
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

double BrokerServer::now() const
{
    return _limits.clock();
}

int64_t BrokerServer::wallNow() const
{
    return _limits.wallClock();
}

BrokerLink BrokerServer::makeLink()
{
    BrokerLink link;
    link.now = [this] { return now(); };
    link.wallNow = [this] { return wallNow(); };
    link.member = [this](uint64_t serial) -> Member* { return bySerial(serial); };
    link.isOpen = [](const Member& m) { return !client(m).closing; };
    link.signedInAs = [this](const std::string& playerId) -> Member* { return byPlayerId(playerId); };
    link.send = [this](Member& to, const Message& m) { send(client(to), m); };
    link.sendError = [this](Member& to, ErrorCode code, const char* text) { sendError(client(to), code, text); };
    link.dismiss = [this](Member& who, ErrorCode code, const char* text) { dismiss(client(who), code, text); };
    link.addressOf = [](const Member& m) -> const std::string& { return client(m).address; };
    link.networksOf = [](const Member& m) -> const std::vector<NetworkPrefix>& { return client(m).networks; };
    link.queuedOutput = [](const Member& m) { return client(m).output.size() - client(m).outputSent; };
    link.challenged = [this](Member& m) { challenged(client(m)); };
    link.proven = [this](Member& m) { return proven(client(m)); };
    link.signedIn = [this](Member& m) {
        _places.signedIn(client(m).networks);
        _unsigned.remove(m.serial);
    };
    return link;
}
