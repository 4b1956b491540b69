#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tests/services/net/NetTestSupport.h"

class BrokerGameNetwork;
class GCHelper;

namespace e2e {

// Asks `done` again every `everyMs` until it holds; false after `seconds`.
bool waitUntil(const std::function<bool()>& done, double seconds, int everyMs = 50);

// A client of the test's own on the broker, through the game's own network and match code, on
// a field of the game's size: the opponent a game meets (honest or flooding), or a third player
// who invites. Signs in as `id`, with its key kept in `home`.
class OpponentClient
{
public:
    // `frameMs`: the pause between two of its frames, each of them a 60th of a second to it.
    // `election`: its election number (the larger hosts).
    OpponentClient(int port, const std::string& id, const std::string& home, int frameMs,
                   uint32_t election = 0x7FFFFFFFu);
    ~OpponentClient();
    OpponentClient(const OpponentClient&) = delete;
    OpponentClient& operator=(const OpponentClient&) = delete;

    // Runs this client's frames, calling `each` after every one, until `done` holds; false after
    // `seconds`.
    bool framesUntil(const std::function<bool()>& done, double seconds, const std::function<void()>& each = {});

    // Waits for the sign-in, searches for an online classic match of two and plays the
    // handshake honestly until the round runs (as the host, it starts the round at the end of
    // its countdown). `opponentOnField` tells when the other side shows its field. Empty when
    // the round runs, else what did not happen.
    std::string meetInAClassicRound(const std::function<bool()>& opponentOnField, double signInSeconds,
                                    double meetSeconds);

    // Sends `records` well-formed records at once, far more than any round needs: new blocks as
    // the host, moves as the guest. How many the match took.
    long flood(int records);

    std::unique_ptr<BrokerGameNetwork> net;
    net_test::TestMatchState state;
    std::unique_ptr<GCHelper> helper;

private:
    int _frameMs;
};

} // namespace e2e
