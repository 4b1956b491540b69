#include "engine/base/SystemMemory.h"

#include "engine/base/ForeignAllocator.h"
#include "tests/support/MappingFlags.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using engine::kForeignAllocator;

constexpr size_t kBlock = 64 * 1024;
constexpr size_t kBytes = size_t{8} << 20; // 2048 pages

// Page faults the calling thread has taken so far.
long threadFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// The faults a thread of its own takes to allocate and write `kBytes` in 64 KB blocks, once
// `prepare` has run on it.
template <typename Prepare>
long faultsToFill(Prepare prepare)
{
    long faults = -1;
    std::thread([&] {
        prepare();
        std::vector<char*> blocks;
        const long before = threadFaults();
        for (size_t got = 0; got < kBytes; got += kBlock) {
            auto* block = static_cast<char*>(std::malloc(kBlock));
            ASSERT_NE(block, nullptr);
            std::memset(block, 1, kBlock);
            blocks.push_back(block);
        }
        faults = threadFaults() - before;
        for (char* block : blocks)
            std::free(block);
    }).join();
    return faults;
}

#if defined(ENGINE_EXPECT_OWN_HEAP)
// The build that runs these tests on the C library's heap really does.
TEST(SystemMemory, ThisBuildRunsOnTheCLibrarysOwnHeap)
{
    EXPECT_FALSE(kForeignAllocator);
}
#endif

TEST(SystemMemory, APrefaultedHeapIsWrittenWithoutAFaultAPage)
{
    if (kForeignAllocator) {
        // Memory does not come from the C library's heap here: nothing to set up, nothing done.
        EXPECT_FALSE(engine::takeLargeBlocksFromHeap());
        EXPECT_FALSE(engine::prefaultHeap(kBytes, false));
        return;
    }
    const long cold = faultsToFill([] {});
    ASSERT_TRUE(engine::takeLargeBlocksFromHeap());
    const long warm = faultsToFill([] { EXPECT_TRUE(engine::prefaultHeap(kBytes + (size_t{1} << 20), false)); });
    engine::returnFreeMemoryToSystem();

    EXPECT_GT(cold, 1500) << "each new page a fault";
    EXPECT_LT(warm, cold / 10) << "cold " << cold;
    EXPECT_FALSE(engine::prefaultHeap(kBytes, false)) << "large blocks are mapped on their own again";
}

// Each fault costs the same whatever the page's size: where the system gives huge pages when
// asked (or always), the stretch asks for them, and the blocks carved from it lie on them.
TEST(SystemMemory, APrefaultAsksForHugePages)
{
    std::ifstream hugePages("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string mode;
    std::getline(hugePages, mode);
    if (kForeignAllocator || mode.empty() || mode.find("[never]") != std::string::npos)
        GTEST_SKIP() << "no huge pages to ask for here";
    ASSERT_TRUE(engine::takeLargeBlocksFromHeap());
    ASSERT_TRUE(engine::prefaultHeap(size_t{16} << 20, false));
    auto* block = static_cast<char*>(std::malloc(size_t{6} << 20));
    ASSERT_NE(block, nullptr);
    // A whole huge page inside the block.
    constexpr uintptr_t kHuge = 2 << 20;
    const auto inside = reinterpret_cast<const char*>((reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1));
    const std::string flags = engine_test::mappingFlags(inside);
    std::free(block);
    engine::returnFreeMemoryToSystem();
    EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
}

TEST(SystemMemory, APrefaultIsRefusedUnlessLargeBlocksComeFromTheHeap)
{
    EXPECT_FALSE(engine::prefaultHeap(kBytes, false));
    EXPECT_FALSE(engine::prefaultHeap(kBytes, true));
}

TEST(SystemMemory, WhatAPrefaultLeftUnusedGoesBackWithTheFreeMemory)
{
    if (kForeignAllocator) {
        EXPECT_FALSE(engine::prefaultHeap(size_t{16} << 20, true));
        return;
    }
    engine::returnFreeMemoryToSystem();
    const long before = residentKb();
    ASSERT_TRUE(engine::takeLargeBlocksFromHeap());
    ASSERT_TRUE(engine::prefaultHeap(size_t{16} << 20, true));
    engine::returnFreeMemoryToSystem(); // waits for the pages, then gives them back
    const long after = residentKb();
    ASSERT_GT(before, 0);
    EXPECT_LT(after - before, 2048) << "kB still resident of the 16 MB brought in";

    // And while it lasts, the pages are there.
    ASSERT_TRUE(engine::takeLargeBlocksFromHeap());
    ASSERT_TRUE(engine::prefaultHeap(size_t{16} << 20, false));
    EXPECT_GT(residentKb() - before, 12 * 1024);
    engine::returnFreeMemoryToSystem();
}

} // namespace
