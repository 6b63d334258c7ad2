#include "zorta-engine/matrix.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine_fixture.hpp"
#include "zorta-engine/engine.hpp"
#include "zorta-engine/num.hpp"

using namespace engine_fixture;
using namespace zorta_engine;
using namespace zorta_engine::matrix;

namespace {

constexpr float RATE = 48000.0f;

// Host values that put a route into slot `slot` (1-based, 7..8 keep their depth in 167..168).
void set_slot(std::array<float, 335>& v, int slot, uint8_t source, uint8_t dest, float depth,
              uint8_t curve = 0) {
    const std::size_t b = 209 + 6 * (slot - 1);
    v[b + 0] = 1;
    v[b + 1] = source;
    v[b + 2] = dest;
    v[b + 3] = curve;
    v[b + 4] = 0;
    v[b + 5] = 0;
    if (slot <= 8) {
        v[161 + slot - 1] = depth;
    } else {
        v[305 + slot - 9] = depth;
    }
}

std::size_t sounding_voice(const ZortaEngine& e, std::size_t nth = 0) {
    const auto& st = e.core().alloc.stacks;
    for (std::size_t v = 0; v < st.size(); ++v)
        if (st[v].is_sounding() && nth-- == 0)
            return v;
    return st.size();
}

}  // namespace

TEST(MatrixCompile, OnlyCompleteSlotsRoute) {
    struct Case {
        MatrixRow row;
        float depth;
        bool routes;
    } cases[] = {
        {{0, 2, 19, 0, 0, 0, true}, 0.5f, true},    {{0, 2, 19, 0, 0, 0, true}, 0.0f, false},
        {{0, 0, 19, 0, 0, 0, true}, 0.5f, false},   {{0, 2, 0, 0, 0, 0, true}, 0.5f, false},
        {{0, 2, 19, 0, 0, 0, false}, 0.5f, false},  {{0, 2, 19, 0, 0, 0, true}, std::nanf(""), true},
        {{0, 12, 19, 0, 0, 0, true}, 0.5f, false},  {{0, 2, 52, 0, 0, 0, true}, 0.5f, false},
        {{0, 255, 19, 0, 0, 0, true}, 0.5f, false},
    };
    for (const Case& c : cases) {
        CompiledSlot s = compile_slot(c.row, c.depth);
        EXPECT_EQ(s.routes(), c.routes)
            << int(c.row.source) << "->" << int(c.row.dest) << " depth " << c.depth;
        RouteList list = RouteList::from_slots(&s, 1);
        EXPECT_EQ(list.count, c.routes ? 1u : 0u);
    }
    CompiledSlot abs_exp = compile_slot({0, 1, 1, 7, 12, 13, true}, 1.0f);
    EXPECT_EQ(abs_exp.curve_polarity, 2);
    EXPECT_EQ(abs_exp.curve_shape, 1);
    EXPECT_EQ(abs_exp.scale_by, 0);  // 12 is no source
    EXPECT_EQ(abs_exp.scale_polarity, 0);
    EXPECT_EQ(abs_exp.scale_shape, 0);
}

TEST(MatrixCompile, DepthScaling) {
    struct Case {
        uint8_t dest;
        float depth, want;
    } cases[] = {{1, 0.5f, 3.0f},  {19, -1.0f, -24.0f}, {28, 0.5f, 2.0f},  {27, 0.5f, 3.5f},
                 {33, 0.5f, 3.0f}, {20, 1.0f, 4.0f},    {43, 0.25f, 1.0f}, {51, 0.5f, 2.0f},
                 {2, 0.7f, 0.7f},  {22, -0.3f, -0.3f}};
    for (auto c : cases)
        EXPECT_FLOAT_EQ(scaled_depth(c.dest, c.depth), c.want) << int(c.dest);
}

