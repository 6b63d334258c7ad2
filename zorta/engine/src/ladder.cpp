/*
 * Turns filter settings into per-voice coefficients and runs the voices through the vector
 * kernels. Each run, FilterSmoother::step yields smoothed values, set_stack_filter_coeffs writes
 * them with key and modulation into a voice's left and right states, and take_voice_run moves the
 * voice's samples into the lane layout. filter_chunks then loads states from the VoiceFilterBank
 * into lanes, calls one kernel for all chunks and stores the states back. The bank carries state,
 * loudness peak and output gain from run to run, so coefficients must be set before filter_chunks
 * loads them.
 */
#include "orvane-dsp/clamp.hpp"
#include "zorta-engine/ladder.hpp"

#include <emmintrin.h>

#include <bit>
#include <cmath>

#include "ladder_kernels.hpp"

// The tables of the SSE2 kernels (the x86-64 baseline) and the AVX2 ones (both built
// from ladder_part.cpp.in) and the choice between them; around them the coefficients,
// the level compensation and the once-per-run setup and write-back of the chunks.
namespace zorta_engine::ladder::kernels {

// The entries must follow the order of the Response enum, because filter_chunks indexes the table
// with the result of response_for.
const KernelTable SSE2_KERNELS = {&SSE2_LP2, &SSE2_LP4, &SSE2_HP2,  &SSE2_HP4,
                                  &SSE2_BP2, &SSE2_BP4, &SSE2_NOTCH};
const KernelTable AVX2_KERNELS = {&AVX2_LP2, &AVX2_LP4, &AVX2_HP2,  &AVX2_HP4,
                                  &AVX2_BP2, &AVX2_BP4, &AVX2_NOTCH};

}  // namespace zorta_engine::ladder::kernels

