#include "zorta-engine/zorta_engine.hpp"

#include <algorithm>
#include <cmath>

#include "orvane-dsp/runs.hpp"
#include "zorta-engine/num.hpp"

namespace zorta_engine {

using tessaplate_bridge::engine::Channels;
using tessaplate_bridge::engine::NoteEvent;
using tessaplate_bridge::engine::TransportInfo;
using tessaplate_bridge::note::NoteKind;

ZortaEngine::ZortaEngine(float sample_rate)
    : engine_(std::make_unique<engine::Engine>(engine::MAX_BLOCK, sample_rate)),
      shared_(std::make_unique<SharedParams>(SharedParams::make())),
      queue_(std::make_unique<Pending[]>(QUEUE_CAPACITY)), ring_l_(std::make_unique<float[]>(RING)),
      ring_r_(std::make_unique<float[]>(RING)) {
    std::fill(ring_l_.get(), ring_l_.get() + RING, 0.0f);
    std::fill(ring_r_.get(), ring_r_.get() + RING, 0.0f);
    engine_->snapshot_params(*shared_);
}

void ZortaEngine::apply_direct(uint32_t id, float value) noexcept {
    engine::Engine& e = *engine_;
    const ParamDesc* d = engine_param_desc(id);
    // Finite and in range, like every value the shared block keeps.
    if (d != nullptr) {
        if (value != value)
            value = d->def;
        value = num::clamp_f(value, d->min, d->max);
    }
    switch (id) {
    case host_id::QUALITY: {
        const bool high = value >= 0.5f;
        // The voices follow the flag at the next run; the effects hear of it only when
        // their settings are applied, which would otherwise wait for another value.
        if (high != e.high_quality) {
            e.high_quality = high;
            e.effects.set_params(e.fx_params(), high);
        }
        break;
    }
    case host_id::MOD_ENV_DELAY:
        e.mod_env_delay = value;
        e.snapshot.mod_env.delay = value;
        break;
    case host_id::MOD_ENV_HOLD:
        e.mod_env_hold = value;
        e.snapshot.mod_env.hold = value;
        break;
    case host_id::DELAY_COLOUR:
        e.delay_colour = value;
        e.snapshot.delay.colour = value;
        // Like any value, in effect from the next run, not only from the next block.
        e.effects.set_delay_params(e.delay_settings(e.snapshot.delay.mix));
        break;
    default:
        break;
    }
}

void ZortaEngine::apply_parked() noexcept {
    for (uint32_t i = 0; i < parked_.size(); ++i) {
        if (parked_[i].present == 0)
            continue;
        parked_[i].present = 0;
        apply_direct(host_id::QUALITY + i, parked_[i].value);
    }
}

void ZortaEngine::apply_param(uint32_t index, float value) noexcept {
    if (index >= host_id::QUALITY && index <= host_id::DELAY_COLOUR) {
        if (engine_->patch_state != engine::PatchState::None) {
            parked_[index - host_id::QUALITY] = {1, value};
        } else {
            apply_direct(index, value);
        }
        return;
    }
    patch_state::set(*shared_, index, value);
    params_dirty_ = true;
}

void ZortaEngine::pre_step() noexcept {
    engine::Engine& e = *engine_;
    if (e.patch_state != engine::PatchState::None) {
        params_dirty_ = false;
        if (e.patch_state == engine::PatchState::Muted)
            apply_parked();
        e.snapshot_params(*shared_);
    } else if (params_dirty_) {
        params_dirty_ = false;
        e.snapshot_params(*shared_);
    }
}

void ZortaEngine::apply_note(const NoteEvent& ev) noexcept {
    pre_step();
    engine::Engine& e = *engine_;
    const EngineParams& p = e.snapshot;
    switch (ev.tag) {
    case NoteKind::NoteOn: {
        // The product in 32 bits, as the value arrives: widened first, v / 127 would land
        // just below v for most MIDI velocities and truncate to v - 1.
        const float scaled = ev.value * 127.0f;
        const int32_t v = num::clamp_i<int32_t>(num::trunc_i32(static_cast<double>(scaled)), 1, 127);
        const uint8_t key = ev.key() > 127 ? 127 : ev.key();
        e.alloc.note_on(p.assign, p.stack, p, key, static_cast<uint8_t>(v));
        break;
    }
    case NoteKind::NoteOff: {
        const uint8_t key = ev.key() > 127 ? 127 : ev.key();
        e.alloc.note_off(p.assign, p.stack, p, key);
        break;
    }
    case NoteKind::PitchBend: {
        float b = ev.value;
        if (b != b)
            b = 0.0f;
        e.alloc.set_bend(num::clamp_f(b, -1.0f, 1.0f) * 2.0f);
        break;
    }
    case NoteKind::RawMidi: {
        const uint8_t status = ev.status() & 0xF0;
        if (status == 0xB0) {
            if (ev.data1() == 1) {
                e.mod_wheel = ev.data2() < 2 ? 0.0f : std::min(static_cast<float>(ev.data2()) / 127.0f, 1.0f);
            } else if (ev.data1() == 64) {
                e.alloc.set_sustain(ev.data2() >= 64);
            }
        } else if (status == 0xD0) {
            e.pressure = std::min(static_cast<float>(ev.data1()) / 127.0f, 1.0f);
        }
        break;
    }
    }
}

void ZortaEngine::apply(const Pending& p) noexcept {
    switch (p.kind) {
    case Kind::Param:
        apply_param(p.index, p.value);
        break;
    case Kind::Note:
        apply_note(p.note);
        break;
    case Kind::Transport:
        apply_transport(p.transport);
        break;
    case Kind::PatchChange:
        engine_->begin_patch_change();
        break;
    }
}

void ZortaEngine::apply_due() noexcept {
    while (queue_len_ > 0 && queue_[queue_head_].at <= rendered_) {
        apply(queue_[queue_head_]);
        queue_head_ = (queue_head_ + 1) % QUEUE_CAPACITY;
        --queue_len_;
    }
}

void ZortaEngine::enqueue(const Pending& p) noexcept {
    if (queue_len_ == QUEUE_CAPACITY) {
        // More events than a stretch can hold: what is due renders now and the queue
        // empties, at the cost of one run cut where the grid had none.
        render_to(clock_);
        apply_due();
    }
    Pending& slot = queue_[(queue_head_ + queue_len_) % QUEUE_CAPACITY];
    slot = p;
    slot.at = clock_;
    ++queue_len_;
}

void ZortaEngine::render_to(uint64_t end) noexcept {
    engine::Engine& e = *engine_;
    // A run never crosses a stretch of the grid, and the ring holds whole stretches:
    // each run renders straight into it.
    static_assert(RING % GRID == 0);
    while (rendered_ < end) {
        apply_due();
        // What a host call of process did first, at every cut of the grid.
        pre_step();
        const uint64_t stretch_end = (rendered_ / GRID + 1) * GRID;
        uint64_t until = std::min(end, stretch_end);
        if (queue_len_ > 0)
            until = std::min(until, queue_[queue_head_].at);
        const std::size_t run = static_cast<std::size_t>(until - rendered_);
        if (e.rest_run(run)) {
            if (quiet_from_ == NO_QUIET)
                quiet_from_ = rendered_;
        } else {
            if (quiet_from_ != NO_QUIET)
                fill_quiet();
            const std::size_t at = static_cast<std::size_t>(rendered_ % RING);
            e.process_block(ring_l_.get() + at, run, ring_r_.get() + at, run);
        }
        rendered_ = until;
    }
}

bool ZortaEngine::rest_to(uint64_t end) noexcept {
    // With nothing queued and no values waiting, render_to would make it one run.
    if (queue_len_ != 0 || params_dirty_ || !engine_->rest_run(static_cast<std::size_t>(end - rendered_)))
        return false;
    if (quiet_from_ == NO_QUIET)
        quiet_from_ = rendered_;
    rendered_ = end;
    return true;
}

void ZortaEngine::fill_quiet() noexcept {
    // Only the ring's last RING frames can still be read.
    uint64_t from = std::max(quiet_from_, rendered_ > RING ? rendered_ - RING : 0);
    quiet_from_ = NO_QUIET;
    while (from < rendered_) {
        const std::size_t at = static_cast<std::size_t>(from % RING);
        const std::size_t piece = static_cast<std::size_t>(std::min<uint64_t>(rendered_ - from, RING - at));
        orvane_dsp::zero_run(ring_l_.get() + at, piece);
        orvane_dsp::zero_run(ring_r_.get() + at, piece);
        from += piece;
    }
}

void ZortaEngine::process(Channels channels) noexcept {
    if (channels.empty())
        return;
    float* left = channels[0].data();
    float* right = channels.size() > 1 ? channels[1].data() : nullptr;
    const std::size_t len =
        channels.size() > 1 ? std::min(channels[0].size(), channels[1].size()) : channels[0].size();
    // With one channel the right goes to a scratch run no one reads.
    alignas(16) float scratch[GRID];
    std::size_t pos = 0;
    // Every frame this call reads back lies in the unwritten silence: while the
    // stretches it completes rest too, its frames are zeros, written in one go.
    if (clock_ >= GRID_DELAY && quiet_from_ <= clock_ - GRID_DELAY) {
        for (; pos < len;) {
            const uint64_t t = clock_ + pos;
            const uint64_t stretch_end = (t / GRID + 1) * GRID;
            const std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(len - pos, stretch_end - t));
            if (t + take == stretch_end && !rest_to(stretch_end))
                break;
            pos += take;
        }
        if (right != nullptr)
            orvane_dsp::zero_run2(left, right, pos);
        else
            orvane_dsp::zero_run(left, pos);
    }
    while (pos < len) {
        const uint64_t t = clock_ + pos;
        const uint64_t stretch_end = (t / GRID + 1) * GRID;
        const std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(len - pos, stretch_end - t));
        // A stretch whose last frame this call covers has all its events queued.
        if (t + take == stretch_end && !rest_to(stretch_end))
            render_to(stretch_end);
        float* out_l = left + pos;
        float* out_r = right != nullptr ? right + pos : scratch;
        std::size_t i = 0;
        for (; i < take && t + i < GRID_DELAY; ++i)
            out_l[i] = out_r[i] = 0.0f;
        // The frames GRID_DELAY back, in at most two pieces of the ring, then the
        // silence it does not hold.
        while (i < take) {
            const uint64_t frame = t + i - GRID_DELAY;
            if (frame >= quiet_from_) {
                orvane_dsp::zero_run2(out_l + i, out_r + i, take - i);
                break;
            }
            const std::size_t at = static_cast<std::size_t>(frame % RING);
            const std::size_t piece = static_cast<std::size_t>(
                std::min<uint64_t>(std::min(take - i, RING - at), quiet_from_ - frame));
            orvane_dsp::copy_run2(ring_l_.get() + at, ring_r_.get() + at, piece, out_l + i, out_r + i);
            i += piece;
        }
        pos += take;
    }
    clock_ += len;
    for (std::size_t c = 2; c < channels.size(); ++c)
        std::fill(channels[c].begin(), channels[c].end(), 0.0f);
}

