#pragma once

// The broker's threads of work that may wait (taking new connections, writing the data file)
// call this first: each is named for what it does, and it yields the CPU to the relay loop, so
// that on a busy machine a relayed record does not wait behind them.
namespace brokerthreads {

// `name` is at most 15 characters. Returns false when the priority could not be lowered (the
// thread runs on as it was).
bool becomeBackground(const char* name);

// How far behind the loop such a thread is (in nice steps): far enough that the loop, woken by a
// record, takes the CPU from it at once (the broker may have one CPU for all its threads).
constexpr int kBackgroundNiceSteps = 10;

} // namespace brokerthreads
