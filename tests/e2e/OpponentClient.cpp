/*
 * Drives a scripted opponent on the broker through the game's real network and match code, for
 * end-to-end tests. The constructor builds the network, then the match helper over the shared test
 * state, and starts sign-in, but nothing advances until frames are pumped. Every wait goes through
 * framesUntil, which calls the helper's update once per poll, then the optional callback, then the
 * condition. meetInAClassicRound chains these waits in handshake order, and flood sends nothing
 * until a match exists.
 */
#include "tests/e2e/OpponentClient.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "services/net/BrokerGameNetwork.h"
#include "services/net/GCHelper.h"
#include "services/net/MatchRecords.h"
#include "services/net/PlayerSecret.h"

namespace e2e {

bool waitUntil(const std::function<bool()>& done, double seconds, int everyMs)
{
    // Steady clock, so changes to the wall clock cannot shorten or stretch the wait.
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        // The deadline is checked only after a failed check, so `done` is asked at least once even
        // with zero seconds.
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
    }
    return true;
}

OpponentClient::OpponentClient(int port, const std::string& id, const std::string& home, int frameMs,
                               uint32_t election)
    : _frameMs(frameMs)
{
    BrokerClient::Config c;
    c.port = static_cast<uint16_t>(port);
    c.playerId = id;
    ::mkdir(home.c_str(), 0700);
    c.secret = PlayerSecret::loadOrCreate(home);
    c.alias = id;
    net = std::make_unique<BrokerGameNetwork>(c);
    // The helper keeps references to *net and to state, which is why the destructor resets it
    // before net; the lambda answers the same election number every time.
    helper = std::make_unique<GCHelper>(*net, state, [election] { return election; });
    helper->setFieldSize(680, 1136);
    helper->setPlayId(id);
    net->authenticateLocalPlayer(nullptr);
}

OpponentClient::~OpponentClient()
{
    // The match code goes before the network it talks through.
    helper.reset();
    net.reset();
}

bool OpponentClient::framesUntil(const std::function<bool()>& done, double seconds, const std::function<void()>& each)
{
    return waitUntil(
        [&] {
            // Each frame advances a fixed 1/60 s whatever _frameMs is, so with the default 50 ms
            // polls, 20 frames a second advance one third of a second of game time.
            helper->update(1.0f / 60);
            if (each)
                each();
            // The condition is asked after the update, so it sees this frame's result.
            return done();
        },
        seconds, _frameMs);
}

std::string OpponentClient::meetInAClassicRound(const std::function<bool()>& opponentOnField, double signInSeconds,
                                                double meetSeconds)
{
    if (!framesUntil([&] { return helper->userAuthenticated(); }, signInSeconds))
        return "the opponent did not sign in";
    state.setMode(0);
    helper->quicklyFindMatch(2, 2);
    if (!framesUntil([&] { return helper->phase() == MatchPhase::Countdown; }, meetSeconds))
        return "no match";
    if (!framesUntil(opponentOnField, meetSeconds))
        return "the other side never showed its field";
    if (state.isPlayer1()) {
        // Only player 1 starts the round; a condition that never holds just pumps frames for 3.5
        // s, and its false result is expected.
        framesUntil([] { return false; }, 3.5);
        helper->sendGameStart();
    }
    if (!framesUntil([&] { return helper->phase() == MatchPhase::Round; }, meetSeconds))
        return "the round did not start";
    // An empty string means the round runs.
    return std::string();
}

long OpponentClient::flood(int records)
{
    GameMatch* match = helper->match();
    if (!match)
        return 0;
    const bool host = state.isPlayer1();
    // Both record kinds use half of this value by integer division, e.g. 5 gives 2.
    const int lines = state.difficulty();
    long sent = 0;
    for (int i = 0; i < records; ++i) {
        const std::vector<uint8_t> record =
            host ? MatchRecords::newBlock(900, 300, 40, 40, lines / 2) : MatchRecords::moveHero(lines / 2);
        // Stops at the first refused send, so the count is what the match accepted before that.
        if (!match->sendDataToAllPlayers(record.data(), record.size()))
            break;
        ++sent;
    }
    return sent;
}

} // namespace e2e
