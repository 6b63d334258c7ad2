/*
 * Checks the queue on a single thread: its exact capacity, first-in first-out order and the reuse
 * of freed slots. A push to a full ring returns false and a pop from an empty one gives no value,
 * so neither waits.
 */
#include <gtest/gtest.h>

#include "tessaplate-bridge/event.hpp"
#include "tessaplate-bridge/ring.hpp"

using tessaplate_bridge::EngineEvent;
using tessaplate_bridge::SpscRing;

TEST(Ring, HoldsExactlyItsCapacityAndRefusesMore) {
    SpscRing<EngineEvent> ring(1024);
    EXPECT_FALSE(ring.try_pop().has_value());
    for (std::uint32_t i = 0; i < 1024; ++i)
        ASSERT_TRUE(ring.try_push(EngineEvent::set_param(i, 1.0f)));
    EXPECT_EQ(ring.size(), 1024u);
    EXPECT_FALSE(ring.try_push(EngineEvent::set_param(9999, 2.0f)));
    EXPECT_EQ(ring.size(), 1024u);  // a refused push leaves the ring unchanged

    for (std::uint32_t i = 0; i < 1024; ++i) {
        const auto e = ring.try_pop();
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->index, i);
    }
    EXPECT_FALSE(ring.try_pop().has_value());
}

TEST(Ring, KeepsOrderAcrossManyWraps) {
    // A small odd capacity makes every position meet the wrap point.
    SpscRing<std::uint32_t> ring(3);
    std::uint32_t next_in = 0, next_out = 0;
    for (int round = 0; round < 200; ++round) {
        const int pushes = 1 + round % 3;
        for (int k = 0; k < pushes; ++k)
            if (ring.try_push(next_in))
                ++next_in;
        // 7 leaves 1 when divided by 3, so this equals the round's pushes and the ring is empty
        // again after each round. 200 rounds move 399 items.
        const int pops = 1 + (round * 7) % 3;
        for (int k = 0; k < pops; ++k) {
            const auto v = ring.try_pop();
            if (!v)
                break;
            ASSERT_EQ(*v, next_out++);
        }
    }
    while (const auto v = ring.try_pop())
        ASSERT_EQ(*v, next_out++);
    EXPECT_EQ(next_out, next_in);
    // Equal counters alone would also hold if nothing had ever been pushed.
    EXPECT_GT(next_in, 100u);
}

TEST(Ring, FreedSlotIsUsableAgainWhenFull) {
    SpscRing<int> ring(2);
    EXPECT_TRUE(ring.try_push(1));
    EXPECT_TRUE(ring.try_push(2));
    EXPECT_FALSE(ring.try_push(3));
    // One pop frees one slot: 4 fits, 5 does not, and 4 comes out after the older 2.
    EXPECT_EQ(ring.try_pop(), 1);
    EXPECT_TRUE(ring.try_push(4));
    EXPECT_FALSE(ring.try_push(5));
    EXPECT_EQ(ring.try_pop(), 2);
    EXPECT_EQ(ring.try_pop(), 4);
    EXPECT_FALSE(ring.try_pop().has_value());
}
