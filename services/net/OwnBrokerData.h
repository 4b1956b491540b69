#pragma once

#include <string>

// The data file of the user's own broker (the one the game starts) lives in one place of the
// user's, whichever settings directory the game that started it uses, so every game of the user
// sees the same players and scores. Games before kept it in their settings directory; the one
// left in the default settings directory is taken over.
namespace OwnBrokerData {

// Makes the directory of `path` (owner-only) and, when no data file is at `path` yet, moves the
// one at `former` there with its write-ahead log, which may hold its newest scores. A data file
// already at `path` is never replaced. True when one was moved.
bool prepare(const std::string& path, const std::string& former);

} // namespace OwnBrokerData
