#include "bench/support/RelayProbe.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

using brokerwire::Message;
using brokerwire::Opcode;

namespace {

// How long close() waits past a window for its last records before it counts them lost.
constexpr double kLateWaitSeconds = 2.0;

void sleepUntil(double seconds)
{
    const double left = seconds - benchNow();
    if (left > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(left));
}

} // namespace

double benchNow()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

RelayProbe::RelayProbe(uint16_t port, const std::string& senderAddress, const std::string& receiverAddress,
                       int intervalMs, double longestRunSeconds)
    : _sender(std::make_unique<BrokerBenchClient>(port, senderAddress)),
      _receiver(std::make_unique<BrokerBenchClient>(port, receiverAddress)),
      _interval(intervalMs / 1000.0),
      _arrived(static_cast<size_t>(longestRunSeconds / _interval))
{
}

RelayProbe::~RelayProbe()
{
    _stop = true;
    if (_sending.joinable())
        _sending.join();
    if (_receiving.joinable())
        _receiving.join();
}

bool RelayProbe::start()
{
    if (!_sender->signIn("Probe A") || !_receiver->signIn("Probe B"))
        return false;
    Message find;
    find.op = Opcode::Find;
    find.group = "probe";
    Message heartbeat;
    heartbeat.op = Opcode::Heartbeat;
    Message m;
    // The heartbeat's answer says the first one waits in the group before the second asks.
    if (!_sender->send(find) || !_sender->send(heartbeat) || !_sender->receive(m, 10000) ||
        m.op != Opcode::HeartbeatAck || !_receiver->send(find))
        return false;
    if (!_sender->receive(m, 10000) || m.op != Opcode::Matched || !_receiver->receive(m, 10000) ||
        m.op != Opcode::Matched)
        return false;
    for (auto& a : _arrived)
        a = 0;
    _start = benchNow() + 0.05;
    _sending = std::thread([this] { sendLoop(); });
    _receiving = std::thread([this] { receiveLoop(); });
    // Real-time: a woken probe thread takes its CPU from the load at once, so the load may run
    // in the normal class and have its cores (only the idle class's spinners give way to it).
    sched_param first{};
    first.sched_priority = 1;
    _aheadOfLoad = pthread_setschedparam(_sending.native_handle(), SCHED_FIFO, &first) == 0 &&
                   pthread_setschedparam(_receiving.native_handle(), SCHED_FIFO, &first) == 0;
    return true;
}

void RelayProbe::sendLoop()
{
    const size_t perSecond = static_cast<size_t>(std::lround(1.0 / _interval));
    Message heartbeat;
    heartbeat.op = Opcode::Heartbeat;
    std::vector<uint8_t> record(sizeof(uint32_t));
    for (size_t k = 0; k < _arrived.size() && !_stop; ++k) {
        sleepUntil(dueAt(k));
        const auto number = static_cast<uint32_t>(k);
        std::memcpy(record.data(), &number, sizeof(number));
        Message data;
        data.op = Opcode::Data;
        data.data = record;
        _sender->send(data);
        if (k % perSecond == 0) {
            // The receiver says it is there, as a game does, or the broker ends the match as
            // silent on its side; the sender's own data say so for it.
            _receiver->send(heartbeat);
            _sender->drain([](const Message&) {});
        }
    }
}

void RelayProbe::receiveLoop()
{
    Message m;
    while (!_stop) {
        if (!_receiver->receive(m, 100)) {
            if (!_receiver->connected())
                return;
            continue;
        }
        if (m.op != Opcode::Relayed || m.data.size() != sizeof(uint32_t))
            continue;
        uint32_t k = 0;
        std::memcpy(&k, m.data.data(), sizeof(k));
        if (k < _arrived.size())
            _arrived[k] = benchNow();
    }
}

RelayProbe::Window RelayProbe::open(double seconds)
{
    Window w;
    w.first = static_cast<size_t>(std::max(0.0, std::ceil((benchNow() - _start) / _interval))) + 1;
    w.end = std::min(_arrived.size(), w.first + static_cast<size_t>(seconds / _interval));
    w.first = std::min(w.first, w.end);
    return w;
}

RelayProbe::Figures RelayProbe::close(const Window& window, std::vector<double>* latencies)
{
    sleepUntil(dueAt(window.end));
    const double giveUp = dueAt(window.end) + kLateWaitSeconds;
    auto allIn = [&] {
        for (size_t k = window.first; k < window.end; ++k) {
            if (_arrived[k] == 0)
                return false;
        }
        return true;
    };
    while (!allIn() && benchNow() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double waitEnded = benchNow();
    size_t lost = 0;
    std::vector<double> ms;
    for (size_t k = window.first; k < window.end; ++k) {
        double arrived = _arrived[k];
        if (arrived == 0) {
            ++lost;
            arrived = waitEnded; // at least that late
        }
        ms.push_back((arrived - dueAt(k)) * 1000.0);
    }
    if (latencies)
        latencies->insert(latencies->end(), ms.begin(), ms.end());
    return figuresOf(std::move(ms), lost);
}

RelayProbe::Figures RelayProbe::figuresOf(std::vector<double> ms, size_t lost)
{
    Figures f;
    std::sort(ms.begin(), ms.end());
    f.samples = ms.size();
    f.lost = lost;
    if (!ms.empty()) {
        f.p50 = ms[ms.size() / 2];
        f.p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
        f.max = ms.back();
    }
    return f;
}
