// What the broker holds for clients that read slowly or not at all: bounded per client and for
// all of them together, closed when it stops moving, and given back once the load is gone.
#include <malloc.h>

#include "broker/server/BrokerServer.h"

namespace {

// Below this much queued output in all, freed memory is handed back to the system.
constexpr size_t kQuietOutputBytes = 1024 * 1024;
// At most once in this many seconds: handing it back walks the whole heap.
constexpr double kGiveBackSeconds = 1.0;

size_t pendingOf(const std::vector<uint8_t>& output, size_t sent)
{
    return output.size() - sent;
}

} // namespace

bool BrokerServer::roomForOutput(Client& receiver, size_t bytes)
{
    while (_totalOutput + bytes > _limits.maxTotalOutput) {
        // The client that has left the most unread goes first: it is the one that holds the
        // memory, whoever the bytes are for now.
        Client* most = nullptr;
        for (auto& entry : _clients) {
            Client& c = *entry.second;
            if (!c.closing && (!most || pendingOf(c.output, c.outputSent) > pendingOf(most->output, most->outputSent)))
                most = &c;
        }
        if (!most || most == &receiver || pendingOf(most->output, most->outputSent) == 0) {
            drop(receiver);
            return false;
        }
        drop(*most);
    }
    return !receiver.closing;
}

void BrokerServer::outputQueued(Client& c, size_t before)
{
    const size_t now_ = pendingOf(c.output, c.outputSent);
    _totalOutput += now_ - before;
    if (before == 0)
        c.outputMovedAt = now();
}

void BrokerServer::outputSentBytes(Client& c, size_t bytes)
{
    _totalOutput -= std::min(_totalOutput, bytes);
    c.outputMovedAt = now();
}

void BrokerServer::outputDropped(Client& c)
{
    _totalOutput -= std::min(_totalOutput, pendingOf(c.output, c.outputSent));
    _outputCapacity -= std::min(_outputCapacity, c.output.capacity());
    std::vector<uint8_t>().swap(c.output);
    c.outputSent = 0;
    _memoryToGiveBack = true;
}

bool BrokerServer::outputStalled(const Client& c, double t) const
{
    return pendingOf(c.output, c.outputSent) > 0 && t - c.outputMovedAt >= _limits.stalledOutputSeconds;
}

void BrokerServer::giveMemoryBack()
{
    if (!_memoryToGiveBack || _totalOutput >= kQuietOutputBytes)
        return;
    const double t = now();
    if (t - _memoryGivenBackAt < kGiveBackSeconds && _memoryGivenBackAt != 0)
        return;
    _memoryGivenBackAt = t;
    _memoryToGiveBack = false;
    ::malloc_trim(0);
}
