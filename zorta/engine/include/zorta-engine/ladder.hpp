#pragma once
// The per-voice ladder filter of the filtered voice path: a four-stage OTA-style
// ladder with tanh saturation in every stage, solved without a unit delay in the
// feedback loop, seven output responses, a drive floor at high resonance and level
// compensation that lets a self-oscillating filter die away with its note.
//
// Voices are filtered eight at a time: 16 lanes (slot i: lane 2i left, 2i + 1 right)
// laid out field by field so the inner loop runs over lanes. Everything here runs on
// the audio thread and allocates nothing; all state lives in fixed arrays.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace zorta_engine::ladder {

inline constexpr std::size_t VOICES = 20;                            // voice stacks
inline constexpr std::size_t SLOTS = 8;                              // voices per chunk
inline constexpr std::size_t LANES = 2 * SLOTS;                      // left and right per slot
inline constexpr std::size_t MAX_LEN = 32 * 4;                       // longest run: 32 host frames at 4x
inline constexpr std::size_t CHUNKS = (VOICES + SLOTS - 1) / SLOTS;  // chunks of a full run

inline constexpr float MIN_CUTOFF = 16.3516f;  // Hz, key 12
inline constexpr float MAX_CUTOFF = 20000.0f;  // Hz
inline constexpr float RING_FLOOR = 0.00001f;  // below this an idle voice's filter is silent

enum class FilterMode : uint8_t { Lp = 0, Hp = 1, Bp = 2, Notch = 3 };

// `filter-mode` value to a mode: nearest whole number, halves away; outside 0..3 is LP.
FilterMode mode_from_value(float v) noexcept;
// `filter-slope` value: nearest whole number 0 is 2-pole, anything else 4-pole.
bool four_pole_from_value(float v) noexcept;

// Settings of a block, plain parameter values.
struct FilterSettings {
    float cutoff = 1000.0f;  // 16.3516..20000 Hz
    float resonance = 0.0f;  // 0..1
    float drive = 1.0f;      // 1..64, linear
    float keytrack = 0.0f;   // 0..1
    FilterMode mode = FilterMode::Lp;
    bool four_pole = true;
};

// A voice's filter modulation from the matrix (lane 0 of each destination).
struct VoiceFilterMod {
    float cutoff_oct = 0.0f;  // octaves
    float resonance = 0.0f;   // added to the resonance
    float drive_oct = 0.0f;   // octaves of drive
};

// Persistent filter state of one voice and one channel.
struct LadderVoiceState {
    float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, s4 = 0.0f;  // integrator states
    float t1 = 1.0f, t2 = 1.0f, t3 = 1.0f, t4 = 1.0f;  // saturation ratios of the previous sample
    float g = 0.5f;                                    // one-pole coefficient G, 0.00001..0.999
    float k = 0.0f;                                    // feedback, 4.2 x resonance
    float d = 1.0f;                                    // drive factor

    // Running state back to rest; coefficients kept.
    void restart() noexcept {
        s1 = s2 = s3 = s4 = 0.0f;
        t1 = t2 = t3 = t4 = 1.0f;
    }
    float ring_level() const noexcept;
    bool finite() const noexcept { return std::isfinite(s1 + s2 + s3 + s4 + t1 + t2 + t3 + t4); }
};

// Once-per-run smoothing of the settings, in the log domain for cutoff and drive
// (30 ms time constant). Unprimed, it lands on the targets at once.
struct FilterSmoother {
    float log2_cutoff = 0.0f;
    float resonance = 0.0f;
    float log2_drive = 0.0f;
    bool primed = false;  // cleared by reset and by every run on the direct path

    struct Values {
        float cutoff;  // Hz
        float resonance;
        float drive;  // linear
    };
    void reset() noexcept { primed = false; }
    Values step(const FilterSettings& s, uint32_t host_frames, float host_rate) noexcept;
};

// Cutoff after key tracking, modulation, the high-frequency warp (LP and Notch only)
// and the final clamp to 5 Hz .. 0.45 x fs.
float voice_cutoff_hz(float cutoff, float key, float keytrack, float mod_oct, FilterMode mode,
                      float fs) noexcept;
// One-pole coefficient G = tan(w) / (1 + tan(w)), w = pi fc / fs, clamped.
float one_pole_g(float fc, float fs) noexcept;
// Drive factor after modulation and the resonance floor (the factor d is 0.05 x this).
float voice_drive(float drive, float drive_oct, float resonance_used) noexcept;

