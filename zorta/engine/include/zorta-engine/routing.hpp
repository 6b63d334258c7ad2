#pragma once
// Lane routing: how the six operators' outputs become the six modulation inputs
// for one algorithm. One function per algorithm and width (4 or 8 lanes); the
// algorithms that differ only in their feedback pair share one function. The
// feedback pair is not applied here; the stack tick adds it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "zorta-engine/algorithms.hpp"
#include "zorta-engine/lanes.hpp"

namespace zorta_engine {

using RouteFn = void (*)(const OpLanes& out, OpLanes& mod) noexcept;

namespace detail {

constexpr bool same_routing(const AlgoShape& a, const AlgoShape& b) noexcept {
    if (a.edge_count != b.edge_count || a.carriers != b.carriers)
        return false;
    for (std::size_t e = 0; e < MAX_EDGES; ++e) {
        if (a.edges[e][0] != b.edges[e][0] || a.edges[e][1] != b.edges[e][1])
            return false;
    }
    return true;
}

}  // namespace detail

// Index of the first algorithm whose edges and carriers equal those of algorithm
// index a: the representative of its sharing group.
constexpr std::size_t routing_group(std::size_t a) noexcept {
    for (std::size_t b = 0; b < a; ++b) {
        if (detail::same_routing(ALGORITHMS[b], ALGORITHMS[a]))
            return b;
    }
    return a;
}

// The routing of algorithm table index A (0..31) over the first W lanes; lanes W..7
// of every modulation input are written as zero.
template <std::size_t A, std::size_t W>
void lane_route_algo(const OpLanes& out, OpLanes& mod) noexcept {
    static_assert(A < ALGORITHM_COUNT && (W == 4 || W == 8));
    constexpr AlgoShape shape = ALGORITHMS[A];
    for (std::size_t i = 0; i < OPS; ++i) {
        for (std::size_t l = 0; l < LANES; ++l)
            mod.op[i][l] = 0.0f;
    }
    for (std::size_t e = 0; e < shape.edge_count; ++e) {
        const std::size_t s = shape.edges[e][0] - 1u;
        const std::size_t t = shape.edges[e][1] - 1u;
        for (std::size_t l = 0; l < W; ++l)
            mod.op[t][l] += out.op[s][l];
    }
}

namespace detail {
template <std::size_t W, std::size_t... I>
constexpr std::array<RouteFn, ALGORITHM_COUNT> route_table(std::index_sequence<I...>) noexcept {
    // Every member of a sharing group points at its representative's instance.
    return {&lane_route_algo<routing_group(I), W>...};
}
}  // namespace detail

// Entry n-1: the 4-lane routing of algorithm n. Constant-initialised, so a stack
// built during static initialisation already finds it filled.
inline constexpr std::array<RouteFn, ALGORITHM_COUNT> LANE_ROUTE_GROUP_FNS =
    detail::route_table<4>(std::make_index_sequence<ALGORITHM_COUNT>{});
// Entry n-1: the 8-lane routing of algorithm n.
inline constexpr std::array<RouteFn, ALGORITHM_COUNT> LANE_ROUTE_FNS =
    detail::route_table<8>(std::make_index_sequence<ALGORITHM_COUNT>{});

// The routing a stack of this algorithm byte and unison density uses.
inline RouteFn select_route(uint8_t algorithm, uint8_t density) noexcept {
    const std::size_t i = algo_index(algorithm);
    return density < 5 ? LANE_ROUTE_GROUP_FNS[i] : LANE_ROUTE_FNS[i];
}

}  // namespace zorta_engine
