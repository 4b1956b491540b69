#include "services/net/MatchSession.h"

#include <algorithm>
#include <cmath>

int64_t MatchSession::millis(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return 0;
    return static_cast<int64_t>(std::llround(seconds * 1000.0));
}

MatchSession::Verdict MatchSession::decide(bool isHost, bool ownHit, int64_t ownMs, bool peerHit, int64_t peerMs)
{
    if (!ownHit)
        return Verdict::Won; // stopped by the peer's record: the peer was hit first
    if (!peerHit)
        return Verdict::Lost; // the peer stopped on our record
    if (ownMs != peerMs)
        return ownMs < peerMs ? Verdict::Lost : Verdict::Won;
    // The same millisecond on both sides: one rule, applied alike.
    return isHost ? Verdict::Lost : Verdict::Won;
}

void MatchSession::start()
{
    if (_phase == Phase::Countdown)
        _phase = Phase::Round;
}

MatchSession::Send MatchSession::localHit(double t)
{
    Send out;
    if (_phase == Phase::Over)
        return out;
    _phase = Phase::Over;
    _ownHit = true;
    _ownTime = static_cast<double>(millis(t)) / 1000.0;
    _resultTime = t;
    out.send = true;
    out.claimsWin = false;
    out.time = _ownTime;
    return out;
}

MatchSession::Send MatchSession::forfeit(double t)
{
    Send out;
    if (_phase == Phase::Over)
        return out;
    _phase = Phase::Over;
    _ownHit = true;
    _ownTime = 0;
    _resultTime = t;
    // Time 0 loses against any hit the peer sent, so both sides agree without waiting.
    _verdict = Verdict::Lost;
    out.send = true;
    out.claimsWin = false;
    out.time = 0;
    return out;
}

MatchSession::Send MatchSession::peerGameOver(bool peerClaimsWin, double peerTime, double now)
{
    Send out;
    if (_peerSeen || _verdict == Verdict::ConnectionLost)
        return out;
    _peerSeen = true;
    if (_phase != Phase::Over) {
        // The peer's record came first: this side stops where it is and says so.
        _phase = Phase::Over;
        _ownHit = false;
        _ownTime = static_cast<double>(millis(now)) / 1000.0;
        _resultTime = now;
        _verdict = Verdict::Won;
        out.send = true;
        out.claimsWin = true;
        out.time = _ownTime;
        return out;
    }
    if (!isDecided())
        _verdict = decide(_isHost, _ownHit, millis(_ownTime), !peerClaimsWin, millis(peerTime));
    return out;
}

void MatchSession::peerGone(double silentFor, double now)
{
    if (isDecided())
        return;
    // No time accrues past the moment the peer went silent.
    const double goneAt = std::max(0.0, now - std::max(0.0, silentFor));
    if (_phase != Phase::Over) {
        _phase = Phase::Over;
        _resultTime = std::min(now, goneAt);
        _verdict = Verdict::Won;
        return;
    }
    if (_ownHit && _resultTime > goneAt) {
        // Hit after the peer had already gone: the peer's silence came first.
        _resultTime = goneAt;
        _verdict = Verdict::Won;
        return;
    }
    _verdict = Verdict::Lost; // the hit came while the peer was still there
}

void MatchSession::connectionLost()
{
    _phase = Phase::Over;
    if (_verdict == Verdict::Undecided)
        _verdict = Verdict::ConnectionLost;
}

void MatchSession::advance(double dt)
{
    if (!awaitsAnswer())
        return;
    _waited += dt;
    if (_waited >= kAnswerSeconds)
        _verdict = Verdict::Lost;
}
