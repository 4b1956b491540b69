/*
 * Exercises RenderQueue and CustomCommand. Commands get a global Z through init and are pushed as
 * raw pointers; after sort, contents reads them back by index. The tests pin down the order sort
 * gives: negative first, then zero together with NaN, then positive, with arrival order kept among
 * equal keys. They also check that the index operator returns null out of range and that the
 * comparison function is strict on its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/renderer/CustomCommand.h"
#include "engine/renderer/Renderer.h"

using engine::CustomCommand;
using engine::RenderCommand;
using engine::RenderQueue;

namespace {

std::vector<RenderCommand*> contents(const RenderQueue& queue)
{
    std::vector<RenderCommand*> out;
    // size() and the index are signed, matching the operator that answers negative indices.
    for (ssize_t i = 0; i < queue.size(); ++i)
        out.push_back(queue[i]);
    return out;
}

TEST(RenderQueue, SplitsBySignAndSortsStablyByGlobalZ)
{
    // zeroA is pushed before zeroB, and the expected order keeps them so.
    CustomCommand plus1, zeroA, minus1, zeroB;
    plus1.init(1.0f);
    zeroA.init(0.0f);
    minus1.init(-1.0f);
    zeroB.init(0.0f);

    RenderQueue queue;
    for (RenderCommand* c : {static_cast<RenderCommand*>(&plus1), static_cast<RenderCommand*>(&zeroA),
                             static_cast<RenderCommand*>(&minus1), static_cast<RenderCommand*>(&zeroB)})
        queue.push_back(c);
    queue.sort();
    EXPECT_EQ(contents(queue), (std::vector<RenderCommand*>{&minus1, &zeroA, &zeroB, &plus1}));
}

TEST(RenderQueue, EqualNonZeroOrdersKeepTheirArrival)
{
    // Many equal keys mixed with others: an unstable sort would shuffle them.
    std::vector<CustomCommand> commands(40);
    RenderQueue queue;
    for (size_t i = 0; i < commands.size(); ++i) {
        // i % 3 cycles through 2, -3, 5, so each key recurs every third push; the expected list
        // walks the commands in index order for each key, giving arrival order within each.
        const float z = (i % 3 == 0) ? 2.0f : (i % 3 == 1 ? -3.0f : 5.0f);
        commands[i].init(z);
        queue.push_back(&commands[i]);
    }
    queue.sort();
    std::vector<RenderCommand*> expected;
    for (float z : {-3.0f, 2.0f, 5.0f})
        for (auto& c : commands)
            if (c.getGlobalOrder() == z)
                expected.push_back(&c);
    EXPECT_EQ(contents(queue), expected);
}

TEST(RenderQueue, NaNLandsWithTheZeroOrders)
{
    CustomCommand nan, negative, zero;
    // NaN compares false with every value; the test expects it grouped with the zero orders, after
    // zero because it arrived later.
    nan.init(std::numeric_limits<float>::quiet_NaN());
    negative.init(-0.5f);
    zero.init(0.0f);
    RenderQueue queue;
    queue.push_back(&zero);
    queue.push_back(&nan);
    queue.push_back(&negative);
    queue.sort();
    EXPECT_EQ(contents(queue), (std::vector<RenderCommand*>{&negative, &zero, &nan}));
}

TEST(RenderQueue, IndexPastTheEndIsNullAndClearEmpties)
{
    CustomCommand a, b;
    a.init(-1.0f);
    b.init(1.0f);
    RenderQueue queue;
    queue.push_back(&a);
    queue.push_back(&b);
    EXPECT_EQ(queue.size(), 2);
    EXPECT_EQ(queue[1], &b);
    EXPECT_EQ(queue[2], nullptr);
    // Both ends out of range yield null rather than reading outside the queue.
    EXPECT_EQ(queue[-1], nullptr);
    queue.clear();
    EXPECT_EQ(queue.size(), 0);
    EXPECT_EQ(queue[0], nullptr);
}

TEST(RenderQueue, CompareOrdersByLesserGlobalZ)
{
    CustomCommand low, high;
    low.init(-2.0f);
    high.init(3.0f);
    EXPECT_TRUE(engine::compareRenderCommand(&low, &high));
    EXPECT_FALSE(engine::compareRenderCommand(&high, &low));
    // Strict ordering: a command is not less than itself.
    EXPECT_FALSE(engine::compareRenderCommand(&low, &low));
}

TEST(CustomCommand, ExecutesItsCallbackOnlyWhenSet)
{
    CustomCommand command;
    EXPECT_EQ(command.getType(), RenderCommand::Type::CUSTOM_COMMAND);
    // With no callback assigned, execute must be a no-op.
    command.execute(); // nothing set: nothing happens
    int calls = 0;
    // The callback is set before init, and the test expects init to leave it in place.
    command.func = [&calls]() { ++calls; };
    command.init(4.0f);
    command.execute();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(command.getGlobalOrder(), 4.0f);
}

} // namespace