void ZortaEngine::set_param(uint32_t index, float value) noexcept {
    Pending p;
    p.kind = Kind::Param;
    p.index = index;
    p.value = value;
    enqueue(p);
}

void ZortaEngine::note(const NoteEvent& ev) noexcept {
    Pending p;
    p.kind = Kind::Note;
    p.note = ev;
    enqueue(p);
}

namespace {
// The tempo as the engine uses it: one it cannot use reads as the default.
float usable_tempo(double bpm) noexcept {
    const float t = static_cast<float>(bpm);
    return !(t > 0.0f) || !std::isfinite(t) ? 120.0f : t;
}
}  // namespace

void ZortaEngine::transport(const TransportInfo& info) noexcept {
    const float tempo = usable_tempo(info.tempo);
    if (tempo == queued_tempo_ && info.playing == queued_playing_)
        return;
    queued_tempo_ = tempo;
    queued_playing_ = info.playing;
    Pending p;
    p.kind = Kind::Transport;
    p.transport = info;
    enqueue(p);
}

void ZortaEngine::begin_patch_change() noexcept {
    Pending p;
    p.kind = Kind::PatchChange;
    enqueue(p);
}

void ZortaEngine::apply_transport(const TransportInfo& info) noexcept {
    engine::Engine& e = *engine_;
    if (was_playing_ && !info.playing) {
        e.alloc.all_notes_off();
    } else if (!was_playing_ && info.playing && e.snapshot.lfo1.sync) {
        e.lfo1_phase = 0;
    }
    was_playing_ = info.playing;
    const float t = usable_tempo(info.tempo);
    e.tempo = t;
    e.effects.set_tempo(t);
    e.effects.set_delay_params(e.delay_settings(e.snapshot.delay.mix));
}

