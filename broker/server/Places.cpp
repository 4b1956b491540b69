#include "broker/server/Places.h"

Places::Verdict Places::check(const std::string& network) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return checkLocked(network);
}

Places::Verdict Places::checkAndAdd(const std::string& network)
{
    std::lock_guard<std::mutex> lock(_mutex);
    const Verdict verdict = checkLocked(network);
    if (verdict == Verdict::Take)
        addLocked(network);
    return verdict;
}

void Places::add(const std::string& network)
{
    std::lock_guard<std::mutex> lock(_mutex);
    addLocked(network);
}

size_t Places::total() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _total;
}

size_t Places::unsignedTotal() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _unsigned;
}

Places::Verdict Places::checkLocked(const std::string& network) const
{
    auto it = _byNetwork.find(network);
    if (it != _byNetwork.end() &&
        (it->second.all >= _caps.perNetwork || it->second.notSignedIn >= _caps.unsignedPerNetwork))
        return Verdict::RefuseNetwork;
    if (_total >= _caps.total || _unsigned >= _caps.unsignedTotal)
        return Verdict::TakeIfOneGoes;
    return Verdict::Take;
}

void Places::addLocked(const std::string& network)
{
    Count& c = _byNetwork[network];
    ++c.all;
    ++c.notSignedIn;
    ++_total;
    ++_unsigned;
}

void Places::signedIn(const std::string& network)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _byNetwork.find(network);
    if (it == _byNetwork.end() || it->second.notSignedIn == 0)
        return;
    --it->second.notSignedIn;
    --_unsigned;
}

void Places::remove(const std::string& network, bool wasSignedIn)
{
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _byNetwork.find(network);
    if (it == _byNetwork.end())
        return;
    if (!wasSignedIn && it->second.notSignedIn > 0) {
        --it->second.notSignedIn;
        --_unsigned;
    }
    if (it->second.all > 0) {
        --it->second.all;
        --_total;
    }
    if (it->second.all == 0)
        _byNetwork.erase(it);
}
