// The action manager's frame step, which walks its table and each target's actions in place
// without allocating, and its per-target lookups by address and tag.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/2d/Node.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/actions/ActionManager.h"
#include "engine/2d/actions/ActionTransform.h"
#include "engine/base/AutoreleasePool.h"

namespace {

// `n` nodes with four endless moves each, on a private manager.
struct Stage
{
    explicit Stage(int n) : manager(new engine::ActionManager())
    {
        for (int i = 0; i < n; ++i) {
            engine::Node* node = engine::Node::create();
            node->retain();
            nodes.push_back(node);
            for (int a = 0; a < 4; ++a) {
                auto* move = engine::RepeatForever::create(engine::MoveBy::create(1.0f, engine::Point(10, 0)));
                move->setTag(a);
                manager->addAction(move, node, false);
            }
        }
        engine::PoolManager::getInstance()->getCurrentPool()->clear();
    }
    ~Stage()
    {
        manager->release();
        for (engine::Node* node : nodes)
            node->release();
    }

    engine::ActionManager* manager;
    std::vector<engine::Node*> nodes;
};

void BM_UpdateActions(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Stage stage(n);
    for (auto _ : state)
        stage.manager->update(1.0f / 60.0f);
    state.SetItemsProcessed(state.iterations() * n * 4);
}
BENCHMARK(BM_UpdateActions)->Arg(10)->Arg(100)->Arg(1000);

void BM_GetActionByTag(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Stage stage(n);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(stage.manager->getActionByTag(3, stage.nodes[i]));
        i = (i + 1) % stage.nodes.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetActionByTag)->Arg(10)->Arg(1000);

} // namespace

BENCHMARK_MAIN();