TEST(MatrixCompile, RowsOneToEightTakeTheirDepthFromTheParameters) {
    EngineParams p = EngineParams::from_shared(SharedParams::make());
    p.matrix[0].depth = 0.9f;
    p.mtx_depths[0] = -0.25f;
    p.matrix[9].depth = 0.4f;
    auto slots = compile_slots(p);
    EXPECT_EQ(slots[0].depth, -0.25f);
    EXPECT_EQ(slots[9].depth, 0.4f);
}

TEST(MatrixPitchLinks, ConnectedRatioOperators) {
    using zorta_engine::engine::pitch_link_masks;
    auto a1 = pitch_link_masks(1, 0);
    EXPECT_EQ(a1[0], 0b000011);
    EXPECT_EQ(a1[2], 0b111100);
    auto fixed4 = pitch_link_masks(1, 1u << 3);
    EXPECT_EQ(fixed4[2], 0b000100);
    EXPECT_EQ(fixed4[4], 0b110000);
    EXPECT_EQ(fixed4[3], 0);
    auto a32 = pitch_link_masks(32, 0);
    for (unsigned k = 0; k < 6; ++k)
        EXPECT_EQ(a32[k], 1u << k);
}

TEST(MatrixVoice, Lfo2DelayAndFade) {
    DenormalsOff ftz;
    ZortaEngine e(RATE);
    auto v = init_host_values();
    v[134] = 4;    // LFO 2 Pulse: +-1, so the amount shows the amplitude
    v[136] = 400;  // delay ms
    v[137] = 320;  // fade ms
    set_slot(v, 7, src::LFO2, dst::DELAY_MIX, 1.0f);
    seed(e, v);
    e.note(NoteEvent::note_on(0, 60, 1.0f));
    e.apply_queued();
    const std::size_t voice = sounding_voice(e);
    auto amount = [&] { return std::fabs(e.core().voice_matrix[voice].acc[dst::DELAY_MIX - 1][0]); };
    // Runs of 32 frames at 48 kHz are 2/3 ms; the amplitude is read at the end of each run.
    struct Point {
        std::size_t frames;
        float want;
    } points[] = {{19200 - 96, 0.0f}, {26880, 0.5f}, {34560, 1.0f}, {48000, 1.0f}};
    std::size_t done = 0;
    for (auto p : points) {
        render(e, p.frames - done, 32);
        done = p.frames;
        EXPECT_NEAR(amount(), p.want, 0.01f) << p.frames << " frames";
    }
}

TEST(MatrixVoice, ModWheelToLfo1RateAveragesOverVoices) {
    DenormalsOff ftz;
    ZortaEngine e(RATE);
    auto v = init_host_values();
    v[164] = 1.0f;  // slot 4: Mod Wheel -> LFO 1 Rate at full depth
    seed(e, v);
    e.note(NoteEvent::note_on(0, 60, 1.0f));
    e.note(NoteEvent::note_on(0, 64, 1.0f));
    e.note(NoteEvent::raw_midi(0xB0, 1, 127));
    render(e, 32, 32);
    EXPECT_FLOAT_EQ(e.core().lfo1_rate_mod, 4.0f);
    render(e, 32, 32);
    EXPECT_FLOAT_EQ(e.core().lfo1_rate_mult, 16.0f);
}

TEST(MatrixVoice, FeedbackAmountClampsAtSeven) {
    DenormalsOff ftz;
    ZortaEngine e(RATE);
    auto v = init_host_values();  // feedback 6, algorithm 5 feeds operator 6 back
    set_slot(v, 7, src::MOD_WHEEL, dst::FEEDBACK, 2.0f / 7.0f);
    seed(e, v);
    e.note(NoteEvent::raw_midi(0xB0, 1, 127));
    e.note(NoteEvent::note_on(0, 60, 1.0f));
    render(e, 32, 32);
    const Stack& s = e.core().alloc.stacks[sounding_voice(e)];
    EXPECT_FLOAT_EQ(s.ops[5].fb_gain[0], 0.5f);
    EXPECT_EQ(s.ops[0].fb_gain[0], 0.0f);
    // The wheel back at rest: the patch's own feedback 6 again, 2^-2.
    e.note(NoteEvent::raw_midi(0xB0, 1, 0));
    render(e, 32, 32);
    EXPECT_FLOAT_EQ(s.ops[5].fb_gain[0], 0.25f);
    EXPECT_EQ(s.ops[0].fb_gain[0], 0.0f);
}

