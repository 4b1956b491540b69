/*
 * Records each bridge message as one line of its name and arguments separated by spaces, appended
 * to _calls in call order. The match messages are then also passed on to _match when one is set;
 * ad, share and Game Center calls are only recorded. Each loadScores callback waits in a multimap
 * keyed by category until answerScores delivers rows to every waiting query of that category.
 */
#include "services/RecordingBridgeReceiver.h"

#include <cstdio>

namespace {

// Formats with %g: 680.0 gives "680", 0.5 gives "0.5", and values past six significant digits
// switch to exponent form, as 1234567 gives "1.23457e+06".
std::string num(double v)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

std::string flag(bool v)
{
    return v ? "true" : "false";
}

} // namespace

// A line counts when it is exactly the message or begins with the message and a space, so
// count("sendAgain") skips "sendAgainAllReady" lines.
int RecordingBridgeReceiver::count(const std::string& message) const
{
    int n = 0;
    // Every recorded call is checked; the log keeps growing until clear() is called.
    for (const std::string& call : _calls) {
        if (call == message || call.rfind(message + " ", 0) == 0)
            ++n;
    }
    return n;
}

int RecordingBridgeReceiver::answerScores(const std::string& category,
                                          const std::vector<GameCenterBridge::ScoreRow>& rows, bool ok)
{
    // Taken out first: an answer may ask again.
    std::vector<GameCenterBridge::ScoresLoaded> waiting;
    // Equal keys in a multimap keep their insertion order, so the range runs oldest query first.
    auto range = _scoreQueries.equal_range(category);
    for (auto it = range.first; it != range.second; ++it)
        waiting.push_back(std::move(it->second));
    _scoreQueries.erase(range.first, range.second);
    for (const GameCenterBridge::ScoresLoaded& done : waiting) {
        // A failed answer hands every query an empty list with ok false; null callbacks are
        // skipped but still counted in the result.
        if (done)
            done(ok ? rows : std::vector<GameCenterBridge::ScoreRow>(), ok);
    }
    return static_cast<int>(waiting.size());
}

int RecordingBridgeReceiver::pendingScoreQueries() const
{
    // Counts the waiting queries of all categories together.
    return static_cast<int>(_scoreQueries.size());
}

void RecordingBridgeReceiver::record(std::string line)
{
    _calls.push_back(std::move(line));
}

