/*
 * Checks that each algorithm's routing function carries operator outputs to exactly the modulation
 * inputs its edge list names, in both the four-lane and the eight-lane version. Marked inputs are
 * pushed through each function and compared with sums worked out from the edges. Further tests pin
 * which algorithms share a function and how one is chosen from the algorithm number and density.
 */
#include "zorta-engine/routing.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace zorta_engine;

namespace {

// Operator s (0-based) outputs 2^s in every lane, so each modulation input reads
// back as the bit set of the operators routed into it.
OpLanes impulses() {
    OpLanes out;
    for (std::size_t s = 0; s < OPS; ++s) {
        // The extra 64 per lane exposes lanes that get mixed up: operator 3 in lane 5 gives 4 +
        // 320 = 324. Six operator bits add up to at most 63, so they never run into the lane part.
        for (std::size_t l = 0; l < LANES; ++l)
            out.op[s][l] = static_cast<float>(1u << s) + 64.0f * l;
    }
    return out;
}

}  // namespace

TEST(Routing, EveryAlgorithmRoutesExactlyItsEdgesInBothWidths) {
    for (std::size_t a = 0; a < ALGORITHM_COUNT; ++a) {
        unsigned expect[OPS] = {};
        unsigned count[OPS] = {};
        const AlgoShape& sh = ALGORITHMS[a];
        for (std::size_t e = 0; e < sh.edge_count; ++e) {
            // Edges hold 1-based {source, target} pairs. The count is kept because each source
            // brings its own lane offset: operators 2 and 3 in lane 5 give 6 + 64 * 5 * 2 = 646.
            expect[sh.edges[e][1] - 1] |= 1u << (sh.edges[e][0] - 1);
            ++count[sh.edges[e][1] - 1];
        }
        for (std::size_t width : {4u, 8u}) {
            const RouteFn fn = width == 4 ? LANE_ROUTE_GROUP_FNS[a] : LANE_ROUTE_FNS[a];
            OpLanes mod;
            for (auto& op : mod.op) {
                for (float& v : op)
                    v = 12345.0f;  // must all be overwritten
            }
            fn(impulses(), mod);
            for (std::size_t t = 0; t < OPS; ++t) {
                for (std::size_t l = 0; l < LANES; ++l) {
                    // The four-lane version must write zeros to the upper lanes, not leave them as
                    // they were.
                    const float want =
                        l < width ? static_cast<float>(expect[t]) + 64.0f * l * count[t] : 0.0f;
                    EXPECT_EQ(mod.op[t][l], want)
                        << "algorithm " << a + 1 << " width " << width << " op " << t + 1 << " lane " << l;
                }
            }
        }
    }
}

TEST(Routing, SharingGroupsUseOneFunctionAndThereAre22) {
    std::set<RouteFn> distinct4;
    std::set<RouteFn> distinct8;
    for (std::size_t a = 0; a < ALGORITHM_COUNT; ++a) {
        distinct4.insert(LANE_ROUTE_GROUP_FNS[a]);
        distinct8.insert(LANE_ROUTE_FNS[a]);
    }
    EXPECT_EQ(distinct4.size(), 22u);
    EXPECT_EQ(distinct8.size(), 22u);
    // Each of the ten pairs saves one function, 32 - 10 = 22; 7/8 and 7/9 together form a group of
    // three.
    for (auto [x, y] : {std::pair{1, 2},
                        {3, 4},
                        {5, 6},
                        {7, 8},
                        {7, 9},
                        {10, 11},
                        {12, 13},
                        {14, 15},
                        {16, 17},
                        {26, 27}}) {
        EXPECT_EQ(LANE_ROUTE_FNS[x - 1], LANE_ROUTE_FNS[y - 1]) << x << "/" << y;
        EXPECT_EQ(LANE_ROUTE_GROUP_FNS[x - 1], LANE_ROUTE_GROUP_FNS[y - 1]) << x << "/" << y;
    }
}

TEST(Routing, SelectionByAlgorithmByteAndDensity) {
    // Algorithm numbers count from 1 and are clamped, so 0 picks the first and 40 the last.
    // Densities up to 4 take the four-lane function, 5 the eight-lane one.
    EXPECT_EQ(select_route(0, 1), LANE_ROUTE_GROUP_FNS[0]);
    EXPECT_EQ(select_route(40, 1), LANE_ROUTE_GROUP_FNS[31]);
    EXPECT_EQ(select_route(16, 4), LANE_ROUTE_GROUP_FNS[15]);
    EXPECT_EQ(select_route(16, 5), LANE_ROUTE_FNS[15]);
    EXPECT_EQ(&algo_shape(0), &ALGORITHMS[0]);
    EXPECT_EQ(&algo_shape(40), &ALGORITHMS[31]);
}
