// What the broker holds for clients that read slowly or not at all, in its own queues and in the
// kernel's send buffers: bounded per client and for all of them together, closed when it stops
// moving, and given back once the load is gone.
#include <linux/sockios.h>
#include <malloc.h>
#include <sys/ioctl.h>

#include <algorithm>

#include "broker/server/BrokerServer.h"

namespace {

// Below this much queued output in all, freed memory is handed back to the system.
constexpr size_t kQuietOutputBytes = 1024 * 1024;
// At most once in this many seconds: handing it back walks the whole heap.
constexpr double kGiveBackSeconds = 1.0;

} // namespace

size_t BrokerServer::pendingOf(const Client& c)
{
    return c.output.size() - c.outputSent + c.kernelHeld;
}

bool BrokerServer::roomForOutput(Client& receiver, size_t bytes)
{
    while (_totalOutput + bytes > _limits.maxTotalOutput) {
        // The client that has left the most unread goes first: it is the one that holds the
        // memory, whoever the bytes are for now.
        Client* most = nullptr;
        for (auto& entry : _clients) {
            Client& c = *entry.second;
            if (!c.closing && (!most || pendingOf(c) > pendingOf(*most)))
                most = &c;
        }
        if (!most || most == &receiver || pendingOf(*most) == 0) {
            drop(receiver);
            return false;
        }
        drop(*most);
    }
    return !receiver.closing;
}

void BrokerServer::outputQueued(Client& c, size_t before)
{
    _totalOutput += c.output.size() - c.outputSent - before;
    // The clock starts when output begins, not again with every frame added to it.
    if (before == 0 && c.kernelHeld == 0)
        c.outputMovedAt = now();
}

void BrokerServer::outputSentBytes(Client& c, size_t bytes)
{
    // Handed to the kernel, not yet read: still held, and still counted until the client takes it.
    c.kernelHeld += bytes;
    c.sentToKernel += bytes;
}

void BrokerServer::countKernelHeld(Client& c, double t)
{
    if (c.fd < 0 || (c.kernelHeld == 0 && c.readByClient == c.sentToKernel))
        return;
    int unsent = 0;
    if (::ioctl(c.fd, SIOCOUTQ, &unsent) != 0 || unsent < 0)
        return;
    const size_t held = std::min<size_t>(static_cast<size_t>(unsent), c.sentToKernel);
    // Bytes the client has acknowledged since the last look: its output moved.
    const uint64_t read = c.sentToKernel - held;
    if (read > c.readByClient) {
        c.readByClient = read;
        c.outputMovedAt = t;
    }
    _totalOutput = _totalOutput - std::min(_totalOutput, c.kernelHeld) + held;
    c.kernelHeld = held;
}

void BrokerServer::outputDropped(Client& c)
{
    _totalOutput -= std::min(_totalOutput, pendingOf(c));
    c.kernelHeld = 0;
    _outputCapacity -= std::min(_outputCapacity, c.output.capacity());
    std::vector<uint8_t>().swap(c.output);
    c.outputSent = 0;
    _memoryToGiveBack = true;
}

bool BrokerServer::outputStalled(const Client& c, double t) const
{
    return pendingOf(c) > 0 && t - c.outputMovedAt >= _limits.stalledOutputSeconds;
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
