/*
 * Signs the local player in through the game network and, on success, gives the match helper the
 * player id, stores the alias in user defaults and posts a notification. Leaderboard display,
 * score reports and score loading go to the network only while it is available.
 */
#include "services/net/GameCenter.h"

#include "engine/base/Log.h"
#include "engine/base/NotificationCenter.h"
#include "engine/base/UserDefault.h"
#include "services/net/GCHelper.h"

GameCenter::GameCenter(GameNetwork& network, GCHelper& helper) : _network(network), _helper(helper) {}

void GameCenter::loginGameCenter()
{
    if (isGameCenterAvailable())
        authenticateLocalPlayer();
}

void GameCenter::authenticateLocalPlayer()
{
    GameNetwork* network = &_network;
    GCHelper* helper = &_helper;
    // The completion captures the network and helper by address, not the GameCenter itself, and
    // runs later from the network's poll().
    _network.authenticateLocalPlayer([network, helper](const NetError& error) {
        if (error) {
            // The stored alias of an earlier launch stays; nothing is posted.
            engine::log("Sign-in failed: %s", error.message.c_str());
            return;
        }
        helper->setPlayId(network->localPlayerId());
        // The alias is kept under this key, so the name from the last successful sign-in stays
        // when a later one fails.
        engine::UserDefault::getInstance()->setStringForKey("OurPlayNameStr", network->localPlayerAlias());
        engine::__NotificationCenter::getInstance()->postNotification("GET_GAMECENTER_NAME_NOTIFICATION", nullptr);
    });
}

void GameCenter::showLeaderboard()
{
    if (isGameCenterAvailable() && _presenter)
        _presenter();
}

void GameCenter::reportScore(int64_t score, const std::string& category)
{
    if (!isGameCenterAvailable())
        return;
    // The network keeps what it could not deliver and sends it again itself; the log says so.
    _network.reportScore(category, score, [score, category](const NetError& error) {
        if (error)
            engine::log("score %lld for %s: %s", static_cast<long long>(score), category.c_str(),
                        error.message.c_str());
    });
}

void GameCenter::loadScores(const std::string& category, GameNetwork::ScoresCompletion done)
{
    if (!isGameCenterAvailable()) {
        // Unlike the network's own completions, this one runs at once, inside this call, with no
        // scores.
        if (done)
            done({}, NetError{NetError::kNotAvailable, "no game network"});
        return;
    }
    _network.loadScores(category, std::move(done));
}