// Computes a voice's coefficients into both channel states; returns the resonance used.
float set_stack_filter_coeffs(LadderVoiceState& left, LadderVoiceState& right,
                              const FilterSmoother::Values& v, float keytrack, FilterMode mode, float fs,
                              float key, const VoiceFilterMod& mod) noexcept;

// A voice's coefficients together with the inputs they were worked out from, bit for
// bit: the settings and the voice's key and modulation mostly hold still from run to
// run, and the coefficients take trigonometry and powers to work out.
struct FilterCoeffMemo {
    std::array<uint32_t, 10> inputs{};
    float g = 0.5f, k = 0.0f, d = 1.0f, resonance = 0.0f;
    bool valid = false;
};

// The same as the form above, worked out again only when an input has changed since
// the coefficients held in `memo`.
float set_stack_filter_coeffs(LadderVoiceState& left, LadderVoiceState& right, FilterCoeffMemo& memo,
                              const FilterSmoother::Values& v, float keytrack, FilterMode mode, float fs,
                              float key, const VoiceFilterMod& mod) noexcept;

// Target of the level compensation for a voice: 1 below resonance 0.93, following
// the carriers' level relative to their peak from 0.95 up.
float compensation_target(float resonance_used, float carrier_sum, float peak) noexcept;

// Per-voice filter records of the engine core.
struct VoiceFilterBank {
    std::array<LadderVoiceState, VOICES> left{}, right{};
    std::array<float, VOICES> peak{};      // peak carrier level since the note began
    std::array<float, VOICES> out_gain{};  // stored output gain
    std::array<FilterCoeffMemo, VOICES> coeffs{};

    VoiceFilterBank() noexcept { reset(); }
    void reset() noexcept;
    // A voice takes a new note: peak cleared; with the filter on its states restart.
    void note_start(std::size_t voice, bool filter_enabled) noexcept;
    // Whether an idle voice's filter is still ringing (any state at or above 1e-5).
    bool rings(std::size_t voice) const noexcept;
};

// The working set of one chunk.
struct OtaLadderLanes {
    alignas(64) std::array<float, LANES> s1, s2, s3, s4, t1, t2, t3, t4, g, k, d;
    OtaLadderLanes() noexcept;
    void load(std::size_t lane, const LadderVoiceState& st) noexcept;
    void store(std::size_t lane, LadderVoiceState& st) const noexcept;
    void rest(std::size_t lane) noexcept;  // an unused lane: g 0.5, k 0, d 1, s 0, t 1
};

// One voice that took a slot in a chunk.
struct ChunkSlot {
    std::size_t voice = 0;
    float resonance = 0.0f;    // resonance used
    float carrier_sum = 0.0f;  // sum of the carriers' lane-0 envelope gains; 0 when idle
    bool idle = false;
};

// Filters `count` slots over `len` samples of `lane_buf` (len x 16 values, sample-major)
// and adds each slot's output into mix_l / mix_r.
void filter_chunk(OtaLadderLanes& lanes, VoiceFilterBank& bank, const ChunkSlot* slots, std::size_t count,
                  const float* lane_buf, std::size_t len, FilterMode mode, bool four_pole, float* mix_l,
                  float* mix_r) noexcept;

// The instruction sets the filter has kernels for. All give the same bits; the
// widest the processor offers is chosen when the library loads.
enum class LadderKernels : uint8_t { Sse2, Avx2 };
LadderKernels chosen_kernels() noexcept;
bool kernels_supported(LadderKernels k) noexcept;  // an unsupported set falls back on SSE2

// Up to CHUNKS chunks at once, with the same result as filter_chunk on each in turn:
// chunk c has `counts[c]` slots at slots[c * SLOTS], the working set lanes[c] and its
// input at lane_buf + c * chunk_stride. Filtering them in one pass lets the lanes of
// one chunk run while another's wait on their divisions.
void filter_chunks(OtaLadderLanes* lanes, VoiceFilterBank& bank, const ChunkSlot* slots,
                   const std::size_t* counts, std::size_t chunks, const float* lane_buf,
                   std::size_t chunk_stride, std::size_t len, FilterMode mode, bool four_pole, float* mix_l,
                   float* mix_r) noexcept;
void filter_chunks(LadderKernels kernel_set, OtaLadderLanes* lanes, VoiceFilterBank& bank,
                   const ChunkSlot* slots, const std::size_t* counts, std::size_t chunks,
                   const float* lane_buf, std::size_t chunk_stride, std::size_t len, FilterMode mode,
                   bool four_pole, float* mix_l, float* mix_r) noexcept;

