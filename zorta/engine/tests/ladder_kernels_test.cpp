// The vector kernels against the plain per-lane loop they replaced: every
// instruction set must give the same bits, run after run, on random settings.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "zorta-engine/ladder.hpp"

namespace {

using namespace zorta_engine::ladder;

// ---- The scalar reference: one chunk, lane by lane, sample by sample. ----

float ref_tanh_ratio(float z) {
    // Gives tanh(z) / z, so a stage can multiply its input by the result. At z = 0 the fraction is
    // 10395 / 10395 = 1, with no division by zero. From 4.3731 on, 1 / |z| holds the product at
    // exactly full saturation; both branches give about 0.229 there. The grouping of the terms is
    // part of the reference, because float arithmetic rounds differently in another order.
    const float a = std::fabs(z);
    const float z2 = z * z, z4 = z2 * z2, z6 = z4 * z2;
    const float pade = (10395.0f + 1260.0f * z2 + 21.0f * z4) / (10395.0f + 4725.0f * z2 + 210.0f * z4 + z6);
    return a < 4.3731f ? pade : 1.0f / a;
}

// Each response is a weighted sum of the loop input u and the stage outputs. For a constant signal
// the stages all equal u, so the four-pole Hp gives 1 - 4 + 6 - 4 + 1 = 0 and Notch gives 1 - 2 +
// 2 = 1. Notch has a single form and takes no notice of the slope.
float ref_respond(FilterMode mode, bool four, float u, float y1, float y2, float y3, float y4) {
    switch (mode) {
    case FilterMode::Lp:
        return four ? y4 : y2;
    case FilterMode::Hp:
        return four ? u - 4.0f * y1 + 6.0f * y2 - 4.0f * y3 + y4 : u - 2.0f * y1 + y2;
    case FilterMode::Bp:
        return four ? 4.0f * y2 - 8.0f * y3 + 4.0f * y4 : 2.0f * y1 - 2.0f * y2;
    case FilterMode::Notch:
        return u - 2.0f * y1 + 2.0f * y2;
    }
    return 0.0f;
}

// Slot s owns two lanes, 2s for left and 2s + 1 for right. States and gains are loaded from the
// bank by voice number, run through all samples, and written back at the end, so consecutive calls
// continue one another.
void ref_filter_chunk(VoiceFilterBank& bank, const ChunkSlot* slots, std::size_t count, const float* lane_buf,
                      std::size_t len, FilterMode mode, bool four, float* mix_l, float* mix_r) {
    std::array<LadderVoiceState, LANES> st{};
    std::array<float, LANES> gain{}, inc{}, tgt{};
    for (std::size_t s = 0; s < SLOTS; ++s) {
        for (std::size_t ch = 0; ch < 2; ++ch) {
            LadderVoiceState& l = st[2 * s + ch];
            l = LadderVoiceState{};
            // Neutral values for lanes without a voice: no feedback and a gain of 1. Together with
            // a zero input they keep the arithmetic finite, and the mix loop leaves these lanes
            // out.
            l.g = 0.5f, l.k = 0.0f, l.d = 1.0f;
            gain[2 * s + ch] = tgt[2 * s + ch] = 1.0f;
        }
        if (s >= count)
            continue;
        const std::size_t v = slots[s].voice;
        const float sum = slots[s].idle ? 0.0f : slots[s].carrier_sum;
        // The peak is raised before the target is worked out, so the ratio of sum to peak cannot
        // exceed 1 for the current run.
        if (sum > bank.peak[v])
            bank.peak[v] = sum;
        const float h = compensation_target(slots[s].resonance, sum, bank.peak[v]);
        const float stored = bank.out_gain[v];
        for (std::size_t ch = 0; ch < 2; ++ch) {
            gain[2 * s + ch] = stored;
            // The gain moves linearly from the stored value to the target. From 1 to 0 over 4
            // samples the step is -0.25 and the samples use 0.75, 0.5, 0.25 and 0.
            inc[2 * s + ch] = len > 0 ? (h - stored) / static_cast<float>(len) : 0.0f;
            tgt[2 * s + ch] = h;
        }
        st[2 * s] = bank.left[v];
        st[2 * s + 1] = bank.right[v];
    }
    for (std::size_t i = 0; i < len; ++i) {
        std::array<float, LANES> out{};
        for (std::size_t l = 0; l < LANES; ++l) {
            LadderVoiceState& q = st[l];
            // The last sample takes the target itself, so rounding errors added up by the steps do
            // not reach the next run.
            gain[l] = i + 1 == len ? tgt[l] : gain[l] + inc[l];
            const float gl = gain[l];
            // The input is divided by the gain that later multiplies the output. The floor of
            // 0.001 prevents a division by zero when full compensation brings the gain to 0.
            const float x = (l < 2 * count ? lane_buf[i * LANES + l] : 0.0f) / (gl > 0.001f ? gl : 0.001f);
            // Solves the feedback loop without iterating. With the saturation ratios of the
            // previous sample the last stage is P * u + S, where S comes from the stored states
            // alone. Putting that into u = x - k * (P * u + S) gives the division below.
            const float G = q.g, c = 1.0f - G;
            const float a1 = G * q.t1, a2 = G * q.t2, a3 = G * q.t3, a4 = G * q.t4;
            const float P = a1 * a2 * a3 * a4;
            const float S = ((a2 * c * q.s1 + c * q.s2) * a3 + c * q.s3) * a4 + c * q.s4;
            const float u = (x - q.k * S) / (1.0f + q.k * P);
            // The ratios are now renewed from the actual stage inputs, in order, since each stage
            // feeds the next. They are stored for the following sample's estimate.
            const float t1 = ref_tanh_ratio(q.d * u);
            const float y1 = G * t1 * u + c * q.s1;
            const float t2 = ref_tanh_ratio(q.d * y1);
            const float y2 = G * t2 * y1 + c * q.s2;
            const float t3 = ref_tanh_ratio(q.d * y2);
            const float y3 = G * t3 * y2 + c * q.s3;
            const float t4 = ref_tanh_ratio(q.d * y3);
            const float y4 = G * t4 * y3 + c * q.s4;
            // Trapezoidal update: the new state is twice the output minus the old state, so it
            // must follow the computation of all four outputs.
            q.s1 = 2.0f * y1 - q.s1, q.s2 = 2.0f * y2 - q.s2, q.s3 = 2.0f * y3 - q.s3,
            q.s4 = 2.0f * y4 - q.s4;
            q.t1 = t1, q.t2 = t2, q.t3 = t3, q.t4 = t4;
            out[l] = gl * ref_respond(mode, four, u, y1, y2, y3, y4);
        }
        // The slots are summed first and the sum is added to the mix once. Adding each slot
        // straight to the mix would round differently and change the bits.
        float sl = 0.0f, sr = 0.0f;
        for (std::size_t s = 0; s < count; ++s) {
            sl += out[2 * s];
            sr += out[2 * s + 1];
        }
        mix_l[i] += sl;
        mix_r[i] += sr;
    }
    for (std::size_t s = 0; s < count; ++s) {
        const std::size_t v = slots[s].voice;
        bank.left[v] = st[2 * s];
        bank.right[v] = st[2 * s + 1];
        bank.out_gain[v] = tgt[2 * s];
        // A non-finite value would circulate in the feedback for good, so the voice starts over.
        // An idle voice whose target is 0 has nothing more to be heard and is cleared too, with
        // its gain back at 1.
        if (!bank.left[v].finite() || !bank.right[v].finite() || (tgt[2 * s] == 0.0f && slots[s].idle)) {
            bank.left[v].restart();
            bank.right[v].restart();
            bank.out_gain[v] = 1.0f;
        }
    }
}

// ---- Random runs. ----

template <class T>
bool same_bits(const T& a, const T& b) {
    // Compares the raw bytes, so NaNs with equal bits match and zeros of different sign do not.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}
// Vectors need their own overload: the bytes of a vector object hold its pointers, not its
// elements.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

struct Rig {
    VoiceFilterBank bank;
    std::array<OtaLadderLanes, CHUNKS> lanes;
    std::vector<float> ml = std::vector<float>(MAX_LEN), mr = std::vector<float>(MAX_LEN);
};

class LadderKernelsMatch : public ::testing::TestWithParam<LadderKernels> {};

TEST_P(LadderKernelsMatch, RandomRunsGiveTheScalarBits) {
    const LadderKernels set = GetParam();
    if (!kernels_supported(set))
        GTEST_SKIP() << "this processor lacks the instruction set";
    // A fixed seed repeats the same trials, so the trial and run numbers in a failure message can
    // be reached again.
    std::mt19937 rng(20261221);
    auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const FilterMode modes[] = {FilterMode::Lp, FilterMode::Hp, FilterMode::Bp, FilterMode::Notch};
    const float rates[] = {44100, 48000, 88200, 96000, 192000, 384000};

    for (int trial = 0; trial < 40; ++trial) {
        Rig fast, ref;
        const FilterMode mode = modes[pick(4)];
        const bool four = pick(2) == 1;
        const float fs = rates[pick(6)];
        // Per voice: the settings stay for the trial, the states carry over between runs.
        // Every fourth trial holds the gains at 1 below the compensation's resonance, but
        // for voice 5, which starts at 0.5: whole groups then keep a gain of exactly 1.
        const bool steady = trial % 4 == 3;
        std::array<float, VOICES> key{}, res{};
        for (std::size_t v = 0; v < VOICES; ++v) {
            key[v] = uni(0, 127);
            // One voice in three has a resonance of exactly 1, where compensation is in full
            // effect. Steady trials scale it to at most 0.9.
            res[v] = pick(3) == 0 ? 1.0f : uni(0, 1);
            if (steady)
                res[v] *= 0.9f;
            const FilterSmoother::Values sv{std::exp2(uni(4, 14.3f)), res[v], std::exp2(uni(0, 6))};
            const VoiceFilterMod mod{uni(-2, 2), 0.0f, uni(-1, 1)};
            // The coefficients are worked out once and copied, so both sides start from identical
            // bits. The returned resonance replaces the setting, because it is the one the slots
            // have to pass on.
            res[v] = set_stack_filter_coeffs(fast.bank.left[v], fast.bank.right[v], sv, uni(0, 1), mode, fs,
                                             key[v], mod);
            ref.bank.left[v] = fast.bank.left[v];
            ref.bank.right[v] = fast.bank.right[v];
            // A quarter of the voices start between 0 and 0.002, around the 0.001 floor of the
            // input division.
            fast.bank.out_gain[v] = ref.bank.out_gain[v] = pick(4) == 0 ? uni(0, 0.002f) : uni(0, 1);
            if (steady)
                fast.bank.out_gain[v] = ref.bank.out_gain[v] = v == 5 ? 0.5f : 1.0f;
        }
        // From a lone voice (one vector group) up to all twenty.
        const unsigned skip_in_8 = trial % 3 == 0 ? 7 : trial % 3 == 1 ? 2 : 0;
        for (int run = 0; run < 6; ++run) {
            const std::size_t len = pick(5) == 0 ? 1 + pick(3) : 1 + pick(MAX_LEN);
            // Voices in index order, some not taking a slot, so chunks come out partly filled.
            std::array<ChunkSlot, CHUNKS * SLOTS> slots{};
            std::size_t used = 0;
            for (std::size_t v = 0; v < VOICES; ++v) {
                if (rng() % 8 < skip_in_8)
                    continue;
                const bool idle = pick(4) == 0;
                slots[used++] = ChunkSlot{v, res[v], idle ? 0.0f : (pick(6) == 0 ? 0.0f : uni(0, 2)), idle};
            }
            std::array<std::size_t, CHUNKS> counts{};
            // With 8 slots to a chunk, 13 used slots give counts of 8 and 5, and the rounded-up
            // division gives 2 chunks.
            for (std::size_t s = 0; s < used; ++s)
                ++counts[s / SLOTS];
            const std::size_t chunks = (used + SLOTS - 1) / SLOTS;
            // Inputs from quiet to far into saturation; idle slots and padding lanes carry
            // junk the filter must ignore only where the path would have zeroed it.
            std::vector<float> buf(CHUNKS * MAX_LEN * LANES);
            const float amp = std::exp2(uni(-12, 10));
            for (float& x : buf)
                x = uni(-amp, amp);
            for (std::size_t s = 0; s < used; ++s) {
                if (!slots[s].idle)
                    continue;
                // Finds the left lane of the slot. Slot 10 is the third one in chunk 1, so its
                // samples lie in lanes 4 and 5 of that chunk.
                float* at = buf.data() + (s / SLOTS) * MAX_LEN * LANES + 2 * (s % SLOTS);
                for (std::size_t i = 0; i < len; ++i)
                    at[i * LANES] = at[i * LANES + 1] = 0.0f;
            }
            // The whole buffers are filled and later compared, beyond len too, so a kernel that
            // writes past the run's end is caught.
            for (std::size_t i = 0; i < MAX_LEN; ++i) {
                fast.ml[i] = ref.ml[i] = uni(-1, 1);  // the mix is added to, not overwritten
                fast.mr[i] = ref.mr[i] = uni(-1, 1);
            }
            filter_chunks(set, fast.lanes.data(), fast.bank, slots.data(), counts.data(), chunks, buf.data(),
                          MAX_LEN * LANES, len, mode, four, fast.ml.data(), fast.mr.data());
            for (std::size_t c = 0; c < chunks; ++c) {
                // The chunks are taken in ascending order because each adds to the same mix, and
                // another order could round differently.
                ref_filter_chunk(ref.bank, slots.data() + c * SLOTS, counts[c],
                                 buf.data() + c * MAX_LEN * LANES, len, mode, four, ref.ml.data(),
                                 ref.mr.data());
            }
            ASSERT_TRUE(same_bits(fast.ml, ref.ml) && same_bits(fast.mr, ref.mr))
                << "trial " << trial << " run " << run << " mode " << int(mode) << " four " << four << " len "
                << len;
            // Goes over all voices, including those without a slot in this run, whose state must
            // stay as it was.
            for (std::size_t v = 0; v < VOICES; ++v) {
                ASSERT_TRUE(same_bits(fast.bank.left[v], ref.bank.left[v]) &&
                            same_bits(fast.bank.right[v], ref.bank.right[v]) &&
                            same_bits(fast.bank.out_gain[v], ref.bank.out_gain[v]) &&
                            same_bits(fast.bank.peak[v], ref.bank.peak[v]))
                    << "trial " << trial << " run " << run << " voice " << v;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachInstructionSet, LadderKernelsMatch,
                         ::testing::Values(LadderKernels::Sse2, LadderKernels::Avx2), [](const auto& info) {
                             return info.param == LadderKernels::Sse2 ? "Sse2" : "Avx2";
                         });

TEST(LadderKernels, SingleChunkEntryMatchesTheScalarLoop) {
    // filter_chunk on its own, with a caller's plain buffer of exactly len x 16 values.
    std::mt19937 rng(7);
    auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    VoiceFilterBank fast, ref;
    OtaLadderLanes lanes;
    std::array<ChunkSlot, 3> slots{};
    for (std::size_t s = 0; s < slots.size(); ++s) {
        // Voices 5, 9 and 13 sit in slots 0, 1 and 2, so code that indexes the bank by slot
        // instead of voice would fail.
        const std::size_t v = 5 + 4 * s;
        set_stack_filter_coeffs(fast.left[v], fast.right[v], {2000.0f * float(s + 1), 0.97f, 8.0f}, 0,
                                FilterMode::Bp, 96000, 60, {});
        ref.left[v] = fast.left[v];
        ref.right[v] = fast.right[v];
        slots[s] = ChunkSlot{v, 0.97f, uni(0, 1), false};
    }
    // The bank carries over from one length to the next, while the buffers are new and sized to
    // the run.
    for (std::size_t len : {std::size_t{1}, std::size_t{7}, MAX_LEN}) {
        std::vector<float> buf(len * LANES), fl(len), fr(len), rl(len), rr(len);
        for (float& x : buf)
            x = uni(-3, 3);
        filter_chunk(lanes, fast, slots.data(), slots.size(), buf.data(), len, FilterMode::Bp, true,
                     fl.data(), fr.data());
        ref_filter_chunk(ref, slots.data(), slots.size(), buf.data(), len, FilterMode::Bp, true, rl.data(),
                         rr.data());
        EXPECT_EQ(fl, rl) << len;
        EXPECT_EQ(fr, rr) << len;
        EXPECT_TRUE(same_bits(fast.left, ref.left) && same_bits(fast.out_gain, ref.out_gain)) << len;
    }
}

// The parameterized test skips sets that the processor lacks, so it would not notice an
// unsupported choice.
TEST(LadderKernels, ChosenSetIsSupported) {
    EXPECT_TRUE(kernels_supported(chosen_kernels()));
}

}  // namespace