namespace zorta_engine::ladder {

using namespace kernels;  // the job, the tables and the responses

namespace {

constexpr double PI = 3.14159265358979323846;

using orvane_dsp::clampf;

Response response_for(FilterMode mode, bool four_pole) noexcept {
    switch (mode) {
    case FilterMode::Lp:
        return four_pole ? LP4 : LP2;
    case FilterMode::Hp:
        return four_pole ? HP4 : HP2;
    case FilterMode::Bp:
        return four_pole ? BP4 : BP2;
    case FilterMode::Notch:
        // The notch has a single response, so four_pole makes no difference here.
        return NOTCH;
    }
    // Reached only when mode holds a value outside the enumerators.
    return LP4;
}

const KernelTable* pick_kernels() noexcept {
    __builtin_cpu_init();  // may run before the runtime's own CPU probe
    return __builtin_cpu_supports("avx2") ? &AVX2_KERNELS : &SSE2_KERNELS;
}
// Chosen when the library is loaded, so the first run on the audio thread never
// waits on a guarded initialisation.
const KernelTable* const CHOSEN = pick_kernels();

const KernelTable& table_for(LadderKernels k) noexcept {
    // The processor is asked again even on an explicit request, so asking for AVX2 where it is
    // missing falls back to SSE2 instead of executing an illegal instruction.
    if (k == LadderKernels::Avx2 && kernels_supported(LadderKernels::Avx2))
        return AVX2_KERNELS;
    return SSE2_KERNELS;
}

}  // namespace

FilterMode mode_from_value(float v) noexcept {
    float r = std::round(v);
    // Written as a negated range test so that NaN fails it too and becomes Lp. For example, 2.6
    // rounds to 3 and is accepted, while 3.5 rounds to 4 and gives Lp.
    if (!(r >= 0.0f && r <= 3.0f))
        return FilterMode::Lp;
    return static_cast<FilterMode>(static_cast<uint8_t>(r));
}

bool four_pole_from_value(float v) noexcept {
    // The switch point is 0.5: 0.4 rounds to 0 and means two poles, 0.5 rounds to 1 and means
    // four.
    return std::round(v) != 0.0f;
}

float LadderVoiceState::ring_level() const noexcept {
    float m = std::fabs(s1);
    for (float v : {s2, s3, s4}) {
        if (std::fabs(v) > m)
            m = std::fabs(v);
    }
    return m;
}

// Cutoff and drive glide in log2, so equal ratios take equal time, while resonance glides
// linearly. The first call jumps straight to the settings, which avoids a sweep up from the
// initial values.
FilterSmoother::Values FilterSmoother::step(const FilterSettings& s, uint32_t host_frames,
                                            float host_rate) noexcept {
    // The floor of 1 Hz keeps the logarithm finite for zero or negative input; the drive has its
    // own floor below for the same reason.
    const float tc = std::log2(s.cutoff > 1.0f ? s.cutoff : 1.0f);
    const float tr = s.resonance;
    const float td = std::log2(s.drive > 0.0001f ? s.drive : 0.0001f);
    if (!primed) {
        log2_cutoff = tc;
        resonance = tr;
        log2_drive = td;
        primed = true;
    } else {
        // One-pole smoothing with a 30 ms time constant that does not depend on run length. 480
        // frames at 48000 Hz give a = 1 - exp(-1/3), about 0.28 of the remaining distance.
        const float a = 1.0f - std::exp(-static_cast<float>(host_frames) / (0.03f * host_rate));
        log2_cutoff += a * (tc - log2_cutoff);
        resonance += a * (tr - resonance);
        log2_drive += a * (td - log2_drive);
    }
    return Values{std::exp2(log2_cutoff), resonance, std::exp2(log2_drive)};
}

float voice_cutoff_hz(float cutoff, float key, float keytrack, float mod_oct, FilterMode mode,
                      float fs) noexcept {
    // Key 12 leaves the cutoff alone. With keytrack 1, key 24 doubles it; mod_oct adds octaves on
    // top.
    float fc = cutoff * std::exp2(((key - 12.0f) / 12.0f) * keytrack + mod_oct);
    fc = clampf(fc, MIN_CUTOFF, MAX_CUTOFF);
    if ((mode == FilterMode::Lp || mode == FilterMode::Notch) && fc > 16000.0f) {
        // 16 kHz stays, 20 kHz lands on 0.42 x fs: the top of the knob reaches the part
        // of the band where the ladder's own warping would otherwise hold it back.
        fc = 16000.0f * std::pow(0.42f * fs / 16000.0f, std::log2(fc / 16000.0f) / 0.32192808f);
    }
    // The upper limit keeps the angle in one_pole_g below a quarter turn, where sine and cosine
    // are both positive.
    return clampf(fc, 5.0f, 0.45f * fs);
}

// Computes tan(w) / (1 + tan(w)) as sin / (sin + cos), which needs no division by a cosine that
// nears zero at high cutoffs. At fc = fs / 4 the two are equal and the result is 0.5.
float one_pole_g(float fc, float fs) noexcept {
    const double w = PI * static_cast<double>(fc) / static_cast<double>(fs);
    const double sn = std::sin(w), cs = std::cos(w);
    return clampf(static_cast<float>(sn / (sn + cs)), 0.00001f, 0.999f);
}

// High resonance imposes a minimum drive that rises from 1 at r = 0.8 to 4 at r = 0.95. At r =
// 0.875 it is 2.5, so a drive of 2 becomes 2.5 and a drive of 6 stays.
float voice_drive(float drive, float drive_oct, float r) noexcept {
    float D = clampf(drive * std::exp2(drive_oct), 1.0f, 64.0f);
    const float floor = 1.0f + 3.0f * clampf((r - 0.8f) / 0.15f, 0.0f, 1.0f);
    return D > floor ? D : floor;
}

// Both channels receive identical coefficients. The return value is the resonance after modulation
// and clamping, not the setting itself.
float set_stack_filter_coeffs(LadderVoiceState& left, LadderVoiceState& right,
                              const FilterSmoother::Values& v, float keytrack, FilterMode mode, float fs,
                              float key, const VoiceFilterMod& mod) noexcept {
    const float fc = voice_cutoff_hz(v.cutoff, key, keytrack, mod.cutoff_oct, mode, fs);
    const float g = one_pole_g(fc, fs);
    // Clamped only after the modulation is added, so k stays within 0 and 4.2 whatever the two sum
    // to.
    const float r = clampf(v.resonance + mod.resonance, 0.0f, 1.0f);
    const float D = voice_drive(v.drive, mod.drive_oct, r);
    const float d = 0.05f * D > 0.0001f ? 0.05f * D : 0.0001f;
    for (LadderVoiceState* st : {&left, &right}) {
        st->g = g;
        st->k = 4.2f * r;
        st->d = d;
    }
    return r;
}

// Skips the trigonometry and powers when nothing has changed since the memo was filled. The result
// is the same as that of the overload above.
float set_stack_filter_coeffs(LadderVoiceState& left, LadderVoiceState& right, FilterCoeffMemo& memo,
                              const FilterSmoother::Values& v, float keytrack, FilterMode mode, float fs,
                              float key, const VoiceFilterMod& mod) noexcept {
    // Every input of the computation must be in this array, or a change to it would go unnoticed
    // and old coefficients would be reused. Comparing bits lets a repeated NaN match itself, while
    // 0 and -0 count as a change and merely cost a recomputation.
    const std::array<uint32_t, 10> inputs = {std::bit_cast<uint32_t>(v.cutoff),
                                             std::bit_cast<uint32_t>(v.resonance),
                                             std::bit_cast<uint32_t>(v.drive),
                                             std::bit_cast<uint32_t>(keytrack),
                                             static_cast<uint32_t>(mode),
                                             std::bit_cast<uint32_t>(fs),
                                             std::bit_cast<uint32_t>(key),
                                             std::bit_cast<uint32_t>(mod.cutoff_oct),
                                             std::bit_cast<uint32_t>(mod.resonance),
                                             std::bit_cast<uint32_t>(mod.drive_oct)};
    // Folded into one word rather than compared with memcmp: it is ten words, run after
    // run, for every voice.
    uint32_t moved = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        moved |= memo.inputs[i] ^ inputs[i];
    if (!memo.valid || moved != 0) {
        memo.resonance = set_stack_filter_coeffs(left, right, v, keytrack, mode, fs, key, mod);
        // The left state stands for both, since the call above gives the two channels the same
        // values.
        memo.g = left.g, memo.k = left.k, memo.d = left.d;
        memo.inputs = inputs;
        memo.valid = true;
        return memo.resonance;
    }
    // A hit still writes both states, so the memo need not know whether they were altered in
    // between.
    for (LadderVoiceState* st : {&left, &right}) {
        st->g = memo.g;
        st->k = memo.k;
        st->d = memo.d;
    }
    return memo.resonance;
}

// Blends between a gain of 1 and the voice's level relative to its peak, with the blend growing
// from r = 0.93 to 0.95. At r = 0.94, sum 0.5 and peak 1, e is about 0.5 and the gain about 0.75.
float compensation_target(float r, float sum, float peak) noexcept {
    // Full compensation from 0.95 on exactly: in single precision (0.95 - 0.93) / 0.02
    // falls just short of 1, which would leave an idle voice's gain a hair above 0.
    const float e = r >= 0.95f ? 1.0f : clampf((r - 0.93f) / 0.02f, 0.0f, 1.0f);
    // A peak of zero or NaN gives unity gain, so the division below never sees a zero.
    if (e == 0.0f || !(peak > 0.0f))
        return 1.0f;
    float rel = sum / peak;
    // Limits the ratio to 1, so compensation only ever lowers the level; NaN also ends up as 1.
    if (!(rel < 1.0f))
        rel = 1.0f;
    return 1.0f + e * (rel - 1.0f);
}

void VoiceFilterBank::reset() noexcept {
    for (std::size_t v = 0; v < VOICES; ++v) {
        left[v].restart();
        right[v].restart();
        peak[v] = 0.0f;
        out_gain[v] = 1.0f;
        // Forces the next memoised coefficient call to compute afresh and fill in the restarted
        // states.
        coeffs[v].valid = false;
    }
}

// The peak starts over so that the new note is measured against its own loudest level. out_gain is
// left as it is, so the next run ramps on from the gain last reached.
void VoiceFilterBank::note_start(std::size_t voice, bool filter_enabled) noexcept {
    if (voice >= VOICES)
        return;
    peak[voice] = 0.0f;
    if (filter_enabled) {
        left[voice].restart();
        right[voice].restart();
    }
}

bool VoiceFilterBank::rings(std::size_t voice) const noexcept {
    if (voice >= VOICES)
        return false;
    // A voice counts as ringing while either channel has a stage at or above the floor.
    const float l = left[voice].ring_level(), r = right[voice].ring_level();
    return l >= RING_FLOOR || r >= RING_FLOOR;
}

OtaLadderLanes::OtaLadderLanes() noexcept {
    for (std::size_t l = 0; l < LANES; ++l)
        rest(l);
}

void OtaLadderLanes::load(std::size_t l, const LadderVoiceState& st) noexcept {
    s1[l] = st.s1, s2[l] = st.s2, s3[l] = st.s3, s4[l] = st.s4;
    t1[l] = st.t1, t2[l] = st.t2, t3[l] = st.t3, t4[l] = st.t4;
    g[l] = st.g, k[l] = st.k, d[l] = st.d;
}

void OtaLadderLanes::store(std::size_t l, LadderVoiceState& st) const noexcept {
    st.s1 = s1[l], st.s2 = s2[l], st.s3 = s3[l], st.s4 = s4[l];
    st.t1 = t1[l], st.t2 = t2[l], st.t3 = t3[l], st.t4 = t4[l];
    st.g = g[l], st.k = k[l], st.d = d[l];
}

// Gives an unused lane zero state and finite coefficients, so nothing of a voice that was there
// earlier remains.
void OtaLadderLanes::rest(std::size_t l) noexcept {
    s1[l] = s2[l] = s3[l] = s4[l] = 0.0f;
    t1[l] = t2[l] = t3[l] = t4[l] = 1.0f;
    g[l] = 0.5f;
    k[l] = 0.0f;
    d[l] = 1.0f;
}

// Moves a run into one slot's two lanes and clears the source, adding it to the dry buffers on the
// way if dry_l is given; dry_r must then be given too. l and r must be 16-byte aligned, out and
// the dry buffers need not be. Each row is LANES floats apart, and the other slots' lanes are left
// untouched.
void take_voice_run(float* l, float* r, std::size_t len, float* out, float* dry_l, float* dry_r) noexcept {
    // Four samples at a time: interleaved in registers, stored as one left, right pair
    // per row of the lane layout.
    std::size_t i = 0;
    for (; i + 4 <= len; i += 4) {
        const __m128 a = _mm_load_ps(l + i);
        const __m128 b = _mm_load_ps(r + i);
        _mm_store_ps(l + i, _mm_setzero_ps());
        _mm_store_ps(r + i, _mm_setzero_ps());
        // lo becomes l0 r0 l1 r1 and hi becomes l2 r2 l3 r3, so each half register is one row's
        // pair.
        const __m128 lo = _mm_unpacklo_ps(a, b);
        const __m128 hi = _mm_unpackhi_ps(a, b);
        _mm_storel_pi(reinterpret_cast<__m64*>(out + i * LANES), lo);
        _mm_storeh_pi(reinterpret_cast<__m64*>(out + (i + 1) * LANES), lo);
        _mm_storel_pi(reinterpret_cast<__m64*>(out + (i + 2) * LANES), hi);
        _mm_storeh_pi(reinterpret_cast<__m64*>(out + (i + 3) * LANES), hi);
        if (dry_l != nullptr) {
            _mm_storeu_ps(dry_l + i, _mm_add_ps(_mm_loadu_ps(dry_l + i), a));
            _mm_storeu_ps(dry_r + i, _mm_add_ps(_mm_loadu_ps(dry_r + i), b));
        }
    }
    // Takes the last len % 4 samples; with len 10, samples 8 and 9.
    for (; i < len; ++i) {
        out[i * LANES] = l[i];
        out[i * LANES + 1] = r[i];
        if (dry_l != nullptr) {
            dry_l[i] += l[i];
            dry_r[i] += r[i];
        }
        // Cleared last, because the copy and the dry sum above still read these samples.
        l[i] = r[i] = 0.0f;
    }
}

bool kernels_supported(LadderKernels k) noexcept {
    if (k == LadderKernels::Sse2)
        return true;
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

LadderKernels chosen_kernels() noexcept {
    return CHOSEN == &AVX2_KERNELS ? LadderKernels::Avx2 : LadderKernels::Sse2;
}

// Sets up one job, runs a single kernel over it and writes the results back. slots is always
// spaced SLOTS per chunk, even where counts is smaller. Each voice index must be below VOICES, as
// it is not checked here, and should occur once per call, since a second slot would load the same
// old state and overwrite the first one's result.
void filter_chunks(LadderKernels kernel_set, OtaLadderLanes* lanes, VoiceFilterBank& bank,
                   const ChunkSlot* slots, const std::size_t* counts, std::size_t chunks,
                   const float* lane_buf, std::size_t chunk_stride, std::size_t len, FilterMode mode,
                   bool four_pole, float* mix_l, float* mix_r) noexcept {
    if (chunks > CHUNKS)
        chunks = CHUNKS;
    LadderJob job;
    job.chunks = chunks;
    job.len = len;
    job.mix_l = mix_l;
    job.mix_r = mix_r;
    std::array<float, CHUNKS * SLOTS> target{};
    for (std::size_t c = 0; c < chunks; ++c) {
        const std::size_t count = counts[c] < SLOTS ? counts[c] : SLOTS;
        OtaLadderLanes& L = lanes[c];
        job.lanes[c] = &L;
        job.in[c] = lane_buf + c * chunk_stride;
        job.used[c] = 2 * count;
        for (std::size_t s = 0; s < SLOTS; ++s) {
            // Index of the slot's left lane in the flat gain arrays; the right lane follows it.
            const std::size_t at = c * LANES + 2 * s;
            if (s >= count) {
                L.rest(2 * s);
                L.rest(2 * s + 1);
                job.gain[at] = job.gain[at + 1] = 1.0f;
                job.gain_inc[at] = job.gain_inc[at + 1] = 0.0f;
                job.gain_target[at] = job.gain_target[at + 1] = 1.0f;
                job.in_mask[at] = job.in_mask[at + 1] = 0;
                continue;
            }
            const ChunkSlot& slot = slots[c * SLOTS + s];
            const std::size_t v = slot.voice;
            // An idle voice aims for a gain of 1 - e once it has a peak: fully faded at resonance
            // 0.95 and above, unchanged at 0.93 and below.
            const float sum = slot.idle ? 0.0f : slot.carrier_sum;
            // The peak only rises here and falls back at note_start or reset.
            if (sum > bank.peak[v])
                bank.peak[v] = sum;
            const float h = compensation_target(slot.resonance, sum, bank.peak[v]);
            target[c * SLOTS + s] = h;
            const float stored = bank.out_gain[v];
            // A straight ramp over the run: from 1 to 0.75 in 64 samples is -0.00390625 per
            // sample. An empty run gets no increment, which avoids dividing by zero.
            const float inc = len > 0 ? (h - stored) / static_cast<float>(len) : 0.0f;
            job.gain[at] = job.gain[at + 1] = stored;
            job.gain_inc[at] = job.gain_inc[at + 1] = inc;
            job.gain_target[at] = job.gain_target[at + 1] = h;
            job.in_mask[at] = job.in_mask[at + 1] = 0xffffffffu;
            L.load(2 * s, bank.left[v]);
            L.load(2 * s + 1, bank.right[v]);
        }
    }

    (*table_for(kernel_set)[response_for(mode, four_pole)])(job);

    for (std::size_t c = 0; c < chunks; ++c) {
        for (std::size_t s = 0; 2 * s < job.used[c]; ++s) {
            const ChunkSlot& slot = slots[c * SLOTS + s];
            const std::size_t v = slot.voice;
            const float h = target[c * SLOTS + s];
            lanes[c].store(2 * s, bank.left[v]);
            lanes[c].store(2 * s + 1, bank.right[v]);
            // Stores the exact target rather than the summed ramp, so rounding errors do not build
            // up over runs.
            bank.out_gain[v] = h;
            // A non-finite state would never ring out and would poison every later run of
            // the voice; it restarts instead.
            const bool broken = !bank.left[v].finite() || !bank.right[v].finite();
            // An idle voice whose gain has reached 0 is silent, so its state can be cleared
            // without a click. The gain returns to 1 for its next use.
            if (broken || (h == 0.0f && slot.idle)) {
                bank.left[v].restart();
                bank.right[v].restart();
                bank.out_gain[v] = 1.0f;
            }
        }
    }
}

void filter_chunks(OtaLadderLanes* lanes, VoiceFilterBank& bank, const ChunkSlot* slots,
                   const std::size_t* counts, std::size_t chunks, const float* lane_buf,
                   std::size_t chunk_stride, std::size_t len, FilterMode mode, bool four_pole, float* mix_l,
                   float* mix_r) noexcept {
    filter_chunks(chosen_kernels(), lanes, bank, slots, counts, chunks, lane_buf, chunk_stride, len, mode,
                  four_pole, mix_l, mix_r);
}

void filter_chunk(OtaLadderLanes& lanes, VoiceFilterBank& bank, const ChunkSlot* slots, std::size_t count,
                  const float* lane_buf, std::size_t len, FilterMode mode, bool four_pole, float* mix_l,
                  float* mix_r) noexcept {
    // With a single chunk the stride is only ever multiplied by zero, so 0 will do.
    filter_chunks(&lanes, bank, slots, &count, 1, lane_buf, 0, len, mode, four_pole, mix_l, mix_r);
}

}  // namespace zorta_engine::ladder