void RecordingBridgeReceiver::loginGameCenter() { record("loginGameCenter"); }
void RecordingBridgeReceiver::showLeaderboard() { record("showLeaderboard"); }
void RecordingBridgeReceiver::loadScores(const std::string& category, GameCenterBridge::ScoresLoaded done)
{
    record("loadScores " + category);
    // Several queries of one category wait side by side and are answered together by one
    // answerScores.
    _scoreQueries.emplace(category, std::move(done));
}
void RecordingBridgeReceiver::reportScore(int64_t score, const std::string& category)
{
    record("reportScore " + std::to_string(score) + " " + category);
}
void RecordingBridgeReceiver::quicklyFindMatch(int minPlayers, int maxPlayers)
{
    record("quicklyFindMatch " + std::to_string(minPlayers) + " " + std::to_string(maxPlayers));
}
void RecordingBridgeReceiver::findMatch(int minPlayers, int maxPlayers)
{
    record("findMatch " + std::to_string(minPlayers) + " " + std::to_string(maxPlayers));
}
void RecordingBridgeReceiver::cancelMatchRequest()
{
    // Recorded before it is forwarded; with no _match set the call ends here.
    record("cancelMatchRequest");
    if (_match)
        _match->cancelMatchRequest();
}
void RecordingBridgeReceiver::matchEnded()
{
    record("matchEnded");
    if (_match)
        _match->matchEnded();
}
void RecordingBridgeReceiver::sendGameBegin()
{
    record("sendGameBegin");
    if (_match)
        _match->sendGameBegin();
}
void RecordingBridgeReceiver::sendGameStart()
{
    record("sendGameStart");
    if (_match)
        _match->sendGameStart();
}
void RecordingBridgeReceiver::sendNewBlock(float x, float y, float w, float h, int lineIndex)
{
    // sendNewBlock(680, 120, 40, 60, 3) is recorded as "sendNewBlock 680 120 40 60 3".
    record("sendNewBlock " + num(x) + " " + num(y) + " " + num(w) + " " + num(h) + " " + std::to_string(lineIndex));
    if (_match)
        _match->sendNewBlock(x, y, w, h, lineIndex);
}
void RecordingBridgeReceiver::sendMoveHero(int heroIndex)
{
    record("sendMoveHero " + std::to_string(heroIndex));
    if (_match)
        _match->sendMoveHero(heroIndex);
}
void RecordingBridgeReceiver::sendJumpHeroToLine(int heroIndex, bool isGoToDownline)
{
    // Booleans appear as words: sendJumpHeroToLine(1, true) becomes "sendJumpHeroToLine 1 true".
    record("sendJumpHeroToLine " + std::to_string(heroIndex) + " " + flag(isGoToDownline));
    if (_match)
        _match->sendJumpHeroToLine(heroIndex, isGoToDownline);
}
void RecordingBridgeReceiver::sendGameOver(bool player1Won, double useTime)
{
    record("sendGameOver " + flag(player1Won) + " " + num(useTime));
    if (_match)
        _match->sendGameOver(player1Won, useTime);
}
void RecordingBridgeReceiver::sendMessageToPlayer(const std::string& text)
{
    record("sendMessageToPlayer " + text);
    if (_match)
        _match->sendMessageToPlayer(text);
}
void RecordingBridgeReceiver::sendAgain()
{
    record("sendAgain");
    if (_match)
        _match->sendAgain();
}
void RecordingBridgeReceiver::sendCancelAgain()
{
    record("sendCancelAgain");
    if (_match)
        _match->sendCancelAgain();
}
void RecordingBridgeReceiver::sendAgainAllReady()
{
    record("sendAgainAllReady");
    if (_match)
        _match->sendAgainAllReady();
}
void RecordingBridgeReceiver::sendScoreToPlayer(int wins, int loses)
{
    record("sendScoreToPlayer " + std::to_string(wins) + " " + std::to_string(loses));
    if (_match)
        _match->sendScoreToPlayer(wins, loses);
}
// Ad calls are recorded only, never forwarded to _match.
void RecordingBridgeReceiver::showMainFullAd(bool overLaunchImage) { record("showMainFullAd " + flag(overLaunchImage)); }
void RecordingBridgeReceiver::showMainBanner(int position) { record("showMainBanner " + std::to_string(position)); }
void RecordingBridgeReceiver::hideMainBanner() { record("hideMainBanner"); }
void RecordingBridgeReceiver::showBackupFullAd() { record("showBackupFullAd"); }
void RecordingBridgeReceiver::showCnBanner(int position) { record("showCnBanner " + std::to_string(position)); }
void RecordingBridgeReceiver::hideCnBanner() { record("hideCnBanner"); }
void RecordingBridgeReceiver::showCnFloatWindow(bool mustShow) { record("showCnFloatWindow " + flag(mustShow)); }
void RecordingBridgeReceiver::initCnFullAd() { record("initCnFullAd"); }
void RecordingBridgeReceiver::showCnFullAd(bool value) { record("showCnFullAd " + flag(value)); }
void RecordingBridgeReceiver::share(const std::string& text, const std::string& imagePath, const std::string& url)
{
    // Fields are joined by " | " so empty ones keep their place: share("hi", "", "") records
    // "share hi |  | ".
    record("share " + text + " | " + imagePath + " | " + url);
}
void RecordingBridgeReceiver::shareToTimeline(const std::string& text, const std::string& imagePath,
                                              const std::string& url)
{
    record("shareToTimeline " + text + " | " + imagePath + " | " + url);
}
