/*
 * Keeps, behind one mutex, a bounded log of recorded request lines and a queue of scripted load
 * outcomes per network; record and calls serve the log, script and nextLoad the queues, and clear
 * empties both.
 */
#include "services/AdClientStandIn.h"

namespace {
std::mutex s_mutex;
std::deque<std::string> s_calls;
std::map<std::string, std::deque<AdClientStandIn::Outcome>> s_scripts;
} // namespace

void AdClientStandIn::record(const std::string& line)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_calls.push_back(line);
    // One pop per push keeps the log at kKeptCalls lines at most, the newest ones.
    if (s_calls.size() > kKeptCalls)
        s_calls.pop_front();
}

std::vector<std::string> AdClientStandIn::calls()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return std::vector<std::string>(s_calls.begin(), s_calls.end());
}

void AdClientStandIn::clear()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_calls.clear();
    s_scripts.clear();
}

void AdClientStandIn::script(const std::string& network, Outcome outcome)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_scripts[network].push_back(outcome);
}

AdClientStandIn::Outcome AdClientStandIn::nextLoad(const std::string& network)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    // operator[] creates an empty queue for a network never scripted, which then reports Pending.
    auto& queue = s_scripts[network];
    if (queue.empty())
        return Outcome::Pending;
    const Outcome outcome = queue.front();
    queue.pop_front();
    return outcome;
}
