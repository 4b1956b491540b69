// What makes a forged score slow and visible rather than free: online boards take only what a
// relayed match paid for; single-player boards take no round longer than the id has existed;
// and one network starts only so many new ids an hour.
#include <algorithm>

#include "broker/server/BrokerServer.h"

using brokerwire::ErrorCode;
using brokerwire::Message;

namespace {

// An address as the broker writes it (inet_ntop) that is this machine's own.
bool isLoopbackText(const std::string& address)
{
    return address == "local" || address.rfind("127.", 0) == 0 || address == "::1" ||
           address.rfind("::ffff:127.", 0) == 0;
}

} // namespace

bool BrokerServer::isOnlineLeaderboard(const std::string& name)
{
    return name == "Korvanth.HellOnline" || name == "Korvanth.DevilOnline";
}

int64_t BrokerServer::wallNow() const
{
    return _limits.wallClock();
}

bool BrokerServer::keepsScoreRules(Client& c, const Message& report, ErrorCode* code, const char** text,
                                   uint32_t* paidBy)
{
    if (isOnlineLeaderboard(report.leaderboard)) {
        if (_matches.ledger().take(c.playerId, report.score, now(), paidBy))
            return true;
        *code = ErrorCode::NotFromAMatch;
        *text = "no match of this player's lasted that long";
        return false;
    }
    // The other boards also take online survive rounds; a match is never longer than its
    // players have existed, so the same bound holds for them.
    // Both in whole seconds; a stamp the broker's clock has not reached yet (the file's clock
    // read a moment later than this one) is an age of nothing, not less.
    const double age =
        static_cast<double>(std::max<int64_t>(0, wallNow() - c.firstSignedIn)) + _limits.firstSignInAllowanceSeconds;
    if (static_cast<double>(report.score) <= age * 1000.0)
        return true;
    *code = ErrorCode::ScoreTooSoon;
    *text = "a longer round than this player has existed; report it again later";
    return false;
}

bool BrokerServer::mayStartNewPlayer(const Client& c)
{
    if (!_limits.countNewPlayersOnLoopback && isLoopbackText(c.address))
        return true;
    return _players.mayStartNew(c.networks, now());
}
