#pragma once

#include <cstdint>

// How one online round ends, decided alike on both devices from the same two records.
//
// Each side sends exactly one game over a round: at its own hit ("I lost at round time t"), or,
// when the peer's game over reached it first, at the moment it stopped ("I won, stopped at t").
// The verdict follows from the own record and the peer's:
// - the side that stopped because of the peer's record wins;
// - two hits (the records crossed): the earlier hit loses; at the same millisecond the host
//   loses;
// - a hit answered by a stop: the hit loses.
// A hit that no answer follows within kAnswerSeconds stays a loss, so a peer that lies about its
// time gains nothing it could not gain by never sending. A peer gone silent or gone from the
// broker leaves a win, timed no later than the moment it went silent; the own connection lost
// leaves no result at all. Giving up (leaving the app) is a hit at round time 0, which loses
// against any hit the peer may have sent meanwhile.
//
// The score of the round is always the local round's own time. Plain logic, no engine: the
// play scenes feed it and show what it decides.
class MatchSession
{
public:
    enum class Phase
    {
        Countdown, // the 3-2-1 before the round
        Round,     // the round runs
        Over,      // this side's record is sent (or the match is gone)
    };
    enum class Verdict
    {
        Undecided,
        Won,
        Lost,
        ConnectionLost, // no win, no loss, no score
    };
    // What this side must send as its game over, when anything.
    struct Send
    {
        bool send = false;
        bool claimsWin = false; // the record's winner flag, as this side's claim
        double time = 0;        // round time in seconds, to the millisecond
    };

    // Seconds a hit waits for the peer's answer before the loss stands.
    static constexpr double kAnswerSeconds = 15.0;

    explicit MatchSession(bool isHost = false) : _isHost(isHost) {}

    void setHost(bool isHost) { _isHost = isHost; }
    bool isHost() const { return _isHost; }

    // The countdown is over: the round runs.
    void start();
    // The own hero was hit at round time t.
    Send localHit(double t);
    // The player gave up (left the app): a hit at time 0, lost at once. `t` is the local time
    // the round reached, kept as the score.
    Send forfeit(double t);
    // The peer's game over: its claim and time. `now` is the local round time, at which this
    // side stops when it was not over yet.
    Send peerGameOver(bool peerClaimsWin, double peerTime, double now);
    // The peer left the match or went silent `silentFor` seconds ago; `now` is the local round
    // time.
    void peerGone(double silentFor, double now);
    // This side's own connection broke.
    void connectionLost();
    // Advances the wait for the answer to a hit; the loss stands once it is over.
    void advance(double dt);

    Phase phase() const { return _phase; }
    Verdict verdict() const { return _verdict; }
    bool isDecided() const { return _verdict != Verdict::Undecided; }
    // The round time the result shows: the local time the round reached when it stopped.
    double resultTime() const { return _resultTime; }
    // A hit is waiting for the peer's record.
    bool awaitsAnswer() const { return _phase == Phase::Over && _ownHit && !_peerSeen && !isDecided(); }

    // The verdict of two records as both sides reach it (times in whole milliseconds).
    static Verdict decide(bool isHost, bool ownHit, int64_t ownMs, bool peerHit, int64_t peerMs);
    // Round time in whole milliseconds, as a record carries it.
    static int64_t millis(double seconds);

private:
    bool _isHost = false;
    Phase _phase = Phase::Countdown;
    Verdict _verdict = Verdict::Undecided;
    bool _ownHit = false;
    double _ownTime = 0;
    bool _peerSeen = false;
    double _resultTime = 0;
    double _waited = 0;
};
