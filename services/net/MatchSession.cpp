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
    // The same millisecond on both sides (two that gave up included): one rule, applied alike.
    return isHost ? Verdict::Lost : Verdict::Won;
}

void MatchSession::reset()
{
    const double clock = _clock;
    *this = MatchSession();
    _clock = clock;
}

void MatchSession::beginRound(bool isHost)
{
    reset();
    _isHost = isHost;
    _phase = Phase::Countdown;
}

void MatchSession::start()
{
    if (_phase != Phase::Countdown)
        return;
    _phase = Phase::Round;
    _roundStart = _clock;
}

void MatchSession::tick(double dt)
{
    if (!(dt > 0))
        return;
    _clock += dt;
    if (!awaitsAnswer())
        return;
    _waited += dt;
    if (_waited >= kAnswerSeconds)
        _verdict = Verdict::Lost;
}

MatchSession::Send MatchSession::ownGameOver(bool claimsWin, double time)
{
    Send out;
    if (_phase == Phase::Result || _phase == Phase::Lobby)
        return out;
    _phase = Phase::Result;
    _resultTime = roundTime();
    _ownHit = !claimsWin;
    // Giving up is a hit at 0: it loses against any hit the peer may have sent meanwhile.
    _ownTime = claimsWin || time > 0 ? static_cast<double>(millis(_resultTime)) / 1000.0 : 0.0;
    // The host loses every tie, and no record can be earlier than 0: its giving up is lost at
    // once. The guest's waits for the peer's record, which may be the host giving up too.
    if (_ownHit && _ownTime == 0 && _isHost)
        _verdict = Verdict::Lost;
    out.send = true;
    out.claimsWin = claimsWin;
    out.time = _ownTime;
    return out;
}

MatchSession::Send MatchSession::peerGameOver(bool peerClaimsWin, double peerTime)
{
    Send out;
    if (_peerSeen || _verdict == Verdict::ConnectionLost || _phase == Phase::Lobby)
        return out;
    _peerSeen = true;
    if (_phase != Phase::Result) {
        // The peer's record came first: this side stops where it is and says so.
        _phase = Phase::Result;
        _ownHit = false;
        _resultTime = roundTime();
        _ownTime = static_cast<double>(millis(_resultTime)) / 1000.0;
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

void MatchSession::peerGone(double silentFor)
{
    if (isDecided() || _phase == Phase::Lobby)
        return;
    // No time accrues past the moment the peer went silent.
    const double now = roundTime();
    const double goneAt = std::max(0.0, now - std::max(0.0, silentFor));
    if (_phase != Phase::Result) {
        _phase = Phase::Result;
        _resultTime = goneAt;
        _verdict = Verdict::Won;
        return;
    }
    if (!_ownHit) {
        _verdict = Verdict::Won; // this side stopped without a hit
        return;
    }
    if (_ownTime > goneAt) {
        // Hit after the peer had already gone: the peer's silence came first.
        _resultTime = goneAt;
        _verdict = Verdict::Won;
        return;
    }
    _verdict = Verdict::Lost; // the hit came while the peer was still there
}

void MatchSession::connectionLost()
{
    if (_phase == Phase::Lobby)
        return;
    _phase = Phase::Result;
    if (_verdict == Verdict::Undecided)
        _verdict = Verdict::ConnectionLost;
}
