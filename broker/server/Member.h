#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the broker's parts keep for each connection, as they see it: a serial and one small
// record per part. Each record is changed by its own part alone (the others, and the loop, only
// read it); the socket, its output and its timers are the loop's and stay out of sight here.

enum class SignInStage
{
    None,       // nothing said yet
    Challenged, // hello answered with a nonce
    Storing,    // proven; the key of its first sign-in is being written
    Done,
};

// Who the connection says it is, and how far it has proven it (SignInDesk's).
class SignInRecord
{
public:
    SignInStage stage() const { return _stage; }
    bool signedIn() const { return _stage == SignInStage::Done; }
    // The proven id once signed in; the claimed one while challenged.
    const std::string& playerId() const { return _playerId; }
    const std::string& alias() const { return _alias; }
    // By the wall clock, once signed in.
    int64_t firstSignedIn() const { return _firstSignedIn; }

private:
    friend class SignInDesk;

    SignInStage _stage = SignInStage::None;
    std::vector<uint8_t> _nonce;
    std::vector<uint8_t> _key;
    std::string _playerId;
    std::string _alias;
    int64_t _firstSignedIn = 0;
};

// Where the connection stands with the matches: waiting, inviting, playing, and what it may
// still relay (MatchDesk's).
class MatchSeat
{
public:
    uint32_t matchId() const { return _matchId; }
    bool inMatch() const { return _matchId != 0; }

private:
    friend class MatchDesk;

    std::string _waitingGroup; // set while in a group's queue
    std::string _invitee;      // set while waiting for an invited player
    std::string _inviteGroup;
    uint32_t _matchId = 0;
    double _relayAllowance = 0;
    double _relayCheckedAt = 0;
};

struct Member
{
    uint64_t serial = 0;
    SignInRecord signIn;
    MatchSeat match;
};
