#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "broker/wire/BrokerWire.h"

namespace game_test {

// A match broker played by the test, on a loopback port, for one game: it welcomes the game's
// sign-in, pairs its search with one scripted peer at once, answers heartbeats and (once told
// how) leaderboard questions, and passes on exactly what the test says the peer sent or the
// broker saw (records, the peer gone silent, the connection cut). Served from the test's own
// frames (serve()), so nothing runs behind them.
class ScriptedBroker
{
public:
    static constexpr uint32_t kMatchId = 7;

    ScriptedBroker(std::string peerId, std::string peerAlias)
        : _peerId(std::move(peerId)), _peerAlias(std::move(peerAlias))
    {
        _listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (_listen < 0 || ::bind(_listen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(_listen, 4) != 0 ||
            ::getsockname(_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the scripted broker cannot listen");
        _port = ntohs(address.sin_port);
    }
    ~ScriptedBroker()
    {
        cut();
        if (_listen >= 0)
            ::close(_listen);
    }
    ScriptedBroker(const ScriptedBroker&) = delete;
    ScriptedBroker& operator=(const ScriptedBroker&) = delete;

    uint16_t port() const { return _port; }
    bool signedIn() const { return _signedIn; }
    bool matched() const { return _matched; }
    // The match records the game sent to its peer, in order.
    const std::vector<std::vector<uint8_t>>& records() const { return _records; }

    // Takes the connection and whatever the game sent; answers what a broker answers.
    void serve()
    {
        if (_conn < 0 && !_cut) {
            _conn = ::accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (_conn < 0)
                return;
        }
        if (_conn < 0)
            return;
        uint8_t buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(_conn, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            _reader.append(buffer, static_cast<size_t>(got));
        }
        std::vector<uint8_t> body;
        while (_reader.next(body) == brokerwire::FrameReader::Result::Frame) {
            brokerwire::Message m;
            if (brokerwire::decode(body.data(), body.size(), m))
                handle(m);
        }
    }

    // The peer's record, relayed to the game.
    void relay(const std::vector<uint8_t>& record)
    {
        brokerwire::Message m;
        m.op = brokerwire::Opcode::Relayed;
        m.playerId = _peerId;
        m.data = record;
        send(m);
    }
    // Every leaderboard question from now on is answered with these rows, whatever they hold.
    void answerBoards(const brokerwire::Message& rows)
    {
        _boardAnswer = rows;
        _answersBoards = true;
    }
    // The broker has heard nothing from the peer for `seconds`; the match is over.
    void peerSilent(double seconds)
    {
        brokerwire::Message m;
        m.op = brokerwire::Opcode::PeerSilent;
        m.playerId = _peerId;
        m.score = static_cast<int64_t>(seconds * 1000.0 + 0.5);
        send(m);
    }
    // The connection breaks (the link or the broker gone).
    void cut()
    {
        if (_conn >= 0)
            ::close(_conn);
        _conn = -1;
        _cut = true;
    }

private:
    void handle(const brokerwire::Message& m)
    {
        brokerwire::Message out;
        switch (m.op) {
        case brokerwire::Opcode::Hello:
            out.op = brokerwire::Opcode::Welcome;
            out.playerId = m.playerId;
            _signedIn = true;
            send(out);
            return;
        case brokerwire::Opcode::Heartbeat:
            out.op = brokerwire::Opcode::HeartbeatAck;
            send(out);
            return;
        case brokerwire::Opcode::Find:
            out.op = brokerwire::Opcode::Matched;
            out.matchId = kMatchId;
            out.index = 1;
            out.peers.push_back(brokerwire::Peer{_peerId, _peerAlias});
            _matched = true;
            send(out);
            return;
        case brokerwire::Opcode::Data:
            _records.push_back(m.data);
            return;
        case brokerwire::Opcode::QueryScores:
            if (!_answersBoards)
                return;
            out = _boardAnswer;
            out.op = brokerwire::Opcode::Scores;
            out.leaderboard = m.leaderboard;
            send(out);
            return;
        default:
            return;
        }
    }
    void send(const brokerwire::Message& m)
    {
        const std::vector<uint8_t> frame = brokerwire::encode(m);
        if (_conn < 0 || frame.empty())
            return;
        size_t sent = 0;
        while (sent < frame.size()) {
            const ssize_t n = ::send(_conn, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error("the scripted broker cannot send");
            sent += static_cast<size_t>(n);
        }
    }

    std::string _peerId;
    std::string _peerAlias;
    int _listen = -1;
    int _conn = -1;
    bool _cut = false;
    uint16_t _port = 0;
    bool _signedIn = false;
    bool _matched = false;
    brokerwire::FrameReader _reader;
    std::vector<std::vector<uint8_t>> _records;
    brokerwire::Message _boardAnswer;
    bool _answersBoards = false;
};

} // namespace game_test
