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
    switch (_places.checkAndAdd(a.network)) {
    case Places::Verdict::Take:
        return true;
    case Places::Verdict::RefuseNetwork:
        turnAway(a.fd, "too many connections from this network");
        return false;
    case Places::Verdict::TakeIfOneGoes:
        if (evictOldestUnsigned() && _places.checkAndAdd(a.network) == Places::Verdict::Take)
            return true;
        turnAway(a.fd, "the broker is full");
        return false;
    }
    return false;
}

bool BrokerServer::evictOldestUnsigned()
{
    // By serial is by age. One whose key is being stored has proven itself and stays.
    for (auto& entry : _clients) {
        Client& c = *entry.second;
        if (c.closing || (c.signIn != SignIn::None && c.signIn != SignIn::Challenged))
            continue;
        sendError(c, ErrorCode::Full, "the broker is full; a newer connection took this place");
        if (!c.closing)
            writeTo(c);
        drop(c);
        return true;
    }
    return false;
}
