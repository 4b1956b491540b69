#include "broker/server/SignInDesk.h"

#include "broker/wire/SignInProof.h"

using brokerwire::ErrorCode;
using brokerwire::Message;
using brokerwire::Opcode;

namespace {

// An address as the broker writes it (inet_ntop) that is this machine's own.
bool isLoopbackText(const std::string& address)
{
    return address == "local" || address.rfind("127.", 0) == 0 || address == "::1" ||
           address.rfind("::ffff:127.", 0) == 0;
}

} // namespace

void SignInDesk::hello(Member& c, const Message& m)
{
    SignInRecord& r = c.signIn;
    if (r._stage != SignInStage::None) {
        _link.sendError(c, ErrorCode::BadRequest, "already signing in");
        return;
    }
    r._nonce = brokerwire::freshNonce();
    if (r._nonce.empty()) {
        _link.sendError(c, ErrorCode::BadRequest, "the broker cannot sign anyone in now");
        return;
    }
    r._stage = SignInStage::Challenged;
    r._playerId = m.playerId;
    // A blank alias is no alias: nobody is shown or found by a name that shows nothing.
    r._alias = brokerwire::isBlankAlias(m.alias) ? std::string() : m.alias;
    r._key = m.data;
    _link.challenged(c);
    Message challenge;
    challenge.op = Opcode::Challenge;
    challenge.data = r._nonce;
    _link.send(c, challenge);
}

void SignInDesk::proof(Member& c, const Message& m)
{
    SignInRecord& r = c.signIn;
    if (r._stage != SignInStage::Challenged) {
        _link.sendError(c, ErrorCode::BadRequest, "no challenge to answer");
        return;
    }
    const std::vector<uint8_t> stored = _desk.playerKey(r._playerId);
    const bool known = !stored.empty();
    const IdClaim claim = checkIdClaim(r._playerId, r._key, known);
    const bool proven = claim == IdClaim::Allowed && (!known || stored == r._key) &&
                        brokerwire::checkChallenge(r._key, r._nonce, r._playerId, m.data);
    // The place it gave up for its challenge is taken again before a new id is counted.
    if (proven && !_link.proven(c)) {
        forget(r);
        _link.sendError(c, ErrorCode::Full, "too many connections from this network");
        return;
    }
    const bool roomForNew = !proven || known || mayStartNewPlayer(c);
    r._nonce.clear();
    if (!proven || !roomForNew) {
        forget(r);
        if (!roomForNew)
            _link.sendError(c, ErrorCode::TooManyNewPlayers, "too many new players from this network; try again later");
        else if (claim == IdClaim::UnknownRandomId)
            _link.sendError(c, ErrorCode::UnknownId, "a new player signs in with its key's own id");
        else
            _link.sendError(c, ErrorCode::Refused, "the proof does not match this player");
        return;
    }
    if (!known) {
        storeNewPlayer(c); // finished once the key is on disk
        return;
    }
    finish(c);
}

void SignInDesk::forget(SignInRecord& r)
{
    r._stage = SignInStage::None;
    r._playerId.clear();
    r._alias.clear();
    r._key.clear();
}

void SignInDesk::storeNewPlayer(Member& c)
{
    SignInRecord& r = c.signIn;
    if (_desk.full()) {
        forget(r);
        _link.sendError(c, ErrorCode::StoreUnavailable, "the broker is busy; sign in again later");
        return;
    }
    r._stage = SignInStage::Storing;
    ScoreWriter::Job job;
    job.owner = c.serial;
    job.write.kind = ScoreStore::Write::Kind::AddPlayer;
    job.write.playerId = r._playerId;
    job.write.key = r._key;
    _desk.submit(std::move(job));
}

bool SignInDesk::keyStored(Member& c, ScoreStore::KeyResult result)
{
    if (c.signIn._stage != SignInStage::Storing)
        return false;
    switch (result) {
    case ScoreStore::KeyResult::Added:
    case ScoreStore::KeyResult::Same:
        finish(c);
        return true;
    case ScoreStore::KeyResult::Other:
    case ScoreStore::KeyResult::Failed:
        forget(c.signIn);
        if (result == ScoreStore::KeyResult::Other)
            _link.sendError(c, ErrorCode::Refused, "the proof does not match this player");
        else
            _link.sendError(c, ErrorCode::StoreUnavailable, "the broker cannot keep this player now");
        break;
    }
    return false;
}

void SignInDesk::finish(Member& c)
{
    SignInRecord& r = c.signIn;
    // The player came back on a new connection: the old one (a dead link, another machine) goes.
    if (Member* old = _link.signedInAs(r._playerId))
        _link.dismiss(*old, ErrorCode::Replaced, "this player signed in elsewhere");
    r._stage = SignInStage::Done;
    const int64_t since = _desk.firstSignedIn(r._playerId);
    r._firstSignedIn = since >= 0 ? since : _link.wallNow();
    _link.signedIn(c);
    _players.signedIn(r._playerId, r._alias, c.serial);
    Message welcome;
    welcome.op = Opcode::Welcome;
    welcome.playerId = r._playerId;
    _link.send(c, welcome);
}

bool SignInDesk::left(Member& c)
{
    return c.signIn.signedIn() && _players.signedOut(c.signIn._playerId, c.signIn._alias, c.serial);
}

SignInDesk::IdClaim SignInDesk::checkIdClaim(const std::string& playerId, const std::vector<uint8_t>& key, bool known)
{
    // A key's own id is taken from that key alone, known or not.
    if (brokerwire::isKeyBoundId(playerId))
        return brokerwire::playerIdForKey(key) == playerId ? IdClaim::Allowed : IdClaim::OtherKeysId;
    // The game's older ids, made from random bytes, are shown on every board: one this broker
    // has never held could be claimed by whoever read it first, so it is not taken as new. Ids
    // already held keep their key, and ids of other forms (not the game's) are taken as before.
    if (!known && brokerwire::isRandomPlayerId(playerId))
        return IdClaim::UnknownRandomId;
    return IdClaim::Allowed;
}

bool SignInDesk::mayStartNewPlayer(const Member& c)
{
    if (!_countLoopback && isLoopbackText(_link.addressOf(c)))
        return true;
    return _players.mayStartNew(_link.networksOf(c), _link.now());
}
