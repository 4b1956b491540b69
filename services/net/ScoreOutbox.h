#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The score reports the broker has not acknowledged yet, kept in the writable directory so that
// quitting, a crash or a kill loses none: each is sent again after every sign-in until the
// broker answers it. One per leaderboard: the broker keeps each player's best, so only the best
// report still pending matters.
class ScoreOutbox
{
public:
    static constexpr const char* kFileName = "score-outbox";
    // More boards than the game has; a file that names more is not the game's.
    static constexpr size_t kMaxReports = 64;

    struct Report
    {
        std::string leaderboard;
        int64_t score = 0;
        bool operator==(const Report& o) const { return leaderboard == o.leaderboard && score == o.score; }
    };

    // Reads what directory holds (ending with a slash or not); an empty directory keeps the
    // reports in memory only.
    explicit ScoreOutbox(std::string directory);

    // A report the broker could take: a leaderboard's name and a score from 0 up.
    static bool isReport(const std::string& leaderboard, int64_t score);

    // Keeps the report unless one at least as good is pending for its board, and stores the
    // outbox before it returns. False when it is not a report, or it cannot be stored (it is
    // held then until the game ends).
    bool add(const std::string& leaderboard, int64_t score);
    // The broker has answered for this score (taken, or refused for good): a pending report for
    // the board that is no better is done with. A better one that came meanwhile stays.
    void settle(const std::string& leaderboard, int64_t score);

    std::vector<Report> pending() const;
    bool empty() const { return _reports.empty(); }

private:
    bool store() const;

    std::string _path;
    std::map<std::string, int64_t> _reports;
};
