#include "broker/server/ScoreDesk.h"

#include <algorithm>

bool ScoreDesk::open(const std::string& path)
{
    // The loop only reads: it waits a moment at most for a file another program holds.
    if (!_store.open(path, true, 250))
        return false;
    return _writeStore.open(path, false);
}

bool ScoreDesk::start(std::function<void()> wake)
{
    if (!_store.isOpen() && !_store.open(":memory:"))
        return false;
    if (_writer)
        return true;
    // Without a data file of its own (in memory) the writer shares the loop's store.
    ScoreStore& store = _writeStore.isOpen() ? _writeStore : _store;
    _writer = std::make_unique<ScoreWriter>(store, std::move(wake), _maxPerCommit);
    return true;
}

bool ScoreDesk::full() const
{
    return !_writer || _writer->pending() >= _maxQueued;
}

void ScoreDesk::submit(ScoreWriter::Job job)
{
    _writer->submit(std::move(job));
}

std::vector<ScoreWriter::Job> ScoreDesk::takeDone()
{
    if (!_writer)
        return {};
    std::vector<ScoreWriter::Job> done = _writer->takeDone();
    for (const ScoreWriter::Job& job : done) {
        if (job.write.kind == ScoreStore::Write::Kind::Report && job.write.report == ScoreStore::Report::Stored)
            _tops.erase(job.write.board); // its top rows changed
    }
    return done;
}

ScoreStore::Page ScoreDesk::board(const std::string& board, const std::string& playerId)
{
    auto cached = _tops.find(board);
    if (cached == _tops.end())
        cached = _tops.emplace(board, _store.page(board, "", brokerwire::kMaxScoreEntries)).first;
    ScoreStore::Page own = _store.ownRow(board, playerId);
    if (own.place > cached->second.total) {
        // Committed since the board was read: read it again.
        cached->second = _store.page(board, "", brokerwire::kMaxScoreEntries);
        own = _store.ownRow(board, playerId);
    }
    own.top = cached->second.top;
    own.total = std::max(cached->second.total, own.place);
    return own;
}
