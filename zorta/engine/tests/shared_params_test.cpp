/*
 * Checks the packed parameter block that the host writes into: its initial contents, where each
 * host id is stored, and how values are converted, clamped or masked on the way. Most tests start
 * from a fresh SharedParams::make(), write through patch_state::set() and look at the stored
 * words. Ids 0 to 208 are plain values, 209 to 304 matrix slot fields, 305 to 312 the depths of
 * slots 9 to 16, and 313 to 330 curve bits; higher ids must change nothing. The depths of slots 1
 * to 8 live among the plain values, from index 161.
 */
#include "zorta-engine/default_patch.hpp"
#include "zorta-engine/shared_params.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <functional>
#include <string>

using namespace zorta_engine;

namespace {

// Which storage of the block differs between two states.
struct Diff {
    // The three indexes keep the last difference found, so they identify the change only when
    // count is 1.
    int value = -1;      // index into values, or -1
    int slot_word = -1;  // slot, or -1
    int depth = -1;      // position, or -1
    bool ks = false, eg = false;
    int count = 0;
};

// Floats are compared by their bytes, so a change from 0 to -0 counts as a difference too. The
// comma in each branch keeps the index and the count under the same if.
Diff diff(const SharedParams& a, const SharedParams& b) {
    Diff d;
    for (std::size_t i = 0; i < ENGINE_PARAM_COUNT; ++i)
        if (std::memcmp(&a.values[i], &b.values[i], 4) != 0)
            d.value = static_cast<int>(i), ++d.count;
    for (std::size_t i = 0; i < MATRIX_SLOTS; ++i) {
        if (a.slot_words[i] != b.slot_words[i])
            d.slot_word = static_cast<int>(i), ++d.count;
        if (std::memcmp(&a.depths[i], &b.depths[i], 4) != 0)
            d.depth = static_cast<int>(i), ++d.count;
    }
    if (a.ks_curve_word != b.ks_curve_word)
        d.ks = true, ++d.count;
    if (a.eg_curve_word != b.eg_curve_word)
        d.eg = true, ++d.count;
    return d;
}

// A value that changes whatever the id stores: away from the init patch, in range.
float probe_value(uint32_t id, const SharedParams& s) {
    if (id < ENGINE_PARAM_COUNT) {
        const ParamDesc& d = ENGINE_PARAMS[id];
        float target = s.values[id] == d.max ? d.min : d.max;
        // The host sends integer parameters as steps above the minimum. Id 22 runs from 1 to 32
        // and starts at 14, so the probe aims for 32 and sends 31.
        return d.kind == ParamKind::Int ? target - d.min : target;
    }
    if (id <= 304) {
        const uint32_t f = (id - 209) % 6;
        // The on switch has to be flipped from its current state; 13 fits even the four-bit fields
        // and differs from the initial ones.
        return f == 0 ? ((s.slot_words[(id - 209) / 6] & 1u) ? 0.f : 1.f) : 13.f;
    }
    if (id <= 312)
        return 0.5f;
    return 1.f;  // curve words: bit patterns differ from the init words
}

}  // namespace

TEST(SharedParams_Init, MatrixAndCurveWords) {
    SharedParams s = SharedParams::make();
    // Reads as source 2, destination 19 and switched on, with both curves and the scale source at
    // 0.
    EXPECT_EQ(s.slot_words[0], 0x02130001u);
    // Each operator has four bits, left curve in the low two and right curve in the next two; 8 is
    // binary 1000, so left is 0 and right is 2.
    EXPECT_EQ(s.ks_curve_word, 0x888888u);
    EXPECT_EQ(s.eg_curve_word, 0u);
    for (uint32_t o = 0; o < 6; ++o) {
        EXPECT_EQ(s.ks_curve(o, 0), 0);
        EXPECT_EQ(s.ks_curve(o, 1), 2);
    }
    for (std::size_t i = 0; i < MATRIX_SLOTS; ++i)
        EXPECT_EQ(s.depths[i], 0.f);
    for (uint32_t i = 0; i < MATRIX_SLOTS; ++i)
        EXPECT_EQ(s.matrix_row(i), default_matrix()[i]) << i;
}

TEST(SharedParams_Init, DefaultPatchValues) {
    const auto& v = default_param_values();
    struct Case {
        std::size_t index;
        float want;
    } cases[] = {{22, 14},    {27, 17},   {132, 5},  {156, 1},    {184, -20},   {208, 1}, {133, 6},  {134, 0},
                 {135, 5.6f}, {136, 400}, {162, 1},  {164, 0.6f}, {172, 0},     {178, 0}, {125, 62}, {4, 2},
                 {92, -5},    {142, 60},  {147, 48}, {185, 0},    {186, 20000}, {19, 0}};
    for (auto c : cases)
        EXPECT_EQ(v[c.index], c.want) << c.index;
    const auto& m = default_matrix();
    EXPECT_TRUE(m[2].on);
    EXPECT_EQ(m[2].curve, 1);
    EXPECT_EQ(m[2].depth, 0.f);
    EXPECT_EQ(m[6], MatrixRow{});
    // The first eight rows have no depth storage of their own: a row's depth must equal the plain
    // value at 161 plus its index.
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(m[i].depth, v[161 + i]) << "slot " << i + 1;
}