TEST(MatrixVoice, EgRateRoutesActAtNoteStartOnly) {
    DenormalsOff ftz;
    ZortaEngine e(RATE), plain(RATE);
    auto v = init_host_values();
    set_slot(v, 7, src::MOD_WHEEL, dst::GLOBAL_EG_RATE, 0.25f);  // 1 octave at full wheel: rates x 2
    seed(e, v);
    seed(plain, init_host_values());
    e.note(NoteEvent::note_on(0, 60, 1.0f));
    plain.note(NoteEvent::note_on(0, 60, 1.0f));
    render(e, 64, 32);
    render(plain, 64, 32);
    const std::size_t first = sounding_voice(e);
    const float before = e.core().alloc.stacks[first].eg[0].log_rate[1][0];
    EXPECT_EQ(before, plain.core().alloc.stacks[sounding_voice(plain)].eg[0].log_rate[1][0]);
    e.note(NoteEvent::raw_midi(0xB0, 1, 127));
    render(e, 64, 32);
    EXPECT_EQ(e.core().alloc.stacks[first].eg[0].log_rate[1][0], before);  // sounding: untouched
    e.note(NoteEvent::note_on(0, 67, 1.0f));
    plain.note(NoteEvent::note_on(0, 67, 1.0f));
    render(e, 32, 32);
    render(plain, 32, 32);
    const Stack& fast = e.core().alloc.stacks[sounding_voice(e, 1)];
    const Stack& ref = plain.core().alloc.stacks[sounding_voice(plain, 1)];
    EXPECT_EQ(fast.key, 67);
    EXPECT_FLOAT_EQ(fast.eg[0].log_rate[1][0], 2.0f * ref.eg[0].log_rate[1][0]);
}

TEST(MatrixVoice, NoteOnAnIdleVoiceRampsUpFromSilence) {
    DenormalsOff ftz;
    ZortaEngine e(RATE);
    seed(e, sine_patch());
    e.note(NoteEvent::note_on(0, 69, 1.0f));
    const std::size_t late = e.latency();
    Stereo s = render(e, 32 + late, 32);
    const std::size_t voice = sounding_voice(e);
    EXPECT_TRUE(e.core().voice_modulated[voice]);
    EXPECT_TRUE(e.core().voice_matrix[voice].ramps.levels);
    // The first frames are much quieter than the end of the run.
    float head = 0, tail = 0;
    for (std::size_t i = 0; i < 8; ++i)
        head = std::max(head, std::fabs(s.l[late + i]));
    for (std::size_t i = 24; i < 32; ++i)
        tail = std::max(tail, std::fabs(s.l[late + i]));
    EXPECT_LT(head, tail);
}

