/*
 * Keeps the shared state's two leaderboard caches in step with the game network's answers. load
 * clears the failure flag and sends one request per key. Each answer goes through store, which
 * rewrites or erases that key's entries and then tells the leaderboard screen on show. ownRankText
 * and onlineAvailable read the caches and the flag, so what they return depends on which answers
 * have arrived since the last load.
 */
#include "game/leaderboard/LeaderboardScores.h"

#include <algorithm>

#include "engine/base/Log.h"
#include "engine/base/StringUtils.h"
#include "engine/base/UserDefault.h"
#include "game/leaderboard/LeaderboardScene.h"
#include "game/state/LocalizedStrings.h"
#include "game/state/SingletonState.h"

namespace LeaderboardScores {

namespace {
// An answer since the last load failed (the network could not be reached).
bool anAnswerFailed = false;
} // namespace

void load(const std::vector<std::string>& keys)
{
    // Cleared before the requests go out, so a failure from an earlier round stops counting once
    // keys are asked for again.
    anAnswerFailed = false;
    for (const std::string& key : keys) {
        // The key is captured by value because the loop variable refers into the caller's vector.
        GameCenterBridge::loadScores(key.c_str(), [key](const std::vector<GameCenterBridge::ScoreRow>& rows, bool ok) {
            store(key, rows, ok);
        });
    }
}

void store(const std::string& key, const std::vector<GameCenterBridge::ScoreRow>& rows, bool ok)
{
    SingletonState* state = SingletonState::getInstance();
    if (!ok) {
        // Nothing known: no rows, and the own place back to its question marks.
        engine::log("Leaderboard: no scores for %s", key.c_str());
        anAnswerFailed = true;
        state->leaderboardCache.erase(key);
        state->leaderboardFriendsCache.erase(key);
    } else {
        SingletonState::KTLeaderboardInfo& all = state->leaderboardCache[key];
        SingletonState::KTLeaderboardInfo& friends = state->leaderboardFriendsCache[key];
        all.title = key;
        friends.title = key;
        all.users.clear();
        friends.users.clear();
        // The board's size is the largest boardTotal among the rows. With no rows it stays 0, and
        // ownRankText then counts rows instead.
        all.total = 0;
        for (const GameCenterBridge::ScoreRow& row : rows) {
            all.total = std::max(all.total, row.boardTotal);
            SingletonState::KTUserInfo user{row.name, scoreText(row.value), row.rank};
            // Only the first row marked as the local player goes into the friends list.
            if (row.isLocalPlayer && friends.users.empty())
                friends.users.push_back(user);
            all.users.push_back(std::move(user));
        }
    }
    // Only the screen that is on show hears of it; one that has gone cleared the pointer.
    if (auto* scene = dynamic_cast<LeaderboardScene*>(state->leaderboardPage))
        scene->scoresChanged(key);
}

std::string scoreText(int64_t milliseconds)
{
    // For example, 12345 ms becomes 12.345 and shows as "12.345s".
    const double seconds = static_cast<double>(milliseconds) / 1000.0;
    return engine::StringUtils::format(SingletonState::isChinese() ? "%.3f秒" : "%.3fs", seconds);
}

std::string ownRankText(const std::string& key)
{
    const SingletonState* state = SingletonState::getInstance();
    std::string rank = "?";
    std::string total = "?";
    auto all = state->leaderboardCache.find(key);
    // With no list for the key and online lists unavailable, the device's stored best is shown.
    // With online lists available but no entry yet, the text is "#? overall ?".
    if (all == state->leaderboardCache.end() && !onlineAvailable()) {
        // The format's placeholder was checked when the strings were loaded.
        const double best = engine::UserDefault::getInstance()->getDoubleForKey(key.c_str(), 0.0);
        return engine::StringUtils::format(LocalizedStrings::getInstance()->getString("BEST SCORE").c_str(), best);
    }
    // A total of 0 falls back to the row count, so three rows with no total give "overall 3".
    if (all != state->leaderboardCache.end())
        total = std::to_string(all->second.total > 0 ? all->second.total
                                                     : static_cast<int64_t>(all->second.users.size()));
    auto own = state->leaderboardFriendsCache.find(key);
    if (own != state->leaderboardFriendsCache.end() && !own->second.users.empty())
        rank = std::to_string(own->second.users.front().rank);
    if (SingletonState::isChinese())
        return "第" + rank + "名,共" + total + "人";
    return "#" + rank + " overall " + total;
}

bool onlineAvailable()
{
    // A single failed answer since the last load makes this false for every key.
    return GameCenterBridge::hasScoreLists() && !anAnswerFailed;
}

} // namespace LeaderboardScores
