#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "broker/server/AddressPrefix.h"
#include "broker/server/Member.h"
#include "broker/wire/BrokerWire.h"

// What the broker's parts (sign-in, presence, matches, scores) may ask of the loop that serves
// the connections: the clocks, the members by serial or by player id, and sending to them. The
// parts never touch a socket; sending to a connection that is closing does nothing. The loop
// fills it in; a part's test gives its own. Plain calls rather than virtual ones: the loop also
// runs with every descriptor in use, where a sanitized build cannot check a virtual call.
struct BrokerLink
{
    // Seconds on the monotonic clock the broker was given.
    std::function<double()> now;
    // Seconds since 1970 by the wall clock.
    std::function<int64_t()> wallNow;
    // The member with that serial, closing or not; null when it is gone.
    std::function<Member*(uint64_t serial)> member;
    std::function<bool(const Member& m)> isOpen;
    // The open connection signed in as `playerId`; null when none is.
    std::function<Member*(const std::string& playerId)> signedInAs;
    std::function<void(Member& to, const brokerwire::Message& m)> send;
    std::function<void(Member& to, brokerwire::ErrorCode code, const char* text)> sendError;
    // Tells the member why, sends it what it has queued at once, and closes it.
    std::function<void(Member& who, brokerwire::ErrorCode code, const char* text)> dismiss;
    // The address it came from ("local" for a local socket) and the networks that holds.
    std::function<const std::string&(const Member& m)> addressOf;
    std::function<const std::vector<NetworkPrefix>&(const Member& m)> networksOf;
    // Output queued for it and not yet handed to its socket.
    std::function<size_t(const Member& m)> queuedOutput;
    // It has its challenge: until it answers it holds no place of its networks.
    std::function<void(Member& m)> challenged;
    // It answered its challenge: takes a place of its networks again (a silent one of them
    // giving way when one is full); false when its networks have none for it.
    std::function<bool(Member& m)> proven;
    // It has signed in: its place counts as a signed-in one now.
    std::function<void(Member& m)> signedIn;
};