TEST(MatrixVoice, PanAmountClampsToFullRight) {
    DenormalsOff ftz;
    ZortaEngine e(RATE);
    auto v = sine_patch();
    set_slot(v, 7, src::MOD_WHEEL, dst::op_pan(1), 1.0f);
    set_slot(v, 8, src::MOD_WHEEL, dst::op_pan(1), 1.0f);
    seed(e, v);
    e.note(NoteEvent::raw_midi(0xB0, 1, 127));
    e.note(NoteEvent::note_on(0, 69, 1.0f));
    render(e, 32, 32);
    const Stack& s = e.core().alloc.stacks[sounding_voice(e)];
    EXPECT_NEAR(s.pan_left.op[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR(s.pan_right.op[0][0], 1.0f / std::sqrt(6.0f), 1e-6f);  // six carriers share the level
}

TEST(MatrixVoice, EffectMixReturnsWhenTheAverageGoesBackToZero) {
    DenormalsOff ftz;
    ZortaEngine e(RATE);
    auto v = init_host_values();
    v[172] = 1.0f;  // delay on, mix 0.25
    set_slot(v, 7, src::MOD_WHEEL, dst::DELAY_MIX, 0.5f);
    seed(e, v);
    e.note(NoteEvent::note_on(0, 60, 1.0f));
    e.note(NoteEvent::raw_midi(0xB0, 1, 127));
    render(e, 9600, 32);
    EXPECT_NEAR(e.core().effects.delay().wet(), 0.75f, 1e-3f);
    // The wheel at rest: no further block or parameter change is needed.
    e.note(NoteEvent::raw_midi(0xB0, 1, 0));
    render(e, 9600, 32);
    EXPECT_NEAR(e.core().effects.delay().wet(), 0.25f, 1e-3f);
}

namespace {

// Aligned as a stack's rows are.
struct Lane0Rows {
    alignas(32) float env[OPS][LANES];
    alignas(32) float offset[OPS][LANES];
    alignas(32) float prev[OPS][LANES];
    alignas(32) float inc[OPS][LANES];
};

uint32_t bits_of(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// The bits, with every not-a-number as one: which of two not-a-numbers an add keeps
// follows the order the compiler gives its operands, and clang may swap them.
uint32_t bits_or_nan(float x) {
    return std::isnan(x) ? 0x7FC00000u : bits_of(x);
}

// The narrow and the wide form left the same rows.
void same_rows(const Lane0Rows& narrow, const Lane0Rows& wide, int trial) {
    for (std::size_t i = 0; i < OPS; ++i) {
        for (std::size_t l = 0; l < LANES; ++l) {
            ASSERT_EQ(bits_or_nan(narrow.offset[i][l]), bits_or_nan(wide.offset[i][l]))
                << trial << " " << i << " " << l;
            ASSERT_EQ(bits_or_nan(narrow.prev[i][l]), bits_or_nan(wide.prev[i][l]))
                << trial << " " << i << " " << l;
            ASSERT_EQ(bits_or_nan(narrow.inc[i][l]), bits_or_nan(wide.inc[i][l]))
                << trial << " " << i << " " << l;
        }
    }
}

}  // namespace

// Both forms of the lane-0 level ramp give the same bits on every value they can meet:
// increments on either side of the snap, levels past the gain's ceiling and below 0,
// signed zeros, infinities, not-a-numbers (alone and in both factors of a product),
// denormals and routed amounts; lanes 1..7 are left alone.
TEST(MatrixLevelRamps, Lane0FormsGiveTheSameBits) {
    if (!wide_cooking())
        GTEST_SKIP() << "no AVX2: only one form runs here";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float pool[] = {0.0f,  -0.0f, 1e-10f, 64e-9f, 63e-9f, 0.5f, 1.0f,   1.8340081f, 1.8340082f, 2.5f,
                          -0.5f, -1.0f, nan,    -nan,   inf,    -inf, 1e-40f, -1e-40f,    0.25f,      3e-7f};
    constexpr std::size_t POOL = sizeof pool / sizeof pool[0];
    uint32_t seed = 12345;
    auto pick = [&]() {
        seed = seed * 1664525u + 1013904223u;
        const uint32_t r = seed >> 8;
        // Half from the pool, half spread over [-0.5, 2.5).
        return (r & 1u) ? pool[(r >> 1) % POOL] : static_cast<float>(r >> 1) / 2796202.7f - 0.5f;
    };
    const float lengths[] = {1.0f, 8.0f, 64.0f, 1024.0f};
    int settled_seen = 0, moving_seen = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        Lane0Rows start{};
        for (std::size_t i = 0; i < OPS; ++i) {
            for (std::size_t l = 0; l < LANES; ++l) {
                start.env[i][l] = pick();
                start.offset[i][l] = pick();
                start.prev[i][l] = pick();
                start.inc[i][l] = pick();
            }
            // A share of steady operators: the envelope where it was, the offset at 0.
            if (trial % 3 == 0) {
                start.prev[i][0] = start.env[i][0];
                start.offset[i][0] = trial % 2 ? 0.0f : -0.0f;
            }
        }
        float amounts[8] = {};
        const bool routed = trial % 4 == 1;
        for (std::size_t i = 0; routed && i < OPS; ++i)
            amounts[i] = pick();
        const float n = lengths[trial % 4];

        Lane0Rows narrow = start, wide = start;
        bool narrow_settled = true, wide_settled = false;
        const bool narrow_moves = lane0_level_ramps(narrow.env, narrow.offset, narrow.prev, narrow.inc,
                                                    routed ? amounts : nullptr, n, narrow_settled, false);
        const bool wide_moves = lane0_level_ramps(wide.env, wide.offset, wide.prev, wide.inc,
                                                  routed ? amounts : nullptr, n, wide_settled, true);
        ASSERT_EQ(narrow_moves, wide_moves) << "trial " << trial;
        ASSERT_EQ(narrow_settled, wide_settled) << "trial " << trial;
        settled_seen += narrow_settled;
        moving_seen += narrow_moves;
        ASSERT_NO_FATAL_FAILURE(same_rows(narrow, wide, trial));
        for (std::size_t i = 0; i < OPS; ++i) {
            for (std::size_t l = 1; l < LANES; ++l) {
                ASSERT_EQ(bits_of(wide.offset[i][l]), bits_of(start.offset[i][l]));
                ASSERT_EQ(bits_of(wide.prev[i][l]), bits_of(start.prev[i][l]));
                ASSERT_EQ(bits_of(wide.inc[i][l]), bits_of(start.inc[i][l]));
            }
        }
    }
    // The trials reach both outcomes.
    EXPECT_GT(settled_seen, 10);
    EXPECT_GT(moving_seen, 10);
}

// The phase words of eight lanes, both forms against the plain formula: phases and
// amounts that wrap either way, land on whole cycles, sit a hair below zero (whose
// product rounds up to a full cycle and saturates), reach toward 2^31, or are out of
// range or not numbers (then nothing is written and the caller takes the plain path).
TEST(MatrixPhaseOffsets, EightLaneFormsMatchThePlainFormula) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float pool[] = {
        0.0f,    -0.0f,       0.25f, -0.25f, 1.0f,    -1.0f,  0.999999f,
        -1e-30f, 1e-30f,      1e-8f, -1e-8f, 7.5f,    -3.75f, 2.5e9f,
        -2.1e9f, 2.147483e9f, nan,   0.125f, 1234.5f, -0.5f,  std::numeric_limits<float>::infinity()};
    constexpr std::size_t POOL = sizeof pool / sizeof pool[0];
    const double phases[] = {0.0, 0.5, 0.999999999, 0.1234567, -0.0};
    uint32_t seed = 777;
    int inside_seen = 0, outside_seen = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        float amount[8];
        for (float& a : amount) {
            seed = seed * 1664525u + 1013904223u;
            const uint32_t r = seed >> 8;
            // Mostly amounts that stay in range, some from the pool's edges.
            a = (r % 8 == 0) ? pool[(r >> 3) % POOL] : static_cast<float>(r % 20000) / 1000.0f - 10.0f;
        }
        const double phase = phases[trial % 5];
        for (const bool wide : {false, true}) {
            if (wide && !wide_cooking())
                continue;
            uint32_t out[8];
            for (uint32_t& o : out)
                o = 0xDEADBEEFu;
            const bool inside = phase_offsets8(phase, amount, out, wide);
            bool expect_inside = true;
            for (float a : amount)
                expect_inside = expect_inside && std::fabs(phase + static_cast<double>(a)) < 2147483648.0;
            ASSERT_EQ(inside, expect_inside) << "trial " << trial << " wide " << wide;
            (inside ? inside_seen : outside_seen) += 1;
            for (std::size_t l = 0; l < 8; ++l) {
                const double y = phase + static_cast<double>(amount[l]);
                const uint32_t plain = num::trunc_u32(((y - std::floor(y)) + 0.0) * num::PHASE_CYCLE);
                ASSERT_EQ(out[l], inside ? plain : 0xDEADBEEFu)
                    << "trial " << trial << " lane " << l << " wide " << wide << " y " << y;
            }
        }
    }
    EXPECT_GT(inside_seen, 100);
    EXPECT_GT(outside_seen, 100);
}

