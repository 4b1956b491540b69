#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "broker/store/ScoreStore.h"
#include "broker/store/ScoreWriter.h"

// The score desk: the data file, read on the relay loop and written on a writer thread of its
// own, the writes waiting for it, and the top rows of each board, read once per change however
// many ask for them. What each player is answered is the loop's.
class ScoreDesk
{
public:
    ScoreDesk(size_t maxQueuedWrites, size_t maxWritesPerCommit)
        : _maxQueued(maxQueuedWrites), _maxPerCommit(maxWritesPerCommit)
    {
    }
    ~ScoreDesk() { stop(); }
    ScoreDesk(const ScoreDesk&) = delete;
    ScoreDesk& operator=(const ScoreDesk&) = delete;

    // Opens the data file; without one, start() keeps everything in memory.
    bool open(const std::string& path);
    const std::string& error() const { return _store.error(); }
    // Starts the writer (`wake` is called from its thread when writes are done); false when not
    // even a store in memory can be had.
    bool start(std::function<void()> wake);
    // Commits what was asked for, then ends the writer.
    void stop() { _writer.reset(); }

    // Whether the writes waiting fill the queue: a report is then refused for now.
    bool full() const;
    void submit(ScoreWriter::Job job);
    // The writes committed (or failed) since the last call; a board a report changed is read
    // again when next asked.
    std::vector<ScoreWriter::Job> takeDone();

    std::vector<uint8_t> playerKey(const std::string& playerId) { return _store.playerKey(playerId); }
    int64_t firstSignedIn(const std::string& playerId) { return _store.firstSignedIn(playerId); }
    // The board's top rows and total, with the player's own row and place.
    ScoreStore::Page board(const std::string& board, const std::string& playerId);

private:
    const size_t _maxQueued;
    const size_t _maxPerCommit;
    // Read on the relay loop; with a data file the writer has a connection of its own.
    ScoreStore _store;
    ScoreStore _writeStore;
    std::unique_ptr<ScoreWriter> _writer;
    std::unordered_map<std::string, ScoreStore::Page> _tops; // board -> top rows, total
};
