// Routes that read one source add their amounts into their own rows: routes with
// the same source, curve, scale and depth share one computation, and that sharing
// must never hand one route another's amounts.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "engine_fixture.hpp"
#include "zorta-engine/params.hpp"

using namespace engine_fixture;
using namespace zorta_engine;

namespace {

constexpr float RATE = 48000.0f;

struct Slot {
    uint8_t source, dest, curve, scale_by, scale_curve;
    float depth;
};

// Mostly Voice Rand (a different value on every lane), into operator levels and
// pans; each route differs from the first or the scaled one in one key only.
constexpr Slot SLOTS[] = {
    {11, 2, 0, 0, 0, 0.5f},    // plain
    {11, 5, 3, 0, 0, 0.5f},    // curve polarity
    {11, 8, 1, 0, 0, 0.5f},    // curve shape
    {11, 11, 0, 0, 0, 0.25f},  // depth
    {11, 14, 0, 0, 0, 0.5f},   // the plain route's amounts exactly
    {11, 17, 0, 7, 1, 0.5f},   // scaled by velocity
    {11, 3, 0, 7, 2, 0.5f},    // scale shape
    {11, 6, 0, 7, 4, 0.5f},    // scale polarity
    {11, 9, 0, 8, 1, 0.5f},    // scale source
    {7, 12, 0, 0, 0, 0.5f},    // source
};

// Renders one block of a note through the given slots and returns the sounding
// voice's accumulator.
matrix::Accumulator accumulate(const Slot* slots, std::size_t count) {
    auto v = init_host_values();
    for (std::size_t s = 0; s < MATRIX_SLOTS; ++s)
        v[209 + 6 * s] = 0.0f;
    for (std::size_t s = 0; s < count; ++s) {
        const std::size_t b = 209 + 6 * s;
        v[b + 0] = 1.0f;
        v[b + 1] = slots[s].source;
        v[b + 2] = slots[s].dest;
        v[b + 3] = slots[s].curve;
        v[b + 4] = slots[s].scale_by;
        v[b + 5] = slots[s].scale_curve;
        v[s < 8 ? pid::MTX1_DEPTH + s : 305 + (s - 8)] = slots[s].depth;
    }
    v[pid::STACK_DENSITY] = 8 - ENGINE_PARAMS[pid::STACK_DENSITY].min;
    ZortaEngine e(RATE);
    seed(e, v);
    e.note(NoteEvent::note_on(0, 60, 0.7f));
    render(e, 64);
    const auto& stacks = e.core().alloc.stacks;
    for (std::size_t j = 0; j < stacks.size(); ++j)
        if (stacks[j].is_sounding())
            return e.core().voice_matrix[j].acc;
    ADD_FAILURE() << "no voice sounding";
    return {};
}

}  // namespace

TEST(MatrixRoutes, EachRowHoldsItsOwnRouteAmounts) {
    const matrix::Accumulator all = accumulate(SLOTS, std::size(SLOTS));
    for (std::size_t k = 0; k < std::size(SLOTS); ++k) {
        const matrix::Accumulator alone = accumulate(&SLOTS[k], 1);
        const auto& row = all[SLOTS[k].dest - 1];
        const auto& expect = alone[SLOTS[k].dest - 1];
        EXPECT_EQ(std::memcmp(row.data(), expect.data(), sizeof(row)), 0) << "slot " << k;
        bool moved = false;
        for (float x : expect)
            moved = moved || x != 0.0f;
        EXPECT_TRUE(moved) << "slot " << k << " should move its row";
    }
}
