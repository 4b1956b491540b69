#pragma once

#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

// Keeps each given CPU busy with a spinning thread of the idle scheduling class, pinned to it, for
// as long as it lives. A core that sleeps between two pieces of work takes a while to wake (in a
// virtual machine the host's wake-up too): up to milliseconds that belong to the machine, not to
// the program measured, and that move a latency's 99th percentile from run to run. A thread of
// the idle class gives its CPU up to any other the moment that one can run, so the work measured
// loses nothing to it; only the sleep is taken away.
class CoresAwake
{
public:
    explicit CoresAwake(const cpu_set_t& cpus);
    ~CoresAwake();
    CoresAwake(const CoresAwake&) = delete;
    CoresAwake& operator=(const CoresAwake&) = delete;

    // The CPUs kept awake: those whose thread was pinned and put in the idle class.
    int cores() const { return _awake.load(); }

private:
    std::atomic<bool> _stop{false};
    std::atomic<int> _awake{0};
    std::vector<std::thread> _threads;
};
