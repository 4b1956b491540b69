/*
 * Tests MatchSession, the per-side state machine that turns hits, give-ups, the peer's game-over
 * record, silence and a lost connection into one verdict and a result time. playSession drives one
 * side through a scripted list of SessionEvent values. It moves the round clock with runTo before
 * each timed event and records, as text, every record the session asks to send. The second test
 * runs two sessions against each other and feeds each one the record the other sent.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/net/MatchSession.h"

namespace {

using Verdict = MatchSession::Verdict;

// One side's events, in the order they reach it.
struct SessionEvent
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
    // For Peer this is the peer's reported time, where 0 marks a give-up. For Gone it is the
    // length of the silence, so now 20 with t 6 places the silence at round time 14.
    double t = 0;
    bool claimsWin = false;
    double now = 0;
};

struct SessionSide
{
    // The side's verdict, the round time it was settled at, and each record it sent, written as
    // "win ms" or "loss ms".
    Verdict verdict;
    double resultTime;
    std::vector<std::string> sent;
};

std::string sessionSendText(const MatchSession::Send& s)
{
    // Times go out as whole milliseconds, so a hit at 5.2 s reads "loss 5200". Both 3.0001 and 3.0
    // become 3000, which is how the same-millisecond cases tie.
    return std::string(s.claimsWin ? "win " : "loss ") + std::to_string(MatchSession::millis(s.time));
}

// Moves the session's clock on until its round time is t (before the start only the clock).
void runTo(MatchSession& session, double t)
{
    const double now = session.roundTime();
    // runTo leaves a session that has not started at its current time, so events in the countdown
    // are all handled at round time 0.
    if (!session.hasStarted())
        return;
    // The clock only moves forward; an event stamped earlier than the clock is handled at the
    // current time.
    if (t > now)
        session.tick(t - now);
}

// The own hit at round time t as the game reports it; a time of 0 gives up.
MatchSession::Send hitAt(MatchSession& session, double t)
{
    runTo(session, t);
    return session.ownGameOver(false, t);
}

SessionSide playSession(bool host, const std::vector<SessionEvent>& events)
{
    MatchSession session;
    session.beginRound(host);
    SessionSide side{};
    for (const SessionEvent& e : events) {
        MatchSession::Send s;
        switch (e.kind) {
        case SessionEvent::Start: session.start(); break;
        case SessionEvent::Hit: s = hitAt(session, e.t); break;
        case SessionEvent::Forfeit:
            runTo(session, e.t);
            // A forfeit always reports time 0, which is why the forfeit cases send "loss 0" while
            // the result time stays at the moment of giving up, for example 9.
            s = session.ownGameOver(false, 0);
            break;
        case SessionEvent::Peer:
            // The clock moves to the local arrival time first, because the result uses it: a peer
            // loss at 4.0 arriving at local 4.1 gives a win at 4.1.
            runTo(session, e.now);
            s = session.peerGameOver(e.claimsWin, e.t);
            break;
        case SessionEvent::Gone:
            runTo(session, e.now);
            session.peerGone(e.t);
            break;
        case SessionEvent::Lost: session.connectionLost(); break;
        case SessionEvent::Wait: session.tick(e.t); break;
        }
        // Only records the session marks for sending are kept. A second peer record, one after a
        // loss is settled, or one after the connection broke yields none.
        if (s.send)
            side.sent.push_back(sessionSendText(s));
    }
    side.verdict = session.verdict();
    side.resultTime = session.resultTime();
    return side;
}

struct SessionCase
{
    const char* name;
    bool host;
    std::vector<SessionEvent> events;
    Verdict verdict;
    double resultTime;
    std::vector<std::string> sent;
};

TEST(MatchSession, EachSequenceOfEventsEndsInOneVerdict)
{
    // The cases pin these rules. The earlier hit loses. Equal milliseconds lose for the host and
    // win for the guest. A give-up counts as time 0, so it loses to any hit and ties with another
    // give-up. An unanswered hit stays undecided after 14 s of waiting and is lost by 15 s. A
    // peer's silence counts as its hit at now minus the silence.
    const SessionCase cases[] = {
        {"own hit, peer stops on it", true, {{SessionEvent::Start}, {SessionEvent::Hit, 5.2}, {SessionEvent::Peer, 5.3, true, 5.4}},
         Verdict::Lost, 5.2, {"loss 5200"}},
        {"peer's hit first: stop and win", false, {{SessionEvent::Start}, {SessionEvent::Peer, 4.0, false, 4.1}},
         Verdict::Won, 4.1, {"win 4100"}},
        {"crossed hits, own later wins", true, {{SessionEvent::Start}, {SessionEvent::Hit, 6.5}, {SessionEvent::Peer, 6.4, false, 7}},
         Verdict::Won, 6.5, {"loss 6500"}},
        {"crossed hits, own earlier loses", false, {{SessionEvent::Start}, {SessionEvent::Hit, 6.4}, {SessionEvent::Peer, 6.5, false, 7}},
         Verdict::Lost, 6.4, {"loss 6400"}},
        {"same millisecond: the host loses", true, {{SessionEvent::Start}, {SessionEvent::Hit, 3.0001}, {SessionEvent::Peer, 3.0, false, 4}},
         Verdict::Lost, 3.0001, {"loss 3000"}},
        {"same millisecond: the guest wins", false, {{SessionEvent::Start}, {SessionEvent::Hit, 3.0}, {SessionEvent::Peer, 3.0004, false, 4}},
         Verdict::Won, 3.0, {"loss 3000"}},
        {"a hit waits for its answer", true, {{SessionEvent::Start}, {SessionEvent::Hit, 2}, {SessionEvent::Wait, 14}}, Verdict::Undecided,
         2, {"loss 2000"}},
        {"an answer that never comes leaves the loss", true,
         {{SessionEvent::Start}, {SessionEvent::Hit, 2}, {SessionEvent::Wait, 14}, {SessionEvent::Wait, 1.5}}, Verdict::Lost, 2, {"loss 2000"}},
        {"a late answer after the loss changes nothing", true,
         {{SessionEvent::Start}, {SessionEvent::Hit, 2}, {SessionEvent::Wait, 16}, {SessionEvent::Peer, 1, false, 20}}, Verdict::Lost, 2,
         {"loss 2000"}},
        {"game over in the countdown: the sender gave up", false, {{SessionEvent::Peer, 0, false, 0}}, Verdict::Won, 0,
         {"win 0"}},
        {"a second record of the peer is not answered", false,
         {{SessionEvent::Start}, {SessionEvent::Peer, 1, false, 1}, {SessionEvent::Peer, 0.5, false, 2}}, Verdict::Won, 1, {"win 1000"}},
        {"forfeit: lost at once, sent as time 0", true, {{SessionEvent::Start}, {SessionEvent::Forfeit, 9}}, Verdict::Lost, 9,
         {"loss 0"}},
        {"the host gives up in the countdown: lost at once", true, {{SessionEvent::Forfeit, 0}}, Verdict::Lost, 0,
         {"loss 0"}},
        {"the guest gives up: it waits for the host's record", false, {{SessionEvent::Forfeit, 0}}, Verdict::Undecided, 0,
         {"loss 0"}},
        {"the guest gives up and the host stops on it", false,
         {{SessionEvent::Forfeit, 0}, {SessionEvent::Peer, 0, true, 0}}, Verdict::Lost, 0, {"loss 0"}},
        {"the guest gives up and no answer comes", false, {{SessionEvent::Forfeit, 0}, {SessionEvent::Wait, 15}},
         Verdict::Lost, 0, {"loss 0"}},
        {"giving up crossed in the countdown: the host loses", true,
         {{SessionEvent::Forfeit, 0}, {SessionEvent::Peer, 0, false, 0}}, Verdict::Lost, 0, {"loss 0"}},
        {"giving up crossed in the countdown: the guest wins", false,
         {{SessionEvent::Forfeit, 0}, {SessionEvent::Peer, 0, false, 0}}, Verdict::Won, 0, {"loss 0"}},
        {"giving up crossed in the round: the guest wins", false,
         {{SessionEvent::Start}, {SessionEvent::Forfeit, 7}, {SessionEvent::Peer, 0, false, 7.1}}, Verdict::Won, 7,
         {"loss 0"}},
        {"giving up against a hit the peer sent: lost", false,
         {{SessionEvent::Start}, {SessionEvent::Forfeit, 7}, {SessionEvent::Peer, 6.9, false, 7.1}}, Verdict::Lost, 7,
         {"loss 0"}},
        {"silence placed on the match's clock, not at the hit", false,
         {{SessionEvent::Start}, {SessionEvent::Hit, 10.02}, {SessionEvent::Gone, 6, false, 20.02}}, Verdict::Lost,
         10.02, {"loss 10020"}},
        {"peer gone during the round: win, no time after it went silent", true,
         {{SessionEvent::Start}, {SessionEvent::Gone, 6, false, 20}}, Verdict::Won, 14, {}},
        {"peer gone, then a hit: nothing more", true,
         {{SessionEvent::Start}, {SessionEvent::Gone, 6, false, 20}, {SessionEvent::Hit, 21}}, Verdict::Won, 14, {}},
        {"own hit after the peer went silent: win at the silence", true,
         {{SessionEvent::Start}, {SessionEvent::Hit, 18}, {SessionEvent::Gone, 6, false, 20}}, Verdict::Won, 14, {"loss 18000"}},
        {"own hit before the peer went silent: loss", true,
         {{SessionEvent::Start}, {SessionEvent::Hit, 10}, {SessionEvent::Gone, 6, false, 20}}, Verdict::Lost, 10, {"loss 10000"}},
        {"own connection lost: no result", false, {{SessionEvent::Start}, {SessionEvent::Lost}}, Verdict::ConnectionLost, 0, {}},
        {"own connection lost while waiting for the answer", false,
         {{SessionEvent::Start}, {SessionEvent::Hit, 4}, {SessionEvent::Lost}}, Verdict::ConnectionLost, 4, {"loss 4000"}},
        {"a decided win stays when the connection goes after it", false,
         {{SessionEvent::Start}, {SessionEvent::Peer, 4, false, 5}, {SessionEvent::Lost}}, Verdict::Won, 5, {"win 5000"}},
        {"peer's record after the connection broke is not answered", true,
         {{SessionEvent::Start}, {SessionEvent::Lost}, {SessionEvent::Peer, 4, false, 5}}, Verdict::ConnectionLost, 0, {}},
    };
    // Result times are compared within 1e-9 because they are reached through floating-point tick
    // steps.
    for (const SessionCase& c : cases) {
        const SessionSide side = playSession(c.host, c.events);
        EXPECT_EQ(side.verdict, c.verdict) << c.name;
        EXPECT_NEAR(side.resultTime, c.resultTime, 1e-9) << c.name;
        EXPECT_EQ(side.sent, c.sent) << c.name;
    }
}

// Both sides of one match, each fed the other's record as the network would carry it: for any
// pair of hit times and any order of arrival, one wins and one loses.
TEST(MatchSession, TwoSidesFedEachOthersRecordsAlwaysDisagreeOnWhoWon)
{
    // The times cover a give-up (0), 1.0 against 1.0004 (both 1000 ms), and 2.5 listed twice. Ties
    // are settled by role, so the two sides must still disagree.
    const double times[] = {0.0, 1.0, 1.0004, 1.0006, 2.5, 2.5};
    for (double hostHit : times) {
        for (double guestHit : times) {
            for (int order = 0; order < 3; ++order) {
                MatchSession host, guest;
                host.beginRound(true);
                guest.beginRound(false);
                host.start();
                guest.start();
                // order 0: both hit before either record arrives (crossed); 1: the host's record
                // reaches the guest before its hit; 2: the guest's reaches the host first.
                MatchSession::Send h, g;
                if (order == 0) {
                    h = hitAt(host, hostHit);
                    g = hitAt(guest, guestHit);
                    // Both clocks move past every hit time before the crossed records are
                    // delivered.
                    runTo(host, 9);
                    runTo(guest, 9);
                    host.peerGameOver(g.claimsWin, g.time);
                    guest.peerGameOver(h.claimsWin, h.time);
                } else if (order == 1) {
                    h = hitAt(host, hostHit);
                    runTo(guest, guestHit);
                    g = guest.peerGameOver(h.claimsWin, h.time);
                    // The side that has not hit must answer the peer's loss record, or the other
                    // side would wait for an answer that never comes.
                    ASSERT_TRUE(g.send);
                    host.peerGameOver(g.claimsWin, g.time);
                } else {
                    g = hitAt(guest, guestHit);
                    runTo(host, hostHit);
                    h = host.peerGameOver(g.claimsWin, g.time);
                    ASSERT_TRUE(h.send);
                    guest.peerGameOver(h.claimsWin, h.time);
                }
                ASSERT_TRUE(host.isDecided()) << hostHit << " " << guestHit << " " << order;
                ASSERT_TRUE(guest.isDecided()) << hostHit << " " << guestHit << " " << order;
                // Both sides must be decided and their verdicts must differ.
                EXPECT_NE(host.verdict(), guest.verdict()) << hostHit << " " << guestHit << " " << order;
            }
        }
    }
}

} // namespace
