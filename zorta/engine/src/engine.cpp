#include "zorta-engine/engine.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>

#include "orvane-dsp/runs.hpp"
#include "orvane-dsp/sync.hpp"
#include "zorta-engine/default_patch.hpp"
#include "zorta-engine/num.hpp"
#include "zorta-engine/rng.hpp"

namespace zorta_engine::engine {

using orvane_dsp::zero_run;

namespace {

constexpr float PI_F = 3.14159265358979323846f;

// The envelope lanes a stack's tick reads.
inline void prefetch_envelopes(const Stack& s) noexcept {
    const std::size_t d = s.density < LANES ? s.density : LANES;
    for (std::size_t l = 0; l < d; ++l)
        prefetch_bytes(&s.eg[l], offsetof(EgRow, log_amp));
}

}  // namespace

std::array<uint8_t, OPS> pitch_link_masks(uint8_t algorithm, uint8_t fixed_mask) noexcept {
    const AlgoShape& sh = algo_shape(algorithm);
    std::array<uint8_t, OPS> masks{};
    for (unsigned k = 0; k < OPS; ++k) {
        if ((fixed_mask >> k) & 1u)
            continue;
        uint8_t m = static_cast<uint8_t>(1u << k);
        bool grew = true;
        while (grew) {
            grew = false;
            for (unsigned e = 0; e < sh.edge_count; ++e) {
                const unsigned a = sh.edges[e][0] - 1u, b = sh.edges[e][1] - 1u;
                if (((fixed_mask >> a) & 1u) || ((fixed_mask >> b) & 1u))
                    continue;
                const uint8_t both = static_cast<uint8_t>((1u << a) | (1u << b));
                if ((m & both) != 0 && (m & both) != both) {
                    m |= both;
                    grew = true;
                }
            }
        }
        masks[k] = m;
    }
    return masks;
}

Engine::Engine(std::size_t max_run, float sample_rate)
    : alloc(sample_rate), output(sample_rate), snapshot(EngineParams::from_shared(SharedParams::make())) {
    // Matrix rows of the init patch until the first application compiles the snapshot.
    const auto& rows = default_matrix();
    for (std::size_t i = 0; i < MATRIX_SLOTS; ++i)
        slots[i] = matrix::compile_slot(rows[i], rows[i].depth);
    effects.prepare(sample_rate);

    max_block = max_run == 0 || max_run > MAX_BLOCK ? MAX_BLOCK : max_run;
    const float coeff = 1.0f - std::exp(-1.0f / std::max(static_cast<float>(max_block) * 0.0625f, 1.0f));
    for (auto& vm : voice_matrix)
        vm.cascade.coefficient = coeff;

    base_rate = sample_rate;
    max_block_s = static_cast<float>(max_block) / sample_rate;
    tempo = 120.0f;
    os_factor = 1;
    for (Stack& s : alloc.stacks)
        s.os_factor = 1;
    os_rate = sample_rate;
    xfade_state = XfadeState::Settled;
    xfade_len = num::trunc_u64(0.008 * static_cast<double>(sample_rate));
    fade_len = num::trunc_u64(0.006 * static_cast<double>(sample_rate));
    patch_state = PatchState::None;
    apply_block_params();
}

orvane_fx::DelaySettings Engine::delay_settings(float mix) const noexcept {
    const DelayParams& d = snapshot.delay;
    orvane_fx::DelaySettings s;
    s.division = static_cast<uint32_t>(d.division > 17 ? 17 : d.division);
    s.time_ms = d.time;
    s.feedback = d.feedback;
    s.further = d.extra;
    s.mix = mix;
    s.colour = d.colour;
    s.on = d.on;
    s.sync = d.sync;
    s.pingpong = d.pingpong;
    return s;
}

orvane_fx::ReverbSettings Engine::reverb_settings(float mix) const noexcept {
    const ReverbParams& r = snapshot.reverb;
    orvane_fx::ReverbSettings s;
    s.size = r.size;
    s.decay_s = r.decay;
    s.damp = r.damp;
    s.mix = mix;
    s.on = r.on;
    return s;
}

orvane_fx::FxParams Engine::fx_params() const noexcept {
    orvane_fx::FxParams p;
    p.delay = delay_settings(snapshot.delay.mix);
    p.hp_cutoff = snapshot.low_cut_hz;
    const DynamicsParams& d = snapshot.dynamics;
    p.dynamics = {d.threshold, d.ratio, d.attack, d.release, d.makeup, d.drive, d.mix, d.on};
    const PhaserParams& ph = snapshot.phaser;
    p.phaser = {ph.rate, ph.depth, ph.feedback, ph.mix, ph.spread, ph.on};
    p.reverb = reverb_settings(snapshot.reverb.mix);
    p.master_volume_db = snapshot.output.master_volume;
    p.limiter_on = snapshot.output.limiter_on;
    return p;
}

void Engine::apply_block_params() noexcept {
    effects.set_tempo(tempo);
    effects.set_params(fx_params(), high_quality);
    delay_mix_moved = reverb_mix_moved = false;
    slots = matrix::compile_slots(snapshot);
    slots_used = dests_in_use();
    alloc.set_mode(snapshot.assign.solo);
    const uint8_t a = snapshot.voice.algorithm;
    const bool changed = a != last_algorithm;
    last_algorithm = a;
    for (Stack& s : alloc.stacks) {
        // A released voice still ringing would jump to the new routing: fade it instead.
        if (changed && s.is_sounding() && !s.gate)
            s.start_declick();
        if (s.algorithm != a)
            s.set_algorithm(a);
        s.set_feedback(snapshot.voice.feedback);
    }
    uint8_t fixed = 0;
    for (unsigned k = 0; k < OPS; ++k)
        fixed |= static_cast<uint8_t>(snapshot.ops[k].fixed_mode ? 1u << k : 0u);
    if (a != last_link_algorithm || fixed != last_link_fixed) {
        last_link_algorithm = a;
        last_link_fixed = fixed;
        pitch_links = pitch_link_masks(a, fixed);
    }
}

void Engine::reset() noexcept {
    has_rendered = false;
    voices_rest = false;
    alloc.clear();
    effects.reset();
    filter_primed = false;
    lfo1_phase = 0;
    lfo1_rate_mult = 1.0f;
    lfo1_rate_mod = 0.0f;
    for (std::size_t v = 0; v < STACK_COUNT; ++v) {
        voice_matrix[v].clear();
        voice_modulated[v] = false;
        cascade_known[v] = false;
    }
    ladder_path.reset();
    output.reset();
    any_voice_modulated = false;
    filter_path_on = snapshot.filter.enabled;
    xfade_state = XfadeState::Settled;
    xfade_remaining = 0;
    apply_block_params();
    effects.snap_output_gain();
}

void Engine::apply_direct_copies() noexcept {
    snapshot.mod_env.delay = mod_env_delay;
    snapshot.mod_env.hold = mod_env_hold;
    snapshot.delay.colour = delay_colour;
}

void Engine::snapshot_params(const SharedParams& shared) noexcept {
    switch (patch_state) {
    case PatchState::Fading:
        return;
    case PatchState::Muted:
        snapshot.snapshot_from(shared);
        apply_direct_copies();
        patch_state = PatchState::None;
        reset();
        return;
    case PatchState::None:
        snapshot.snapshot_from(shared);
        apply_direct_copies();
        apply_block_params();
        return;
    }
}

void Engine::begin_patch_change() noexcept {
    if (patch_state != PatchState::None)
        return;
    patch_state = fade_len > 0 && has_rendered ? PatchState::Fading : PatchState::Muted;
    fade_remaining = fade_len;
}

DestsInUse Engine::dests_in_use() const noexcept {
    DestsInUse u;
    for (const matrix::CompiledSlot& s : slots) {
        if (!s.routes())
            continue;
        switch (s.dest) {
        case matrix::dst::LFO1_RATE:
            u.lfo1_rate = true;
            break;
        case matrix::dst::LFO2_RATE:
            u.lfo2_rate = true;
            break;
        case matrix::dst::STACK_DETUNE:
            u.stack_detune = true;
            break;
        case matrix::dst::STACK_SPREAD:
            u.stack_spread = true;
            break;
        default:
            if (s.dest >= matrix::dst::OP1_STACK_PITCH && s.dest < matrix::dst::OP1_STACK_PITCH + 6)
                u.stack_pitch = true;
            break;
        }
    }
    return u;
}

float Engine::tick_lfo1(std::size_t n) noexcept {
    advance_lfo1(n);
    return matrix::lfo_shape_value(snapshot.lfo1.shape, num::phase_to_cycles(lfo1_phase), lfo1_held);
}

void Engine::advance_lfo1(std::size_t n) noexcept {
    const Lfo1Params& p = snapshot.lfo1;
    float f = p.sync ? orvane_dsp::division_hz(std::min<uint64_t>(p.division, 17), tempo) : p.rate;
    if (lfo1_rate_mult != 1.0f)
        f = std::min(std::max(lfo1_rate_mult * f, 0.001f), 400.0f);
    // Runs mostly repeat their length and rate: the step is worked out when either moved.
    if (n != lfo1_step_frames || f != lfo1_step_hz) {
        const float block_s = static_cast<float>(n) / base_rate;
        lfo1_step_frames = n;
        lfo1_step_hz = f;
        lfo1_step = static_cast<uint32_t>(
            num::trunc_u64(static_cast<double>(block_s) * static_cast<double>(f) * num::PHASE_CYCLE));
    }
    const uint32_t inc = lfo1_step;
    const uint32_t before = lfo1_phase;
    lfo1_phase = before + inc;
    if (lfo1_phase < before) {
        lfo1_rng = rng_step(lfo1_rng);
        lfo1_held = static_cast<float>(rng_draw(lfo1_rng) * RNG_UNIT * 2.0 - 1.0);
    }
}

const StackRamps& Engine::ramps_of(std::size_t v, StackRamps& out) const noexcept {
    // Field by field into place: a record built aside and copied over is stored in
    // pieces and read back whole, which the processor cannot forward.
    const matrix::VoiceRamps& r = voice_matrix[v].ramps;
    out.amp = r.amp;
    out.pan_left = r.pan_left;
    out.pan_right = r.pan_right;
    out.phase = r.phase;
    out.levels = r.levels;
    out.pans = r.pans;
    out.phases = r.phases;
    return out;
}

bool Engine::cascade_step(std::size_t v) noexcept {
    matrix::VoiceMatrix& m = voice_matrix[v];
    // Right after the cooking nothing has touched the smoothing or its targets: its
    // answer stands (and a moving voice's increments wait for this step).
    const bool moves = cascade_known[v] ? cascade_moving[v] : m.cascade.moving(m.acc);
    cascade_known[v] = false;
    if (!moves)
        return false;
    m.cascade.tick_rows(m.acc);
    Stack& s = alloc.stacks[v];
    m.cascade.copy_pitch(s.op_pitch, s.lane_pitch_mod);
    s.apply_pitch_mult();
    return true;
}

void Engine::render_voice(std::size_t v, std::size_t n_os, float* l, float* r) noexcept {
    Stack& s = alloc.stacks[v];
    if (!s.is_sounding())
        return;
    const std::size_t step = 16 * os_factor;
    StackRamps ramps;
    ramps_of(v, ramps);
    const StackRamps* rp = voice_modulated[v] ? &ramps : nullptr;
    for (std::size_t i = 0; i < n_os; i += step) {
        // Smoothing that did not move at one step cannot move at the next (its targets
        // hold through the run): the rest of the run renders in one go.
        if (!cascade_step(v)) {
            s.render(l + i, r + i, n_os - i, rp);
            return;
        }
        s.render(l + i, r + i, std::min(step, n_os - i), rp);
    }
}

// The filtered path's view of the voices.
struct LadderVoices {
    Engine& e;
    bool idle(std::size_t v) const noexcept { return !e.alloc.stacks[v].is_sounding(); }
    float key(std::size_t v) const noexcept { return static_cast<float>(e.alloc.stacks[v].key); }
    ladder::VoiceFilterMod filter_mod(std::size_t v) const noexcept {
        const auto& acc = e.voice_matrix[v].acc;
        return {acc[matrix::dst::CUTOFF - 1][0], acc[matrix::dst::RESONANCE - 1][0],
                acc[matrix::dst::FILTER_DRIVE - 1][0]};
    }
    void render_voice(std::size_t v, std::size_t len, float* l, float* r) noexcept {
        e.render_voice(v, len, l, r);
    }
    float carrier_sum(std::size_t v) const noexcept {
        const Stack& s = e.alloc.stacks[v];
        const AlgoShape& sh = s.shape();
        float sum = 0.0f;
        for (unsigned op = 1; op <= OPS; ++op)
            if (sh.is_carrier(op))
                sum += s.eg[0].gain[op - 1];
        return sum;
    }
};

uint64_t Engine::select_os_factor() noexcept {
    uint64_t f = 1;
    if (high_quality) {
        f = 4;
    } else if (snapshot.filter.enabled || filter_path_on || xfade_state != XfadeState::Settled) {
        // The filtered path runs at twice the rate at least, and keeps it through a
        // crossfade back to the direct one.
        f = 2;
    }
    if (f != os_factor) {
        os_factor = f;
        os_rate = static_cast<float>(f) * base_rate;
        alloc.set_os_factor(static_cast<uint32_t>(f), os_rate);
        for (Stack& s : alloc.stacks) {
            s.os_factor = f;
            s.sub_tick = 0;
        }
    }
    return f;
}

void Engine::tick_envelopes(float block_s) noexcept {
    // A stack goes idle one run after its envelopes have ended. A stack still sounding
    // has its increments recomputed by the matrix cooking before anything reads them;
    // only the others recompute them here. A stack at rest is skipped: its ticks would
    // change nothing, and its increments go unread until a note computes them afresh.
    auto ticks = [](const Stack& s) { return !(s.state == Stack::IDLE && s.at_rest); };
    // Nothing below reads an operator gain, so the exponentials of all stacks run at the end.
    EgGainRun later;
    for (std::size_t v = 0; v < STACK_COUNT; ++v) {
        if (v + 1 < STACK_COUNT && ticks(alloc.stacks[v + 1]) && !alloc.stacks[v + 1].sustained)
            prefetch_envelopes(alloc.stacks[v + 1]);
        Stack& s = alloc.stacks[v];
        if (!ticks(s))
            continue;
        const bool rests = s.state == Stack::IDLE && s.envelopes_idle();
        s.tick_envelope_levels(block_s, &later);
        s.update_finished();
        if (!s.is_sounding())
            s.apply_pitch_mult();
        s.at_rest = rests;
    }
    later.flush();
}

void Engine::take_cook_sums(const DestsInUse& used, const CookSums& sums) noexcept {
    // LFO 1 hears its rate modulation from the next run on.
    lfo1_rate_mod = used.lfo1_rate && sums.count > 0 ? sums.lfo1_rate / static_cast<float>(sums.count) : 0.0f;
    any_voice_modulated =
        std::any_of(voice_modulated.begin(), voice_modulated.end(), [](bool b) { return b; });
    if (sums.count == 0)
        return;
    const float k = static_cast<float>(sums.count);
    // An average of 0 costs nothing, except once when it follows a non-zero one: the
    // mix then returns to the patch's own instead of staying where it was pushed.
    const float dm = sums.delay_mix / k;
    if (dm != 0.0f) {
        effects.set_delay_params(delay_settings(std::min(std::max(snapshot.delay.mix + dm, 0.0f), 1.0f)));
        delay_mix_moved = true;
    } else if (delay_mix_moved) {
        effects.set_delay_params(delay_settings(snapshot.delay.mix));
        delay_mix_moved = false;
    }
    const float rm = sums.reverb_mix / k;
    if (rm != 0.0f) {
        effects.set_reverb_params(reverb_settings(std::min(std::max(snapshot.reverb.mix + rm, 0.0f), 1.0f)));
        reverb_mix_moved = true;
    } else if (reverb_mix_moved) {
        effects.set_reverb_params(reverb_settings(snapshot.reverb.mix));
        reverb_mix_moved = false;
    }
}

void Engine::follow_filter_enable() noexcept {
    const bool e_on = snapshot.filter.enabled;
    if (e_on == filter_path_on)
        return;
    filter_path_on = e_on;
    // A switch during a crossfade starts a full one toward the new path.
    xfade_remaining = xfade_len;
    xfade_state = e_on ? XfadeState::TowardFiltered : XfadeState::TowardDirect;
}

bool Engine::render_direct(std::size_t n_os) noexcept {
    filter_primed = false;
    ladder_path.smoother.reset();
    zero_run(mix_l.data(), n_os);
    zero_run(mix_r.data(), n_os);
    // Only a modulated voice's ramps are read, so only those are filled in: the rest of
    // the array is never built (the records have initialisers, and twenty of them
    // cleared every run cost more than the few that are used).
    union RampSlot {
        StackRamps r;
        RampSlot() noexcept {}
    };
    RampSlot ramps[STACK_COUNT];
    // The sounding stacks in stack order, and their ramps (null for an unmodulated one).
    Stack* sounding[STACK_COUNT];
    const StackRamps* moving[STACK_COUNT];
    std::size_t count = 0;
    // Smoothing ticks every 16 x F samples; the voice sum runs between them. A voice
    // whose smoothing did not move at one step cannot move at the next (its targets
    // hold through the run), so only voices that ticked are looked at again, and once
    // none did the rest of the run renders in one go.
    const std::size_t step = 16 * static_cast<std::size_t>(os_factor);
    bool watch[STACK_COUNT];
    bool any_ticked = false;
    // The first step comes before any sample: every sounding voice takes it in the
    // same pass that finds its ramps.
    for (std::size_t v = 0; v < STACK_COUNT; ++v) {
        watch[v] = false;
        Stack& s = alloc.stacks[v];
        if (!s.is_sounding())
            continue;
        sounding[count] = &s;
        moving[count] = voice_modulated[v] ? &ramps_of(v, *std::construct_at(&ramps[v].r)) : nullptr;
        ++count;
        watch[v] = cascade_step(v);
        any_ticked = any_ticked || watch[v];
    }
    if (count == 0)
        return true;
    for (std::size_t i = 0;;) {
        const std::size_t len = any_ticked ? std::min(step, n_os - i) : n_os - i;
        alloc.render_listed(sounding, moving, count, mix_l.data() + i, mix_r.data() + i, len);
        i += step;
        if (!any_ticked || i >= n_os)
            return false;
        any_ticked = false;
        for (std::size_t v = 0; v < STACK_COUNT; ++v) {
            if (watch[v])
                watch[v] = cascade_step(v);
            any_ticked = any_ticked || watch[v];
        }
    }
}

bool Engine::render_filtered(std::size_t n, std::size_t n_os) noexcept {
    // Its voices render one by one, from complete rings.
    alloc.flush_packed();
    const bool crossfading = xfade_state != XfadeState::Settled;
    const ladder::FilterSettings fs{snapshot.filter.cutoff,
                                    snapshot.filter.resonance,
                                    snapshot.filter.drive,
                                    snapshot.filter.keytrack,
                                    static_cast<ladder::FilterMode>(snapshot.filter.mode),
                                    snapshot.filter.four_pole};
    LadderVoices voices{*this};
    const bool none = ladder_path.render(voices, fs, static_cast<uint32_t>(n), n_os, base_rate, os_rate,
                                         mix_l.data(), mix_r.data(), crossfading ? dry_l.data() : nullptr,
                                         crossfading ? dry_r.data() : nullptr);
    filter_primed = true;
    if (!crossfading)
        return none;
    blend_crossfade(n_os);
    return false;
}

void Engine::blend_crossfade(std::size_t n_os) noexcept {
    const double elapsed = static_cast<double>(xfade_len - std::min(xfade_remaining, xfade_len));
    const double span = static_cast<double>(xfade_len > 1 ? xfade_len - 1 : 1);
    const bool toward_filtered = xfade_state == XfadeState::TowardFiltered;
    for (std::size_t i = 0; i < n_os; ++i) {
        const double t =
            std::min((static_cast<double>(i) / static_cast<double>(os_factor) + elapsed) / span, 1.0);
        const float g = 0.5f - 0.5f * std::cos(PI_F * static_cast<float>(t));
        const float w = toward_filtered ? g : 1.0f - g;
        mix_l[i] = mix_l[i] * w + dry_l[i] * (1.0f - w);
        mix_r[i] = mix_r[i] * w + dry_r[i] * (1.0f - w);
    }
}

void Engine::count_down_crossfade(std::size_t n) noexcept {
    if (xfade_state == XfadeState::Settled)
        return;
    if (xfade_remaining <= n)
        xfade_state = XfadeState::Settled;
    xfade_remaining = xfade_remaining > n ? xfade_remaining - n : 0;
}

void Engine::apply_patch_fade(float* left, float* right, std::size_t n) noexcept {
    if (patch_state == PatchState::Fading) {
        const uint64_t elapsed = fade_len - std::min(fade_remaining, fade_len);
        const double span = static_cast<double>(fade_len > 1 ? fade_len - 1 : 1);
        for (std::size_t i = 0; i < n; ++i) {
            const double t = std::min(static_cast<double>(i + elapsed) / span, 1.0);
            const float g = 0.5f * std::cos(PI_F * static_cast<float>(t)) + 0.5f;
            left[i] *= g;
            right[i] *= g;
        }
        if (fade_remaining <= n)
            patch_state = PatchState::Muted;
        fade_remaining = fade_remaining > n ? fade_remaining - n : 0;
    } else if (patch_state == PatchState::Muted) {
        // Silent until the next snapshot ends the patch change.
        std::fill(left, left + n, 0.0f);
        std::fill(right, right + n, 0.0f);
    }
}

bool Engine::render_voices(float block_s, std::size_t n, std::size_t n_os) noexcept {
    alloc.bookkeeping(block_s);
    const DestsInUse& used = slots_used;
    lfo1_rate_mult = used.lfo1_rate ? std::exp2(lfo1_rate_mod) : 1.0f;
    const float lfo1_value = tick_lfo1(n);
    tick_envelopes(block_s);
    const CookSums sums =
        cook_stacks_block(n_os, snapshot.filter.enabled, used, lfo1_value, mod_wheel, pressure, block_s);
    take_cook_sums(used, sums);

    follow_filter_enable();
    const bool direct = xfade_state == XfadeState::Settled && !filter_path_on;
    const bool silent = direct ? render_direct(n_os) : render_filtered(n, n_os);
    count_down_crossfade(n);
    voices_rest =
        direct && silent && sums.count == 0 && lfo1_rate_mod == 0.0f && alloc.quiet() &&
        std::all_of(alloc.stacks.begin(), alloc.stacks.end(), [](const Stack& s) { return s.at_rest; });
    return silent;
}

bool Engine::rest_voices(std::size_t n, std::size_t n_os) noexcept {
    // With lfo1_rate_mod at 0 the multiplier is 1 whether LFO 1 Rate is routed or not;
    // the LFO's value goes unread, as no voice is cooked.
    lfo1_rate_mult = 1.0f;
    advance_lfo1(n);
    // The decimators read the voice sum only until they skip silence.
    if (!output.skips_silence()) {
        zero_run(mix_l.data(), n_os);
        zero_run(mix_r.data(), n_os);
    }
    return true;
}

void Engine::send_out(float* left, float* right, std::size_t n, bool silent) noexcept {
    output.on_os_change(os_factor);
    if (silent && output.skips_silence() && effects.rests_in_silence(snapshot.output.limiter_on)) {
        // Silence through stages at rest leaves as silence and moves none of them but
        // what the effects' pass_silence moves.
        output.pass_silence(n);
        effects.pass_silence(n);
        zero_run(left, n);
        zero_run(right, n);
        return;
    }
    output.decimate_block(mix_l.data(), mix_r.data(), out_l.data(), out_r.data(), n, os_factor, silent);
    effects.process(out_l.data(), out_r.data(), left, right, n);
    effects.limit(snapshot.output.limiter_on, left, right, n);
}

bool Engine::rest_run_resting(std::size_t n) noexcept {
    // What process_block would find: voices that rest (with the filter path off and
    // settled, the factor it picks is the one of the last run), an output stage that
    // skips silence at that factor and effects that pass it by, no patch change.
    const uint64_t f = high_quality ? 4 : 1;
    if (!rest_holds() || patch_state != PatchState::None || f != os_factor || output.factor() != f ||
        !output.skips_silence() || !effects.rests_in_silence(snapshot.output.limiter_on) || n == 0 ||
        n > max_block)
        return false;
    // What rest_voices and send_out then do, short of writing zeros.
    has_rendered = true;
    lfo1_rate_mult = 1.0f;
    advance_lfo1(n);
    output.pass_silence(n);
    effects.pass_silence(n);
    return true;
}

void Engine::process_block(float* left, std::size_t left_len, float* right, std::size_t right_len) noexcept {
    const std::size_t n = std::min<std::size_t>(left_len, max_block);
    if (n == 0 || right_len < n)
        return;
    if (rest_run(n)) {
        zero_run(left, n);
        zero_run(right, n);
        return;
    }
    has_rendered = true;

    const std::size_t n_os = static_cast<std::size_t>(select_os_factor()) * n;
    // Voices that rested through the last run and that nothing has woken since: every
    // per-voice step would leave them as they are.
    const bool rest = voices_rest && rest_holds();
    const bool silent =
        rest ? rest_voices(n, n_os) : render_voices(static_cast<float>(n) / base_rate, n, n_os);
    send_out(left, right, n, silent);
    if (patch_state != PatchState::None)
        apply_patch_fade(left, right, n);
}

}  // namespace zorta_engine::engine
