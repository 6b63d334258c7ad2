/*
 * Builds the init patch once and hands out shared read-only references to it. Parameter values
 * start as a copy of the table defaults, then the sparse operator and global overrides are written
 * over them by string id, each clamped to its parameter's range. The modulation matrix is built
 * separately from literal rows. Both accessors build on first call, so an id missing from the
 * parameter table aborts the process at that point.
 */
#include "zorta-engine/default_patch.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zorta-engine/num.hpp"

namespace zorta_engine {

namespace {

struct Override {
    std::string_view suffix;
    float op[6];  // NaN: the table default stays
};

// Zero cannot mark an unchanged entry, because it is a real setting here: the eg-l3 row writes 0
// to all six operators.
constexpr float KEEP = __builtin_nanf("");

// Operator values of the init patch that differ from the table defaults.
constexpr Override OP_OVERRIDES[] = {
    {"num", {KEEP, 14, KEEP, KEEP, KEEP, KEEP}},
    {"detune", {2, KEEP, KEEP, KEEP, -5, 5}},
    {"level", {KEEP, 17, KEEP, 64, KEEP, 42}},
    {"vel-sens", {2, 7, 2, 6, 0, 6}},
    {"eg-r1", {96, 95, 95, 95, 95, 95}},
    {"eg-r2", {25, KEEP, 20, 29, 20, 29}},
    {"eg-r3", {25, KEEP, 20, 20, 20, 20}},
    {"eg-r4", {67, 78, 50, 50, 50, 50}},
    {"eg-l2", {35, 35, 83, 83, 83, 83}},
    {"eg-l3", {0, 0, 0, 0, 0, 0}},
    {"ks-break-pt", {KEEP, KEEP, KEEP, KEEP, KEEP, 62}},
    {"ks-r-depth", {0, 0, 0, 0, 0, 19}},
    {"ks-rate", {3, 3, 3, 3, 3, 3}},
};

struct GlobalOverride {
    std::string_view id;
    float value;
};

// The mtx depths here repeat the depths in build_matrix, such as 0.6 for mtx4-depth and rows[3],
// so change both together.
constexpr GlobalOverride GLOBAL_OVERRIDES[] = {
    {"feedback", 6},   {"lfo2-shape", 0},    {"lfo2-rate", 5.6f}, {"lfo2-delay", 400},
    {"peg-r1", 94},    {"peg-r2", 67},       {"peg-r3", 95},      {"peg-r4", 60},
    {"glide-time", 0}, {"stack-density", 1}, {"mtx2-depth", 1},   {"mtx4-depth", 0.6f},
    {"mtx5-depth", 1}, {"mtx6-depth", 1},    {"delay-on", 0},     {"reverb-on", 0},
};

void apply(std::array<float, ENGINE_PARAM_COUNT>& values, std::string_view id, float value) {
    auto row = find_engine_param(id);
    if (!row) {
        // A string_view need not end in a null byte, so the length is passed as the precision.
        std::fprintf(stderr, "unknown id %.*s\n", static_cast<int>(id.size()), id.data());
        std::abort();
    }
    const ParamDesc& d = ENGINE_PARAMS[*row];
    values[*row] = num::clamp_f(value, d.min, d.max);
}

std::array<float, ENGINE_PARAM_COUNT> build_values() {
    std::array<float, ENGINE_PARAM_COUNT> values{};
    for (std::size_t i = 0; i < ENGINE_PARAM_COUNT; ++i)
        values[i] = ENGINE_PARAMS[i].def;
    for (const Override& o : OP_OVERRIDES) {
        for (int op = 0; op < 6; ++op) {
            // NaN is the one value unequal to itself. Compiler options that assume no NaNs would
            // break this test.
            if (o.op[op] != o.op[op])
                continue;
            // Ids count operators from 1: index 1 of the "num" row gives "op2-num", set to 14.
            std::string id = "op" + std::to_string(op + 1) + "-" + std::string(o.suffix);
            apply(values, id, o.op[op]);
        }
    }
    for (const GlobalOverride& g : GLOBAL_OVERRIDES)
        apply(values, g.id, g.value);
    return values;
}

std::array<MatrixRow, MATRIX_SLOTS> build_matrix() {
    std::array<MatrixRow, MATRIX_SLOTS> rows{};
    //         depth  src dest curve scale_by scale_curve on
    rows[0] = {0.0f, 2, 19, 0, 0, 0, true};   // LFO 2 -> Global Pitch
    rows[1] = {1.0f, 11, 22, 0, 0, 0, true};  // Voice Rand -> LFO 2 Phase
    rows[2] = {0.0f, 7, 5, 1, 0, 0, true};    // Velocity -> Op 2 Level, Exp
    rows[3] = {0.6f, 5, 20, 0, 0, 0, true};   // Mod Wheel -> LFO 1 Rate
    rows[4] = {1.0f, 10, 3, 0, 0, 0, true};   // Voice Spread -> Op 1 Pan
    rows[5] = {1.0f, 10, 9, 0, 0, 0, true};   // Voice Spread -> Op 3 Pan
    return rows;
}

}  // namespace

const std::array<float, ENGINE_PARAM_COUNT>& default_param_values() noexcept {
    // Initialisation of a local static runs once even with concurrent first callers; later calls
    // skip the string building and lookups.
    static const std::array<float, ENGINE_PARAM_COUNT> values = build_values();
    return values;
}

const std::array<MatrixRow, MATRIX_SLOTS>& default_matrix() noexcept {
    static const std::array<MatrixRow, MATRIX_SLOTS> rows = build_matrix();
    return rows;
}

}  // namespace zorta_engine