void ZortaEngine::apply_queued() noexcept {
    while (queue_len_ > 0) {
        apply(queue_[queue_head_]);
        queue_head_ = (queue_head_ + 1) % QUEUE_CAPACITY;
        --queue_len_;
    }
}

void ZortaEngine::reset() noexcept {
    engine::Engine& e = *engine_;
    // What was sent before the reset still counts (at activation, all the seed values).
    apply_queued();
    queue_head_ = 0;
    clock_ = rendered_ = 0;
    quiet_from_ = NO_QUIET;
    std::fill(ring_l_.get(), ring_l_.get() + RING, 0.0f);
    std::fill(ring_r_.get(), ring_r_.get() + RING, 0.0f);
    params_dirty_ = false;
    if (e.patch_state != engine::PatchState::None) {
        e.patch_state = engine::PatchState::None;
        e.fade_remaining = 0;
        e.reset();
    }
    apply_parked();
    e.snapshot_params(*shared_);
    e.reset();
}

void ZortaEngine::values(tessaplate_bridge::engine::ValueWriter writer) noexcept {
    const float g = engine_->effects.take_min_gain();
    // A block nothing was limited in (every block at rest) skips the logarithm: log10 of
    // 1 is exactly 0.
    writer(0, g == 1.0f ? 0.0f : 20.0f * std::log10(g));
}

void ZortaEngine::meters(tessaplate_bridge::engine::MeterWriter) noexcept {}

}  // namespace zorta_engine
