#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BrokerBenchClient.h"

// The timed match of the broker benchmark: one player sends a numbered record on a fixed
// schedule, every intervalMs from start to stop, whether or not the earlier ones have arrived;
// its partner notes when each arrives. A record's latency counts from the time it was due, so
// a broker that stalls for 100 ms shows as every record due in those 100 ms arriving late, not
// as one slow sample (and a sender held up on the client's side counts against the broker too,
// which is why the probe's threads run ahead of the load's).
class RelayProbe
{
public:
    struct Window
    {
        size_t first = 0; // the first record due in it
        size_t end = 0;   // one past the last
    };
    struct Figures
    {
        double p50 = 0, p99 = 0, max = 0; // milliseconds
        size_t samples = 0;               // records due in the window
        size_t lost = 0;                  // of them never relayed (counted at the wait's end)
    };

    RelayProbe(uint16_t port, const std::string& senderAddress, const std::string& receiverAddress, int intervalMs,
               double longestRunSeconds);
    ~RelayProbe();

    // Signs both in, pairs them and starts the schedule; false when the match did not start.
    bool start();
    // Whether its threads run in the real-time class, ahead of any load of the normal class.
    bool aheadOfLoad() const { return _aheadOfLoad; }
    // The records due from now for that long.
    Window open(double seconds);
    // Waits until the window is over and its records arrived (or a while longer), then reads it;
    // with `latencies`, each record's latency is added there too (milliseconds).
    Figures close(const Window& window, std::vector<double>* latencies = nullptr);
    // The figures of latencies gathered from several windows.
    static Figures figuresOf(std::vector<double> latencies, size_t lost);

private:
    void sendLoop();
    void receiveLoop();
    double dueAt(size_t k) const { return _start + static_cast<double>(k) * _interval; }

    std::unique_ptr<BrokerBenchClient> _sender, _receiver;
    double _interval;
    double _start = 0;
    // Arrival time of each record (seconds on the steady clock); 0 until it arrives.
    std::vector<std::atomic<double>> _arrived;
    std::atomic<bool> _stop{false};
    bool _aheadOfLoad = false;
    std::thread _sending, _receiving;
};

// Seconds on the steady clock.
double benchNow();
