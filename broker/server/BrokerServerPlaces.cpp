// Who gets a place: per network, in all, and the smaller share of connections that have not
// signed in, whose oldest gives way so a player who signs in always finds one.
#include <sys/socket.h>
#include <unistd.h>

#include "broker/server/BrokerServer.h"

using brokerwire::ErrorCode;
using brokerwire::Message;
using brokerwire::Opcode;

void BrokerServer::turnAway(int fd, const char* text)
{
    Message m;
    m.op = Opcode::Error;
    m.code = ErrorCode::Full;
    m.text = text;
    const std::vector<uint8_t> frame = brokerwire::encode(m);
    // A new socket's send buffer is empty: the few bytes go at once or not at all.
    ssize_t ignored = ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
    ::close(fd);
}

bool BrokerServer::placeArrival(const Arrival& a)
{
    switch (_places.checkAndAdd(a.networks)) {
    case Places::Verdict::Take:
        return true;
    case Places::Verdict::RefuseNetwork:
        turnAway(a.fd, "too many connections from this network");
        return false;
    case Places::Verdict::TakeIfOneGoes:
        if (evictOldestUnsigned() && _places.checkAndAdd(a.networks) == Places::Verdict::Take)
            return true;
        turnAway(a.fd, "the broker is full");
        return false;
    }
    return false;
}

bool BrokerServer::evictOldestUnsigned()
{
    // By serial is by age. A connection that has started signing in (said who it is, answered
    // the challenge) keeps its place against those that have said nothing; only when every
    // unsigned one has started does the oldest of those go. One whose key is being stored has
    // proven itself and stays.
    Client* oldestStarted = nullptr;
    for (auto& entry : _clients) {
        Client& c = *entry.second;
        if (c.closing)
            continue;
        if (c.signIn == SignIn::None) {
            giveWay(c);
            return true;
        }
        if (c.signIn == SignIn::Challenged && !oldestStarted)
            oldestStarted = &c;
    }
    if (!oldestStarted)
        return false;
    giveWay(*oldestStarted);
    return true;
}

void BrokerServer::giveWay(Client& c)
{
    sendError(c, ErrorCode::Full, "the broker is full; a newer connection took this place");
    if (!c.closing)
        writeTo(c);
    drop(c);
}
