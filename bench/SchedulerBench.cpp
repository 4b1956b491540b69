// The scheduler's frame step and its per-target lookups, which the scheduler keeps to a hash
// lookup and an allocation-free walk of the per-frame lists.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/base/Scheduler.h"

namespace {

class Target : public engine::Ref
{
public:
    void tick(float dt) { elapsed += dt; }
    float elapsed = 0.0f;
};

// One frame with `n` per-frame callbacks spread over the three priority lists.
void BM_UpdatePerFrameCallbacks(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    auto* scheduler = new engine::Scheduler();
    std::vector<int> keys(n);
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
        scheduler->schedulePerFrame([&sum](float dt) { sum += dt; }, &keys[i], i % 3 - 1, false);
    for (auto _ : state)
        scheduler->update(1.0f / 60.0f);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * n);
    scheduler->release();
}
BENCHMARK(BM_UpdatePerFrameCallbacks)->Arg(10)->Arg(100)->Arg(1000);

// One frame with `n` targets, each with an every-frame timer.
void BM_UpdateTimers(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    auto* scheduler = new engine::Scheduler();
    std::vector<Target*> targets;
    for (int i = 0; i < n; ++i) {
        targets.push_back(new Target());
        scheduler->schedule(schedule_selector(Target::tick), targets.back(), 0.0f, false);
    }
    for (auto _ : state)
        scheduler->update(1.0f / 60.0f);
    state.SetItemsProcessed(state.iterations() * n);
    scheduler->release();
    for (Target* t : targets)
        t->release();
}
BENCHMARK(BM_UpdateTimers)->Arg(10)->Arg(100)->Arg(1000);

// Pausing and resuming one target among `n`: two hash lookups each.
void BM_PauseResumeLookup(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    auto* scheduler = new engine::Scheduler();
    std::vector<int> keys(n);
    for (int i = 0; i < n; ++i)
        scheduler->schedulePerFrame([](float) {}, &keys[i], 0, false);
    int i = 0;
    for (auto _ : state) {
        scheduler->pauseTarget(&keys[i]);
        scheduler->resumeTarget(&keys[i]);
        i = (i + 1) % n;
    }
    scheduler->release();
}
BENCHMARK(BM_PauseResumeLookup)->Arg(10)->Arg(1000);

} // namespace

BENCHMARK_MAIN();
