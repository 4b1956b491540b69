#pragma once

#include <cstdint>

// One online match as both devices decide it: its phase, its clock, what each side sent, the
// peer's liveness and the verdict. The match helper owns it and feeds it (records sent and
// received, the peer gone, the own connection lost); the play scenes only read it.
//
// Every fact is placed on the session's own clock, which runs from the round's start for as
// long as the match does (a scene's round time stops at the hit; the match's does not).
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
// broker leaves a win when it went silent before the own hit (timed at its silence), a loss
// when the hit came first; the own connection lost leaves no result at all. Giving up (leaving
// the app) is a hit at round time 0, decided like any hit: two that cross are a tie at 0, which
// the host loses.
//
// The score of the round is the local round's own time. Plain logic, no engine.
class MatchSession
{
public:
    enum class Phase
    {
        Lobby,     // no round begun yet: the election runs
        Countdown, // the 3-2-1 before the round
        Round,     // the round runs
        Result,    // this side's game over is sent (or the match is gone)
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

    // A new match: back to the lobby, every fact of the one before forgotten.
    void reset();
    // A round is on its way (game begin sent or received): the countdown, with fresh facts.
    void beginRound(bool isHost);
    // The countdown is over: the round runs from the clock's present.
    void start();
    // The match's clock moves on; a hit's wait for its answer is counted on it.
    void tick(double dt);

    // The own game over as the game asks to send it: a loss is the own hit, at the clock's round
    // time, or at 0 when `time` is 0 (the player gave up); a claimed win stops the round here.
    // Nothing to send when this round's game over went already.
    Send ownGameOver(bool claimsWin, double time);
    // The peer's game over: its claim and time. This side stops at the clock's round time when
    // it was not over yet, and must answer.
    Send peerGameOver(bool peerClaimsWin, double peerTime);
    // The peer left the match or went silent `silentFor` seconds ago (0 when not known).
    void peerGone(double silentFor);
    // This side's own connection broke.
    void connectionLost();

    bool isHost() const { return _isHost; }
    Phase phase() const { return _phase; }
    Verdict verdict() const { return _verdict; }
    bool isDecided() const { return _verdict != Verdict::Undecided; }
    // The round has started (and not been reset since).
    bool hasStarted() const { return _roundStart >= 0; }
    // Seconds since the round started on the match's clock; 0 before.
    double roundTime() const { return _roundStart < 0 ? 0.0 : _clock - _roundStart; }
    // The peer's game over of this round arrived.
    bool peerRecordSeen() const { return _peerSeen; }
    // The round time the result shows: the local time the round reached when it stopped.
    double resultTime() const { return _resultTime; }
    // A hit (or giving up) is waiting for the peer's record.
    bool awaitsAnswer() const { return _phase == Phase::Result && _ownHit && !_peerSeen && !isDecided(); }

    // The verdict of two records as both sides reach it (times in whole milliseconds).
    static Verdict decide(bool isHost, bool ownHit, int64_t ownMs, bool peerHit, int64_t peerMs);
    // Round time in whole milliseconds, as a record carries it.
    static int64_t millis(double seconds);

private:
    bool _isHost = false;
    Phase _phase = Phase::Lobby;
    Verdict _verdict = Verdict::Undecided;
    double _clock = 0;
    double _roundStart = -1;
    bool _ownHit = false;
    double _ownTime = 0;
    bool _peerSeen = false;
    double _resultTime = 0;
    double _waited = 0;
};
