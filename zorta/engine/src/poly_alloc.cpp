/*
 * Assigns keys to a fixed pool of stacks in poly or solo mode, and handles stealing, glide, the
 * sustain pedal and pitch bend. note_on picks a stack through free_stack and pick_victim, then
 * starts it with start_on or solo_new_voice; bookkeeping later advances glides and clears the
 * records of stacks that went idle. Per-stack arrays (stamps, used, pedal_held, glides) run
 * parallel to stacks and must change together with them. Events that can alter the sound clear
 * quiet_, and only bookkeeping sets it again. The packer must forget a stack before that stack is
 * rewritten, and be flushed before its rings are read.
 */
#include "zorta-engine/poly_alloc.hpp"

#include <cmath>
#include <memory>

namespace zorta_engine {
namespace {

// Pitch in semitones as heard before bend, including whatever part of a glide is still to run.
inline float stack_pitch(const Stack& s) noexcept {
    return static_cast<float>(s.key) + s.glide;
}

}  // namespace

PolyAlloc::PolyAlloc(float oversampled_rate) noexcept : os_rate(oversampled_rate) {
    stamps.fill(NO_STAMP);
}

// The packer is told first, while the object it knows is still alive. The oversampling factor is
// put back because a newly constructed Stack would not carry the current one.
void PolyAlloc::reset_stack(std::size_t s) noexcept {
    packer_.forget(&stacks[s]);
    // In place: a Stack is kilobytes, too big to build as a temporary on the audio thread.
    std::destroy_at(&stacks[s]);
    std::construct_at(&stacks[s]);
    stacks[s].os_factor = os_factor;
    stacks[s].sub_tick = 0;
}

// Declicking stacks are left out, so a stolen voice stops counting towards POLY_VOICES as soon as
// its fade starts. sounding_count includes them.
std::size_t PolyAlloc::active_count() const noexcept {
    std::size_t n = 0;
    for (const Stack& s : stacks)
        n += (s.state == Stack::ON || s.state == Stack::RELEASED) ? 1 : 0;
    return n;
}

std::size_t PolyAlloc::sounding_count() const noexcept {
    std::size_t n = 0;
    for (const Stack& s : stacks)
        n += s.state != Stack::IDLE ? 1 : 0;
    return n;
}

// Prefers the idle stack whose last pitch is nearest the key, since start_on glides from that
// pitch. With idle stacks last at 48 and 62, key 60 takes the one at 62 and glides 2 semitones
// rather than 12. Stacks that have not played yet have no meaningful pitch, so the lowest idle
// index is used only when no idle stack has played.
std::optional<std::size_t> PolyAlloc::free_stack(uint8_t key) const noexcept {
    std::optional<std::size_t> nearest;
    float best = 0.0f;
    std::optional<std::size_t> lowest;
    for (std::size_t j = 0; j < STACK_COUNT; ++j) {
        if (stacks[j].state != Stack::IDLE)
            continue;
        if (!lowest)
            lowest = j;
        if (!used[j])
            continue;
        const float d = std::fabs(stack_pitch(stacks[j]) - static_cast<float>(key));
        if (!nearest || d < best) {
            nearest = j;
            best = d;
        }
    }
    return nearest ? nearest : lowest;
}

// Chooses the stack to steal. If any stack is released or held only by the pedal, the choice is
// limited to those, so keys still under the fingers are spared. Among the candidates the quietest
// wins, and equal loudness goes to the oldest stamp. Returns nullopt when nothing is ON or
// RELEASED.
std::optional<std::size_t> PolyAlloc::pick_victim() const noexcept {
    bool prefer_released = false;
    for (std::size_t j = 0; j < STACK_COUNT; ++j) {
        const uint8_t st = stacks[j].state;
        if ((st == Stack::ON || st == Stack::RELEASED) && (st == Stack::RELEASED || pedal_held[j])) {
            prefer_released = true;
        }
    }
    std::optional<std::size_t> victim;
    float quietest = 0.0f;
    for (std::size_t j = 0; j < STACK_COUNT; ++j) {
        const Stack& s = stacks[j];
        if (s.state != Stack::ON && s.state != Stack::RELEASED)
            continue;
        if (prefer_released && s.state != Stack::RELEASED && !pedal_held[j])
            continue;
        const AlgoShape& sh = s.shape();
        float loud = 0.0f;
        for (std::size_t i = 0; i < OPS; ++i) {
            // Only carriers count, because modulator gain shapes the tone and is not heard
            // directly. Operators are numbered from 1 here, hence i + 1.
            if (sh.is_carrier(static_cast<unsigned>(i + 1)))
                loud += s.eg[0].gain[i];
        }
        if (!victim || loud < quietest || (loud == quietest && stamps[j] < stamps[*victim])) {
            victim = j;
            quietest = loud;
        }
    }
    return victim;
}

// Records a glide that starts offset semitones away from the key and shrinks to zero over
// glide_ms. It only stores the offset; the caller must run apply_pitch_mult afterwards for it to
// be heard.
void PolyAlloc::set_glide(std::size_t s, float offset, float glide_ms) noexcept {
    if (offset != 0.0f) {
        const float t = glide_ms / 1000.0f;
        glides[s] = GlideRecord{true, offset, t, t};
        stacks[s].glide = offset;
    } else {
        glides[s].on = false;
        stacks[s].glide = 0.0f;
    }
}

void PolyAlloc::start_on(std::size_t s, const AssignParams& mode, const StackParams& unison,
                         const EngineParams& params, uint8_t key, uint8_t velocity) noexcept {
    Stack& st = stacks[s];
    // Measured before anything below changes the stack's key, or the old pitch would be lost. A
    // stack last at 64 that now plays 60 starts at +4 and slides down.
    const float g0 = (used[s] && mode.glide_time > 0.0f) ? stack_pitch(st) - static_cast<float>(key) : 0.0f;
    const uint64_t stamp = next_stamp++;
    glides[s].on = false;
    const bool was_pedal_held = pedal_held[s];
    pedal_held[s] = false;
    stamps[s] = stamp;
    switch (st.state) {
    case Stack::IDLE:
        packer_.forget(&st);  // a new note rewrites the whole ring
        st.note_on(unison, params, key, velocity, stamp, os_rate);
        break;
    // A stack whose key is still down only changes pitch and keeps its envelopes running. If only
    // the pedal was holding it, the key had been released, so the new press is a fresh strike and
    // restarts the attacks.
    case Stack::ON:
        st.retarget_pitch(unison, params, key, velocity, os_rate);
        if (was_pedal_held)
            st.restart_attacks();
        break;
    default:  // released or declicking: take it over with a fresh attack
        st.retarget_pitch(unison, params, key, velocity, os_rate);
        st.restart_attacks();
        break;
    }
    st.bend = bend;
    st.apply_pitch_mult();
    used[s] = true;
    if (g0 != 0.0f) {
        set_glide(s, g0, mode.glide_time);
        st.apply_pitch_mult();
    }
}

// Starts the solo note on another stack where one can be had, so the old voice can fade out while
// the new one attacks. offset is the glide start relative to key, worked out by the caller before
// the old voice changes.
void PolyAlloc::solo_new_voice(const StackParams& unison, const EngineParams& params, uint8_t key,
                               uint8_t velocity, uint64_t stamp, float offset, float glide_ms) noexcept {
    std::optional<std::size_t> f = free_stack(key);
    if (!f)
        f = pick_victim();
    const std::size_t s = f ? *f : 0;
    Stack& st = stacks[s];
    glides[s].on = false;
    pedal_held[s] = false;
    stamps[s] = stamp;
    packer_.forget(&st);
    st.note_on(unison, params, key, velocity, stamp, os_rate);
    st.bend = bend;
    st.apply_pitch_mult();
    used[s] = true;
    set_glide(s, offset, glide_ms);
    st.apply_pitch_mult();
    last_pitch = static_cast<float>(key);
    // When the new note landed on the same stack there is no old voice left, and a declick would
    // fade out the note just started.
    if (solo_voice && *solo_voice != s)
        stacks[*solo_voice].start_declick();
    solo_voice = s;
    solo_sounding = true;
    last_pitch_known = true;
}

void PolyAlloc::note_on(const AssignParams& mode, const StackParams& unison, const EngineParams& params,
                        uint8_t key, uint8_t velocity) noexcept {
    quiet_ = false;
    if (mode.solo) {
        // Last-note priority: the key moves to (or joins) the end of the held list.
        std::size_t found = held_count;
        for (std::size_t i = 0; i < held_count; ++i) {
            if (held_keys[i] == key)
                found = i;
        }
        // Closing the gap keeps the order of presses: with 60, 64, 67 held, pressing 64 again
        // gives 60, 67, 64. When the list is full a new key still sounds but isn't remembered for
        // later fallback.
        if (found < held_count) {
            for (std::size_t i = found; i + 1 < held_count; ++i)
                held_keys[i] = held_keys[i + 1];
            held_keys[held_count - 1] = key;
        } else if (held_count < MAX_HELD_KEYS) {
            held_keys[held_count++] = key;
        }
        const uint64_t stamp = next_stamp++;
        const float g = mode.glide_time;
        float u = 0.0f;
        // Glides from the pitch heard now, even midway through an earlier glide; once the voice is
        // gone, the last target key stands in. The first note after clear has no earlier pitch and
        // starts on key.
        if (last_pitch_known && g > 0.0f) {
            const bool voiced = solo_voice && stacks[*solo_voice].state != Stack::IDLE;
            u = (voiced ? stack_pitch(stacks[*solo_voice]) : last_pitch) - static_cast<float>(key);
        }
        // Legato applies only while the voice is ON. It then moves in place without a new attack;
        // a released or faded voice goes through solo_new_voice instead.
        if (mode.legato && solo_voice && stacks[*solo_voice].state == Stack::ON) {
            Stack& st = stacks[*solo_voice];
            st.retarget_pitch(unison, params, key, velocity, os_rate);
            set_glide(*solo_voice, u, g);
            st.apply_pitch_mult();
            last_pitch = static_cast<float>(key);
            solo_sounding = true;
            last_pitch_known = true;
            return;
        }
        solo_new_voice(unison, params, key, velocity, stamp, u, g);
        return;
    }

    // A key struck again while the pedal holds its earlier note replaces that note rather than
    // doubling it. One active voice goes as another comes, so this path needs no polyphony check.
    std::optional<std::size_t> pedal_same;
    for (std::size_t j = 0; j < STACK_COUNT; ++j) {
        if (stacks[j].key == key && pedal_held[j] && stacks[j].state != Stack::DECLICK) {
            pedal_same = j;
            break;
        }
    }
    std::size_t s;
    if (pedal_same) {
        const std::optional<std::size_t> f = free_stack(key);
        if (f && *f != *pedal_same) {
            stacks[*pedal_same].start_declick();
            pedal_held[*pedal_same] = false;
            s = *f;
        } else {
            s = *pedal_same;
        }
    } else if (active_count() >= POLY_VOICES) {
        // At the voice limit the victim fades on its own stack while the new note starts on an
        // idle one. Only when no stack is idle is the victim taken over directly.
        const std::size_t v = pick_victim().value_or(0);
        const std::optional<std::size_t> f = free_stack(key);
        if (f) {
            stacks[v].start_declick();
            pedal_held[v] = false;
            s = *f;
        } else {
            s = v;
        }
    } else {
        // Below the limit there can still be no idle stack, as declicking ones occupy the pool
        // without being counted.
        std::optional<std::size_t> f = free_stack(key);
        if (!f)
            f = pick_victim();
        s = f.value_or(0);
    }
    start_on(s, mode, unison, params, key, velocity);
}

void PolyAlloc::note_off(const AssignParams& mode, const StackParams& unison, const EngineParams& params,
                         uint8_t key) noexcept {
    quiet_ = false;
    if (!mode.solo) {
        for (std::size_t j = 0; j < STACK_COUNT; ++j) {
            if (!stacks[j].gate || stacks[j].key != key)
                continue;
            // With the pedal down the gate stays open and the stack is only marked; set_sustain
            // releases it later. The pedal is consulted only in poly mode.
            if (pedal_down) {
                pedal_held[j] = true;
            } else {
                stacks[j].note_off();
            }
        }
        return;
    }

    // The key leaves the held list even when it isn't the one sounding, so a later release can't
    // fall back to a key that is already up.
    for (std::size_t i = 0; i < held_count; ++i) {
        if (held_keys[i] != key)
            continue;
        for (std::size_t m = i; m + 1 < held_count; ++m)
            held_keys[m] = held_keys[m + 1];
        held_keys[--held_count] = 0;
        break;
    }
    if (!solo_sounding || !solo_voice || stacks[*solo_voice].key != key)
        return;
    const std::size_t sv = *solo_voice;
    Stack& st = stacks[sv];
    if (held_count == 0) {
        st.note_off();
        solo_sounding = false;
        return;
    }
    // Falls back to the most recently pressed key still held, reusing the current velocity because
    // there was no new strike. Holding 60, then 67, and releasing 67 returns to 60 with an offset
    // of +7 if glide is on.
    const uint8_t target = held_keys[held_count - 1];
    const uint8_t velocity = st.velocity;
    const uint64_t stamp = next_stamp++;
    const float g = mode.glide_time;
    float u = 0.0f;
    if (g > 0.0f) {
        u = (st.state != Stack::IDLE ? static_cast<float>(key) + st.glide : last_pitch) -
            static_cast<float>(target);
    }
    if (mode.legato && st.state == Stack::ON) {
        st.retarget_pitch(unison, params, target, velocity, os_rate);
        apply_solo_glide(sv, target, u, g);
        solo_sounding = true;
        last_pitch_known = true;
        return;
    }
    solo_new_voice(unison, params, target, velocity, stamp, u, g);
}

// Solo legato counterpart of set_glide that also applies the pitch and records the key as
// last_pitch, so the next glide has its starting point.
void PolyAlloc::apply_solo_glide(std::size_t s, uint8_t key, float offset, float glide_ms) noexcept {
    quiet_ = false;
    if (offset != 0.0f || std::isnan(offset)) {
        const float t = glide_ms / 1000.0f;
        glides[s] = GlideRecord{true, offset, t, t};
    } else {
        glides[s].on = false;
        offset = 0.0f;
    }
    stacks[s].glide = offset;
    stacks[s].apply_pitch_mult();
    last_pitch = static_cast<float>(key);
}

// Pressing the pedal only sets the flag, which later note_offs read. Lifting it releases the
// stacks whose keys went up in the meantime; keys still held are unmarked and keep sounding.
void PolyAlloc::set_sustain(bool down) noexcept {
    quiet_ = false;
    pedal_down = down;
    if (down)
        return;
    for (std::size_t j = 0; j < STACK_COUNT; ++j) {
        if (!pedal_held[j])
            continue;
        stacks[j].note_off();
        pedal_held[j] = false;
    }
}

// Idle stacks are updated too, and the value is kept so that start_on and solo_new_voice can give
// it to new notes.
void PolyAlloc::set_bend(float semitones) noexcept {
    quiet_ = false;
    bend = semitones;
    for (Stack& s : stacks) {
        s.bend = semitones;
        s.apply_pitch_mult();
    }
}

// Gated stacks go through their normal release rather than being cut. last_pitch survives, so the
// next solo note can still glide from it.
void PolyAlloc::all_notes_off() noexcept {
    quiet_ = false;
    for (Stack& s : stacks) {
        if (s.gate)
            s.note_off();
    }
    pedal_held.fill(false);
    pedal_down = false;
    held_count = 0;
    solo_sounding = false;
    solo_voice.reset();
}

// Entering solo releases what is sounding and empties the held list; leaving it lets the current
// notes carry on. note_on and note_off follow mode.solo, not solo_mode, so this call has to
// accompany a change of that setting.
void PolyAlloc::set_mode(bool solo) noexcept {
    if (solo == solo_mode)
        return;
    quiet_ = false;
    solo_mode = solo;
    if (!solo)
        return;
    for (Stack& s : stacks) {
        if (s.gate)
            s.note_off();
    }
    pedal_held.fill(false);
    held_count = 0;
    solo_sounding = false;
    solo_voice.reset();
}

void PolyAlloc::clear() noexcept {
    quiet_ = false;
    for (std::size_t j = 0; j < STACK_COUNT; ++j)
        reset_stack(j);
    stamps.fill(NO_STAMP);
    next_stamp = 0;
    for (GlideRecord& g : glides)
        g.on = false;
    held_count = 0;
    used.fill(false);
    pedal_held.fill(false);
    bend = 0.0f;
    held_keys.fill(0);
    solo_sounding = false;
    last_pitch_known = false;
    pedal_down = false;
    solo_mode = false;
}

// Runs once per rendered block, with block_s as the block's length in seconds.
void PolyAlloc::bookkeeping(float block_s) noexcept {
    bool all_idle = true;
    for (std::size_t j = 0; j < STACK_COUNT; ++j) {
        Stack& st = stacks[j];
        GlideRecord& g = glides[j];
        if (g.on) {
            g.left -= block_s;
            if (g.left <= 0.0f) {
                st.glide = 0.0f;
                g.on = false;
            } else {
                // Linear in time: a +4 glide over 100 ms has 75 ms left after 25 ms, so the offset
                // is 0.075 / 0.1 * 4 = 3 semitones.
                st.glide = g.left / g.total * g.start;
            }
            st.apply_pitch_mult();
        }
        // An idle stack loses its stamp, glide and pedal mark, but used, its key and its offset
        // stay, since free_stack and start_on read the last pitch from them.
        if (st.state == Stack::IDLE) {
            stamps[j] = NO_STAMP;
            g.on = false;
            pedal_held[j] = false;
            if (solo_voice && *solo_voice == j) {
                solo_sounding = false;
                solo_voice.reset();
            }
        } else {
            all_idle = false;
        }
    }
    quiet_ = all_idle;
}

// Gathers the sounding stacks into a dense list, with each ramp pointer moved to the same position
// as its stack. ramps may be null, or hold one entry per stack in the pool.
void PolyAlloc::render_sounding(const StackRamps* const* ramps, float* left, float* right,
                                std::size_t n) noexcept {
    Stack* sounding[STACK_COUNT];
    const StackRamps* their_ramps[STACK_COUNT];
    std::size_t count = 0;
    for (std::size_t j = 0; j < STACK_COUNT; ++j) {
        if (!stacks[j].is_sounding())
            continue;
        sounding[count] = &stacks[j];
        their_ramps[count] = ramps != nullptr ? ramps[j] : nullptr;
        ++count;
    }
    packer_.render_kept(sounding, their_ramps, count, left, right, n);
}

void PolyAlloc::flush_packed() noexcept {
    packer_.flush();
}

// os_factor must still hold the old value during the loop, because the rescaling needs both. The
// rate is stored even when the factor is unchanged, as it can change on its own.
void PolyAlloc::set_os_factor(uint32_t factor, float oversampled_rate) noexcept {
    quiet_ = false;
    if (factor != os_factor) {
        packer_.flush();  // the rescaling reads every ring slot
        for (Stack& s : stacks)
            s.rescale_rate(static_cast<uint32_t>(os_factor), factor);
    }
    os_factor = factor;
    os_rate = oversampled_rate;
}

}  // namespace zorta_engine
