/*
 * Checks engine::Data, which holds one heap block and its size. The tests cover the null state,
 * deep copies made by copy(), the copy constructor and copy assignment, and moves that hand the
 * block over and leave the source null. They also cover fastSet taking over a block from malloc,
 * and copy() reading from bytes inside the block it replaces.
 */
#include "engine/base/Data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <utility>

using engine::Data;

namespace {

const unsigned char kBytes[] = {1, 2, 3, 4, 5};

// The block comes from malloc because fastSet takes ownership of it, and the caller never frees it
// afterwards.
unsigned char* mallocCopy(const unsigned char* bytes, size_t size)
{
    auto* block = static_cast<unsigned char*>(std::malloc(size));
    std::memcpy(block, bytes, size);
    return block;
}

} // namespace

TEST(DataTest, DefaultAndNullAreEmpty)
{
    Data d;
    EXPECT_TRUE(d.isNull());
    EXPECT_EQ(d.getBytes(), nullptr);
    EXPECT_EQ(d.getSize(), 0);
    EXPECT_TRUE(Data::Null.isNull());
}

TEST(DataTest, CopyHoldsItsOwnBytes)
{
    Data d;
    d.copy(kBytes, sizeof kBytes);
    ASSERT_FALSE(d.isNull());
    ASSERT_EQ(d.getSize(), 5);
    // A different address shows that copy made its own block instead of keeping a pointer to
    // kBytes.
    EXPECT_NE(d.getBytes(), kBytes);
    EXPECT_EQ(std::memcmp(d.getBytes(), kBytes, sizeof kBytes), 0);

    // Replacing frees the earlier block (LeakSanitizer would report it otherwise).
    d.copy(kBytes + 1, 2);
    ASSERT_EQ(d.getSize(), 2);
    EXPECT_EQ(d.getBytes()[0], 2);
}

TEST(DataTest, CopyOfNothingLeavesItEmpty)
{
    struct Case
    {
        const unsigned char* bytes;
        ssize_t size;
    };
    // Each case copies nothing: zero size, negative size, or a null source. d is filled with three
    // bytes first, so the test also shows that such a copy drops the earlier contents instead of
    // leaving them.
    const Case cases[] = {{kBytes, 0}, {kBytes, -1}, {nullptr, 5}};
    for (const Case& c : cases)
    {
        Data d;
        d.copy(kBytes, 3);
        d.copy(c.bytes, c.size);
        EXPECT_TRUE(d.isNull());
        EXPECT_EQ(d.getBytes(), nullptr);
        EXPECT_EQ(d.getSize(), 0);
    }
}

TEST(DataTest, CopyConstructionAndAssignmentAreDeep)
{
    Data a;
    a.copy(kBytes, sizeof kBytes);
    Data b(a);
    EXPECT_NE(b.getBytes(), a.getBytes());
    EXPECT_EQ(b.getSize(), 5);
    b.getBytes()[0] = 9;
    EXPECT_EQ(a.getBytes()[0], 1);

    Data c;
    c = a;
    EXPECT_NE(c.getBytes(), a.getBytes());
    EXPECT_EQ(std::memcmp(c.getBytes(), kBytes, sizeof kBytes), 0);

    // Self-assignment through a reference: the bytes must survive assigning c to itself.
    Data& alias = c;
    c = alias;
    EXPECT_EQ(std::memcmp(c.getBytes(), kBytes, sizeof kBytes), 0);
}

TEST(DataTest, MoveKeepsTheBlockAndEmptiesTheSource)
{
    Data a;
    a.copy(kBytes, sizeof kBytes);
    // Kept to prove that the move passes on this very block instead of copying it.
    unsigned char* block = a.getBytes();

    Data b(std::move(a));
    EXPECT_EQ(b.getBytes(), block);
    EXPECT_EQ(b.getSize(), 5);
    EXPECT_TRUE(a.isNull());

    Data c;
    // c owns a two-byte block before the move, so the move assignment must replace that block.
    c.copy(kBytes, 2);
    c = std::move(b);
    EXPECT_EQ(c.getBytes(), block);
    EXPECT_EQ(c.getSize(), 5);
    EXPECT_TRUE(b.isNull());
}

TEST(DataTest, FastSetAdoptsTheBlock)
{
    Data d;
    unsigned char* block = mallocCopy(kBytes, sizeof kBytes);
    d.fastSet(block, sizeof kBytes);
    EXPECT_EQ(d.getBytes(), block);
    EXPECT_EQ(d.getSize(), 5);

    // A block with no usable size is still ours to free.
    Data e;
    // Size 0 leaves e null, yet the one-byte block has still been handed over, so the test does
    // not free it.
    e.fastSet(mallocCopy(kBytes, 1), 0);
    EXPECT_TRUE(e.isNull());
}

TEST(DataTest, CopyFromItsOwnBytes)
{
    // The source lies inside the block being replaced (AddressSanitizer watches the read).
    Data d;
    d.copy(kBytes, sizeof kBytes);
    // The source starts one byte into d's own block, so those bytes must be read before that block
    // is released.
    d.copy(d.getBytes() + 1, 3);
    ASSERT_EQ(d.getSize(), 3);
    EXPECT_EQ(std::memcmp(d.getBytes(), kBytes + 1, 3), 0);

    d.copy(d.getBytes(), d.getSize());
    ASSERT_EQ(d.getSize(), 3);
    EXPECT_EQ(std::memcmp(d.getBytes(), kBytes + 1, 3), 0);
}
