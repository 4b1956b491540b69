#include "bench/support/CoresAwake.h"

CoresAwake::CoresAwake(const cpu_set_t& cpus)
{
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &cpus))
            continue;
        _threads.emplace_back([this, cpu] {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            sched_param none{};
            // A spinner that could not be pinned or put last would compete with the work measured.
            if (sched_setaffinity(0, sizeof(one), &one) != 0 || sched_setscheduler(0, SCHED_IDLE, &none) != 0)
                return;
            ++_awake;
            while (!_stop.load(std::memory_order_relaxed)) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            }
        });
    }
}

CoresAwake::~CoresAwake()
{
    _stop = true;
    for (std::thread& t : _threads)
        t.join();
}
