/*
 * Holds at most one pending score per leaderboard in a map that is mirrored in a file of
 * "<leaderboard> <score>" lines. The constructor reads the file, checks each line and keeps the
 * best score per board. add raises a board's score, and settle drops a board once the broker has
 * answered a score at least that high. pending lists what is left to send. Each change rewrites
 * the whole file through store. An empty directory leaves _path empty, so store then succeeds
 * without writing and the reports live in memory only.
 */
#include "services/net/ScoreOutbox.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "broker/wire/BrokerWire.h"
#include "engine/base/AtomicFile.h"
#include "engine/base/Log.h"
#include "services/net/PrivateFile.h"

namespace {

// A line is "<leaderboard> <score>"; the longest is well below this.
constexpr size_t kMaxLineBytes = brokerwire::kMaxLeaderboardBytes + 24;

bool parseScore(const std::string& text, int64_t* out)
{
    // The score must be decimal digits only, at most 19 of them, so no sign is allowed and a
    // negative score fails. Nineteen nines still exceed the int64 range, and strtoll reports that
    // through errno.
    if (text.empty() || text.size() > 19)
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0')
        return false;
    *out = value;
    return true;
}

} // namespace

ScoreOutbox::ScoreOutbox(std::string directory)
{
    if (directory.empty())
        return;
    _path = PrivateFile::pathIn(directory, kFileName);
    engine::removeStaleTemporaries(_path);
    const std::string text = PrivateFile::read(_path, kMaxReports * kMaxLineBytes, false);
    std::istringstream lines(text);
    std::string line;
    bool damaged = false;
    while (std::getline(lines, line)) {
        const size_t space = line.find(' ');
        int64_t score = 0;
        // Once kMaxReports boards are held, every further line counts as damaged, even a line for
        // a board that is already held.
        if (space == std::string::npos || !parseScore(line.substr(space + 1), &score) ||
            !brokerwire::isValidLeaderboard(line.substr(0, space)) || _reports.size() >= kMaxReports) {
            damaged = true;
            continue;
        }
        // operator[] starts a new board at 0, and max keeps the higher of repeated lines: "a 5"
        // followed by "a 3" leaves 5.
        int64_t& kept = _reports[line.substr(0, space)];
        kept = std::max(kept, score);
    }
    if (damaged)
        engine::log("the score outbox %s holds lines that are not reports; they are left out", _path.c_str());
}

bool ScoreOutbox::isReport(const std::string& leaderboard, int64_t score)
{
    return score >= 0 && brokerwire::isValidLeaderboard(leaderboard);
}

bool ScoreOutbox::add(const std::string& leaderboard, int64_t score)
{
    if (!isReport(leaderboard, score))
        return false;
    auto found = _reports.find(leaderboard);
    // An equal or better score is already pending, so nothing changes and nothing is stored.
    if (found != _reports.end() && found->second >= score)
        return true;
    if (found == _reports.end() && _reports.size() >= kMaxReports)
        return false;
    _reports[leaderboard] = score;
    // When the store fails, the map still holds the new score, so it is sent from memory until the
    // game ends.
    if (store())
        return true;
    engine::log("the score outbox %s cannot be written; the score is kept until the game ends", _path.c_str());
    return false;
}

void ScoreOutbox::settle(const std::string& leaderboard, int64_t score)
{
    auto found = _reports.find(leaderboard);
    // Only a pending score no higher than the answered one is settled. With 120 pending and 100
    // answered, 120 stays to be sent.
    if (found == _reports.end() || found->second > score)
        return;
    _reports.erase(found);
    if (!store())
        engine::log("the score outbox %s cannot be written; an answered score may be sent again", _path.c_str());
}

std::vector<ScoreOutbox::Report> ScoreOutbox::pending() const
{
    std::vector<Report> reports;
    for (const auto& entry : _reports)
        reports.push_back({entry.first, entry.second});
    return reports;
}

bool ScoreOutbox::store() const
{
    // With no path, the outbox is in memory only, and that counts as success.
    if (_path.empty())
        return true;
    std::string text;
    for (const auto& entry : _reports)
        text += entry.first + " " + std::to_string(entry.second) + "\n";
    // Written whole and renamed into place: a kill at any moment leaves the old or the new.
    return PrivateFile::store(_path, text, true);
}