TEST(SharedParams_HostIds, EveryIdLandsWhereItShould) {
    const SharedParams init = SharedParams::make();
    // Runs past the last id, 330, to show that unknown ids leave the block untouched.
    for (uint32_t id = 0; id < 340; ++id) {
        SCOPED_TRACE("host id " + std::to_string(id));
        SharedParams s = init;
        patch_state::set(s, id, probe_value(id, init));
        Diff d = diff(init, s);
        if (id <= 208) {
            EXPECT_EQ(d.count, 1);
            EXPECT_EQ(d.value, static_cast<int>(id));
        } else if (id <= 304) {
            const int slot = static_cast<int>((id - 209) / 6);
            EXPECT_EQ(d.count, 1);
            EXPECT_EQ(d.slot_word, slot);
        } else if (id <= 312) {
            EXPECT_EQ(d.count, 1);
            // Depths are indexed by slot, so id 305 belongs to position 8, the ninth slot.
            EXPECT_EQ(d.depth, static_cast<int>(id - 297));
        } else if (id <= 324) {
            EXPECT_EQ(d.count, 1);
            EXPECT_TRUE(d.ks);
            // Ids alternate left and right for each operator: 316 is operator 2 right, 4 * 1 + 2 *
            // 1 = bit 6. The second check proves that the neighbouring curves keep their bits.
            const uint32_t shift = 4 * ((id - 313) / 2) + 2 * ((id - 313) % 2);
            EXPECT_EQ((s.ks_curve_word >> shift) & 3u, 1u);
            EXPECT_EQ(s.ks_curve_word & ~(3u << shift), init.ks_curve_word & ~(3u << shift));
        } else if (id <= 330) {
            EXPECT_EQ(d.count, 1);
            EXPECT_TRUE(d.eg);
            EXPECT_EQ(s.eg_curve_word, 1u << (id - 325));
        } else {
            EXPECT_EQ(d.count, 0);
        }
    }
}

TEST(SharedParams_HostIds, SlotFieldsLandInTheirBits) {
    struct Case {
        uint32_t field;
        float value;
        uint32_t mask;
        // The bit order is not the id order: field 4 sits low, just above the on bit, and field 5
        // lies above field 3. Each case masks out its own field, so the bits the slot held before
        // do not matter.
        uint32_t want;
    } cases[] = {{1, 7, 0xFF000000u, 7u << 24},
                 {2, 40, 0x00FF0000u, 40u << 16},
                 {3, 9, 0x00000F00u, 9u << 8},
                 {4, 11, 0x000000FEu, 11u << 1},
                 {5, 6, 0x0000F000u, 6u << 12}};
    for (auto c : cases) {
        SharedParams s = SharedParams::make();
        patch_state::set(s, 209 + 6 * 10 + c.field, c.value);  // slot 11
        EXPECT_EQ(s.slot_words[10] & c.mask, c.want) << "field " << c.field;
    }
}

TEST(SharedParams_HostIds, EdgeCases) {
    struct Case {
        uint32_t id;
        float value;
        const char* what;
        std::function<bool(const SharedParams&)> check;
    };
    // Out-of-range values are handled in two ways. Plain values, depths and the matrix source are
    // clamped, so source 300 becomes 255, while the narrow fields keep only their low bits: curve
    // 17 & 15 = 1 and scale source 130 & 127 = 2. Integer ids add the row's minimum before
    // clamping, so step 40 of id 22 is 41, stored as 32.
    const Case cases[] = {
        {22, 13, "op2-num step 13 stores 14", [](auto& s) { return s.values[22] == 14.f; }},
        {22, 40, "op2-num step 40 clamps to 32", [](auto& s) { return s.values[22] == 32.f; }},
        {143, 99, "peg-l1 step 99 stores 0", [](auto& s) { return s.values[143] == 0.f; }},
        {143, 0, "peg-l1 step 0 stores -99", [](auto& s) { return s.values[143] == -99.f; }},
        {184, 10, "master-volume clamps to 6", [](auto& s) { return s.values[184] == 6.f; }},
        {209, 0.49f, "slot 1 off", [](auto& s) { return (s.slot_words[0] & 1u) == 0; }},
        {209, 0.5f, "slot 1 on", [](auto& s) { return (s.slot_words[0] & 1u) == 1; }},
        {210, 2.5f, "source 3", [](auto& s) { return s.matrix_row(0).source == 3; }},
        {210, -4, "source 0", [](auto& s) { return s.matrix_row(0).source == 0; }},
        {210, 300, "source 255", [](auto& s) { return s.matrix_row(0).source == 255; }},
        {212, 17, "curve keeps 4 bits", [](auto& s) { return s.matrix_row(0).curve == 1; }},
        {213, 130, "scale by keeps 7 bits", [](auto& s) { return s.matrix_row(0).scale_by == 2; }},
        {305, 1.7f, "slot 9 depth clamps", [](auto& s) { return s.depths[8] == 1.f; }},
        {161, 1.7f, "mtx1-depth clamps", [](auto& s) { return s.values[161] == 1.f; }},
        {314, 2, "op1 right -Exp", [](auto& s) { return ((s.ks_curve_word >> 2) & 3u) == 2u; }},
        {314, 6, "low two bits", [](auto& s) { return ((s.ks_curve_word >> 2) & 3u) == 2u; }},
        {313, 3, "op1 left +Exp", [](auto& s) { return (s.ks_curve_word & 3u) == 3u; }},
        {326, 1, "op2 Lin", [](auto& s) { return s.eg_curve_word == 2u; }},
    };
    for (const Case& c : cases) {
        SharedParams s = SharedParams::make();
        patch_state::set(s, c.id, c.value);
        EXPECT_TRUE(c.check(s)) << c.what;
    }
}