// Both forms of the eight-lane level ramps give the same bits (not-a-numbers aside, as
// above) and the same findings, at
// every density, with and without amounts, over the values the lane-0 test draws from
// (an amount below -1 on a silent envelope gives a target of -0).
TEST(MatrixLevelRamps, EightLaneFormsGiveTheSameBits) {
    if (!wide_cooking())
        GTEST_SKIP() << "no AVX2: only one form runs here";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float pool[] = {0.0f, -0.0f, 1e-10f, 64e-9f, 0.5f,   1.0f,    1.8340081f, 2.5f, -0.5f,
                          nan,  -nan,  inf,    -inf,   1e-40f, -1e-40f, 0.25f,      -2.0f};
    constexpr std::size_t POOL = sizeof pool / sizeof pool[0];
    uint32_t seed = 4242;
    auto pick = [&]() {
        seed = seed * 1664525u + 1013904223u;
        const uint32_t r = seed >> 8;
        return (r & 1u) ? pool[(r >> 1) % POOL] : static_cast<float>(r >> 1) / 2796202.7f - 0.5f;
    };
    unsigned seen = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        Lane0Rows start{};
        Accumulator acc{};
        uint64_t rows_written = 0;
        for (std::size_t i = 0; i < OPS; ++i) {
            for (std::size_t l = 0; l < LANES; ++l) {
                start.env[i][l] = pick();
                start.offset[i][l] = pick();
                start.prev[i][l] = pick();
                start.inc[i][l] = pick();
                acc[dst::op_level(static_cast<unsigned>(i + 1)) - 1u][l] = pick();
            }
            if (trial % 3 == 0) {
                for (std::size_t l = 0; l < LANES; ++l) {
                    start.prev[i][l] = start.env[i][l];
                    start.offset[i][l] = (l + trial) % 5 == 0 ? -0.0f : 0.0f;
                }
            }
            // A row whose bit is not written is read as none, whatever it holds.
            if ((trial + i) % 3 == 0)
                rows_written |= uint64_t{1} << (dst::op_level(static_cast<unsigned>(i + 1)) - 1u);
        }
        const std::size_t heard = static_cast<std::size_t>(trial) % (LANES + 1);
        const float n = trial % 2 ? 8.0f : 256.0f;
        Lane0Rows narrow = start, wide = start;
        const unsigned a = level_row_ramps(narrow.offset, narrow.prev, narrow.inc, narrow.env, acc,
                                           rows_written, heard, n, false);
        const unsigned b =
            level_row_ramps(wide.offset, wide.prev, wide.inc, wide.env, acc, rows_written, heard, n, true);
        ASSERT_EQ(a, b) << "trial " << trial;
        seen |= 1u << a;
        ASSERT_NO_FATAL_FAILURE(same_rows(narrow, wide, trial));
    }
    // Every finding turns up: settled, moving, an offset at -0, an unheard one at -0.
    EXPECT_TRUE(seen & 0x01u);
    EXPECT_TRUE(seen & 0xAAu);
    EXPECT_TRUE(seen & 0xCCu);
    EXPECT_TRUE(seen & 0xF0u);
}