// A voice's run from l and r (len samples, 16-byte aligned) into the lane layout: left
// at out[i * LANES], right at out[i * LANES + 1]; l and r are left at zero over the run.
// With dry_l and dry_r given, the run is also added there.
void take_voice_run(float* l, float* r, std::size_t len, float* out, float* dry_l, float* dry_r) noexcept;

// The whole filtered path of one run. `Voices` is the engine's view of its stacks:
//   bool idle(std::size_t v);
//   float key(std::size_t v);                       // MIDI key
//   VoiceFilterMod filter_mod(std::size_t v);
//   void render_voice(std::size_t v, std::size_t len, float* l, float* r);
//        // adds the voice's run into l[0..len) and r[0..len); cascade ticks and ramp
//        // advances as on the direct path
//   float carrier_sum(std::size_t v);               // lane 0 EG gains of the carriers
struct LadderPath {
    static constexpr std::size_t CHUNK_STRIDE = MAX_LEN * LANES;

    FilterSmoother smoother;
    VoiceFilterBank bank;
    std::array<OtaLadderLanes, CHUNKS> lanes;
    alignas(64) std::array<float, CHUNKS * CHUNK_STRIDE> lane_buf{};  // chunk c from c x CHUNK_STRIDE
    // A voice adds its run into these. They hold zeros between voices: taking a run into
    // the lane layout reads every sample once and leaves a zero in its place, so no
    // voice needs them cleared first.
    alignas(64) std::array<float, MAX_LEN> voice_l{}, voice_r{};

    void reset() noexcept {
        smoother.reset();
        bank.reset();
    }

    // Renders and filters every sounding or still-ringing voice into mix_l/mix_r (len
    // samples, cleared first); with dry_l/dry_r given, also sums the unfiltered lanes of
    // the sounding voices there. Returns true when no voice took a slot.
    template <class Voices>
    bool render(Voices& voices, const FilterSettings& settings, uint32_t host_frames, std::size_t len,
                float host_rate, float fs, float* mix_l, float* mix_r, float* dry_l, float* dry_r) noexcept {
        if (len > MAX_LEN)
            len = MAX_LEN;
        const FilterSmoother::Values v = smoother.step(settings, host_frames, host_rate);
        for (std::size_t i = 0; i < len; ++i)
            mix_l[i] = mix_r[i] = 0.0f;
        const bool also_dry = dry_l != nullptr && dry_r != nullptr;
        if (also_dry) {
            for (std::size_t i = 0; i < len; ++i)
                dry_l[i] = dry_r[i] = 0.0f;
        }
        // Voices take slots in index order, eight to a chunk; every chunk of the run is
        // then filtered in one pass.
        std::array<ChunkSlot, CHUNKS * SLOTS> slots{};
        std::size_t used = 0;
        for (std::size_t voice = 0; voice < VOICES; ++voice) {
            const bool idle = voices.idle(voice);
            if (idle && !bank.rings(voice))
                continue;
            float r = set_stack_filter_coeffs(bank.left[voice], bank.right[voice], bank.coeffs[voice], v,
                                              settings.keytrack, settings.mode, fs, voices.key(voice),
                                              voices.filter_mod(voice));
            float* out = lane_buf.data() + (used / SLOTS) * CHUNK_STRIDE + 2 * (used % SLOTS);
            if (idle) {
                for (std::size_t i = 0; i < len; ++i)
                    out[i * LANES] = out[i * LANES + 1] = 0.0f;
            } else {
                voices.render_voice(voice, len, voice_l.data(), voice_r.data());
                take_voice_run(voice_l.data(), voice_r.data(), len, out, also_dry ? dry_l : nullptr,
                               also_dry ? dry_r : nullptr);
            }
            slots[used++] = ChunkSlot{voice, r, 0.0f, idle};
        }
        if (used == 0)
            return true;
        std::array<std::size_t, CHUNKS> counts{};
        for (std::size_t s = 0; s < used; ++s) {
            ChunkSlot& c = slots[s];
            c.idle = voices.idle(c.voice);
            c.carrier_sum = c.idle ? 0.0f : voices.carrier_sum(c.voice);
            ++counts[s / SLOTS];
        }
        filter_chunks(lanes.data(), bank, slots.data(), counts.data(), (used + SLOTS - 1) / SLOTS,
                      lane_buf.data(), CHUNK_STRIDE, len, settings.mode, settings.four_pole, mix_l, mix_r);
        return false;
    }
};

}  // namespace zorta_engine::ladder
