#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/net/MatchSession.h"

namespace {

using Verdict = MatchSession::Verdict;

// One side's events, in the order they reach it.
struct Event
{
    enum Kind
    {
        Start,
        Hit,     // own hero hit at t
        Forfeit, // left the app at t
        Peer,    // peer's record: claimsWin, t; `now` is the local time
        Gone,    // peer gone, silent for t seconds; `now` local
        Lost,    // own connection lost
        Wait,    // t seconds pass
    };
    Kind kind;
    double t = 0;
    bool claimsWin = false;
    double now = 0;
};

struct Side
{
    Verdict verdict;
    double resultTime;
    std::vector<std::string> sent;
};

std::string sendText(const MatchSession::Send& s)
{
    return std::string(s.claimsWin ? "win " : "loss ") + std::to_string(MatchSession::millis(s.time));
}

Side play(bool host, const std::vector<Event>& events)
{
    MatchSession session(host);
    Side side{};
    for (const Event& e : events) {
        MatchSession::Send s;
        switch (e.kind) {
        case Event::Start: session.start(); break;
        case Event::Hit: s = session.localHit(e.t); break;
        case Event::Forfeit: s = session.forfeit(e.t); break;
        case Event::Peer: s = session.peerGameOver(e.claimsWin, e.t, e.now); break;
        case Event::Gone: session.peerGone(e.t, e.now); break;
        case Event::Lost: session.connectionLost(); break;
        case Event::Wait: session.advance(e.t); break;
        }
        if (s.send)
            side.sent.push_back(sendText(s));
    }
    side.verdict = session.verdict();
    side.resultTime = session.resultTime();
    return side;
}

struct Case
{
    const char* name;
    bool host;
    std::vector<Event> events;
    Verdict verdict;
    double resultTime;
    std::vector<std::string> sent;
};

TEST(MatchSession, EachSequenceOfEventsEndsInOneVerdict)
{
    const Case cases[] = {
        {"own hit, peer stops on it", true, {{Event::Start}, {Event::Hit, 5.2}, {Event::Peer, 5.3, true, 5.4}},
         Verdict::Lost, 5.2, {"loss 5200"}},
        {"peer's hit first: stop and win", false, {{Event::Start}, {Event::Peer, 4.0, false, 4.1}},
         Verdict::Won, 4.1, {"win 4100"}},
        {"crossed hits, own later wins", true, {{Event::Start}, {Event::Hit, 6.5}, {Event::Peer, 6.4, false, 7}},
         Verdict::Won, 6.5, {"loss 6500"}},
        {"crossed hits, own earlier loses", false, {{Event::Start}, {Event::Hit, 6.4}, {Event::Peer, 6.5, false, 7}},
         Verdict::Lost, 6.4, {"loss 6400"}},
        {"same millisecond: the host loses", true, {{Event::Start}, {Event::Hit, 3.0001}, {Event::Peer, 3.0, false, 4}},
         Verdict::Lost, 3.0001, {"loss 3000"}},
        {"same millisecond: the guest wins", false, {{Event::Start}, {Event::Hit, 3.0}, {Event::Peer, 3.0004, false, 4}},
         Verdict::Won, 3.0, {"loss 3000"}},
        {"a hit waits for its answer", true, {{Event::Start}, {Event::Hit, 2}, {Event::Wait, 14}}, Verdict::Undecided,
         2, {"loss 2000"}},
        {"an answer that never comes leaves the loss", true,
         {{Event::Start}, {Event::Hit, 2}, {Event::Wait, 14}, {Event::Wait, 1.5}}, Verdict::Lost, 2, {"loss 2000"}},
        {"a late answer after the loss changes nothing", true,
         {{Event::Start}, {Event::Hit, 2}, {Event::Wait, 16}, {Event::Peer, 1, false, 20}}, Verdict::Lost, 2,
         {"loss 2000"}},
        {"game over in the countdown: the sender gave up", false, {{Event::Peer, 0, false, 0}}, Verdict::Won, 0,
         {"win 0"}},
        {"a second record of the peer is not answered", false,
         {{Event::Start}, {Event::Peer, 1, false, 1}, {Event::Peer, 0.5, false, 2}}, Verdict::Won, 1, {"win 1000"}},
        {"forfeit: lost at once, sent as time 0", true, {{Event::Start}, {Event::Forfeit, 9}}, Verdict::Lost, 9,
         {"loss 0"}},
        {"forfeit in the countdown", false, {{Event::Forfeit, 0}}, Verdict::Lost, 0, {"loss 0"}},
        {"peer gone during the round: win, no time after it went silent", true,
         {{Event::Start}, {Event::Gone, 6, false, 20}}, Verdict::Won, 14, {}},
        {"peer gone, then a hit: nothing more", true,
         {{Event::Start}, {Event::Gone, 6, false, 20}, {Event::Hit, 21}}, Verdict::Won, 14, {}},
        {"own hit after the peer went silent: win at the silence", true,
         {{Event::Start}, {Event::Hit, 18}, {Event::Gone, 6, false, 20}}, Verdict::Won, 14, {"loss 18000"}},
        {"own hit before the peer went silent: loss", true,
         {{Event::Start}, {Event::Hit, 10}, {Event::Gone, 6, false, 20}}, Verdict::Lost, 10, {"loss 10000"}},
        {"own connection lost: no result", false, {{Event::Start}, {Event::Lost}}, Verdict::ConnectionLost, 0, {}},
        {"own connection lost while waiting for the answer", false,
         {{Event::Start}, {Event::Hit, 4}, {Event::Lost}}, Verdict::ConnectionLost, 4, {"loss 4000"}},
        {"a decided win stays when the connection goes after it", false,
         {{Event::Start}, {Event::Peer, 4, false, 5}, {Event::Lost}}, Verdict::Won, 5, {"win 5000"}},
        {"peer's record after the connection broke is not answered", true,
         {{Event::Start}, {Event::Lost}, {Event::Peer, 4, false, 5}}, Verdict::ConnectionLost, 0, {}},
    };
    for (const Case& c : cases) {
        const Side side = play(c.host, c.events);
        EXPECT_EQ(side.verdict, c.verdict) << c.name;
        EXPECT_NEAR(side.resultTime, c.resultTime, 1e-9) << c.name;
        EXPECT_EQ(side.sent, c.sent) << c.name;
    }
}

// Both sides of one match, each fed the other's record as the network would carry it: for any
// pair of hit times and any order of arrival, one wins and one loses.
TEST(MatchSession, TwoSidesFedEachOthersRecordsAlwaysDisagreeOnWhoWon)
{
    const double times[] = {0.0, 1.0, 1.0004, 1.0006, 2.5, 2.5};
    for (double hostHit : times) {
        for (double guestHit : times) {
            for (int order = 0; order < 3; ++order) {
                MatchSession host(true), guest(false);
                host.start();
                guest.start();
                // order 0: both hit before either record arrives (crossed); 1: the host's record
                // reaches the guest before its hit; 2: the guest's reaches the host first.
                MatchSession::Send h, g;
                if (order == 0) {
                    h = host.localHit(hostHit);
                    g = guest.localHit(guestHit);
                    host.peerGameOver(g.claimsWin, g.time, 9);
                    guest.peerGameOver(h.claimsWin, h.time, 9);
                } else if (order == 1) {
                    h = host.localHit(hostHit);
                    g = guest.peerGameOver(h.claimsWin, h.time, guestHit);
                    ASSERT_TRUE(g.send);
                    host.peerGameOver(g.claimsWin, g.time, 9);
                } else {
                    g = guest.localHit(guestHit);
                    h = host.peerGameOver(g.claimsWin, g.time, hostHit);
                    ASSERT_TRUE(h.send);
                    guest.peerGameOver(h.claimsWin, h.time, 9);
                }
                ASSERT_TRUE(host.isDecided()) << hostHit << " " << guestHit << " " << order;
                ASSERT_TRUE(guest.isDecided()) << hostHit << " " << guestHit << " " << order;
                EXPECT_NE(host.verdict(), guest.verdict()) << hostHit << " " << guestHit << " " << order;
            }
        }
    }
}

} // namespace