TEST(SharedParams_HostIds, MatrixRowRawPacking) {
    SharedParams s = SharedParams::make();
    // The initialisers are depth, source, destination, curve, scale source, scale curve and on.
    // Scale source 130 loses its top bit and becomes 2, which shifted past the on bit gives the 4
    // in the expected word.
    MatrixRow r{0.25f, 4, 7, 2, 130, 3, true};
    s.set_matrix_row_raw(10, r);
    EXPECT_EQ(s.slot_words[10], (4u << 24) | (7u << 16) | (3u << 12) | (2u << 8) | 4u | 1u);
    EXPECT_EQ(s.matrix_row(10).scale_by, 2);
    // Row 3 is one of the first eight, so its depth goes to the plain value 161 + 3 = 164, clamped
    // from 2 to 1.
    s.set_matrix_row_raw(3, MatrixRow{2.f, 1, 1, 0, 0, 0, true});
    EXPECT_EQ(s.values[164], 1.f);
    s.set_matrix_row_raw(12, MatrixRow{-3.f, 1, 1, 0, 0, 0, true});
    EXPECT_EQ(s.depths[12], -1.f);
    SharedParams before = s;
    // Row 16 is one past the last, and the call must leave every byte as it was.
    s.set_matrix_row_raw(16, MatrixRow{1.f, 1, 1, 0, 0, 0, true});
    EXPECT_EQ(std::memcmp(&before, &s, sizeof s), 0);
}

// Whatever the host sends, the block only ever holds finite values inside each row's
// range; a value that is not a number falls back to the row's default.
TEST(SharedParams_HostIds, SweepStoresOnlyFiniteInRangeValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {nan,   -nan,   inf,   -inf, 3.4e38f, -3.4e38f,
                            -0.0f, 1e-40f, -1e9f, 1e9f, 0.5f,    255.5f};
    for (float v : values) {
        SharedParams s = SharedParams::make();
        // All ids are written into one block, including a few unknown ones, so the checks below
        // see the combined result.
        for (uint32_t id = 0; id < 335; ++id)
            patch_state::set(s, id, v);
        for (std::size_t i = 0; i < ENGINE_PARAM_COUNT; ++i) {
            const ParamDesc& d = ENGINE_PARAMS[i];
            const float x = s.values[i];
            ASSERT_TRUE(std::isfinite(x)) << d.id << " after " << v;
            ASSERT_GE(x, d.min) << d.id;
            ASSERT_LE(x, d.max) << d.id;
            // A zero must be stored as +0, so that blocks compared byte by byte do not differ in
            // the sign alone.
            ASSERT_FALSE(x == 0.f && std::signbit(x)) << d.id << " holds -0";
            // Only NaN is unequal to itself, so this check applies to the first two values of the
            // sweep.
            if (v != v) {
                ASSERT_EQ(x, d.def) << d.id << ": NaN falls back to the row default";
            }
        }
        for (float dpt : s.depths) {
            ASSERT_TRUE(std::isfinite(dpt));
            ASSERT_LE(std::fabs(dpt), 1.f);
        }
        // Six operators use four bits each here and one bit each in the envelope word; nothing may
        // spill above them.
        EXPECT_EQ(s.ks_curve_word >> 24, 0u);
        EXPECT_EQ(s.eg_curve_word >> 6, 0u);
    }
}

TEST(SharedParams_HostIds, NaNFallsBackToTheRowDefault) {
    SharedParams s = SharedParams::make();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        uint32_t id;
        // The fallback is the row's own default, not the initial patch: id 22 starts at 14 in the
        // patch but goes to 1.
        float want;
    } cases[] = {{19, 0.f}, {184, -20.f}, {186, 20000.f}, {22, 1.f}, {173, 375.f}, {165, 0.f}};
    for (auto c : cases) {
        patch_state::set(s, c.id, nan);
        EXPECT_EQ(s.values[c.id], c.want) << c.id;
    }
    patch_state::set(s, 305, nan);
    EXPECT_EQ(s.depths[8], 0.f);
    patch_state::set(s, 209, nan);  // On: NaN is not >= 0.5
    EXPECT_EQ(s.slot_words[0] & 1u, 0u);
}
