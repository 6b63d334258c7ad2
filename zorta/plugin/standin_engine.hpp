/*
 * Note events claim and release voices in a fixed pool, and the process call advances each
 * sounding voice sample by sample and sums them into one mono signal. A voice stays busy after its
 * note-off until its level has faded to exactly zero, which is what makes it claimable again. Only
 * the master volume parameter has an effect, and a patch change silences everything.
 */
#pragma once
// A plain sine voice bank that stands in for the FM engine until it is part of the build: it
// keeps the plug-in playable (notes, master volume) so hosts and the offline renderer can be
// exercised end to end.

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

#include "tessaplate-bridge/engine.hpp"

namespace zorta {

class StandInEngine {
  public:
    explicit StandInEngine(float sample_rate) : rate_(sample_rate) {}

    void process(tessaplate_bridge::engine::Channels channels) {
        if (channels.empty())
            return;
        const std::size_t frames = channels[0].size();
        for (std::size_t i = 0; i < frames; ++i) {
            float s = 0.0f;
            for (auto& v : voices_) {
                // A newly claimed voice is held but may still have level zero, so level alone
                // cannot mark it idle.
                if (v.level <= 0.0f && !v.held)
                    continue;
                v.level += v.held ? (v.velocity - v.level) * 0.002f : -v.level * 0.0005f;
                // The exponential fade would approach zero very slowly; the cut ends it and frees
                // the voice for the search in note.
                if (!v.held && v.level < 1e-5f)
                    v.level = 0.0f;
                s += v.level * std::sin(v.phase);
                v.phase += v.step;
                if (v.phase > 6.283185307f)
                    v.phase -= 6.283185307f;
            }
            s *= gain_ * 0.25f;
            for (std::size_t c = 0; c < channels.size(); ++c)
                channels[c][i] = c < 2 ? s : 0.0f;
        }
    }

    void note(const tessaplate_bridge::note::NoteEvent& e) {
        using tessaplate_bridge::note::NoteKind;
        if (e.tag == NoteKind::NoteOn) {
            // Round-robin fallback for when all voices are busy; the loop below replaces it with
            // an idle voice if one exists. Level and phase carry over, so a taken voice glides
            // instead of jumping.
            Voice* free = &voices_[next_++ % voices_.size()];
            for (auto& v : voices_) {
                if (!v.held && v.level == 0.0f)
                    free = &v;
            }
            free->key = e.key();
            free->held = true;
            free->velocity = e.velocity() > 0.0f ? e.velocity() : 1.0f / 127.0f;
            free->step =
                static_cast<float>(6.283185307 * 440.0 * std::pow(2.0, (e.key() - 69) / 12.0) / rate_);
        } else if (e.tag == NoteKind::NoteOff) {
            for (auto& v : voices_) {
                if (v.held && v.key == e.key())
                    v.held = false;
            }
        }
    }

    void set_param(std::uint32_t index, float value) {
        // Decibels to linear: -20 gives 0.1, the initial gain. Non-finite values leave the gain
        // unchanged.
        if (index == MASTER_VOL && std::isfinite(value))
            gain_ = std::pow(10.0f, value / 20.0f);
    }
    void transport(const tessaplate_bridge::engine::TransportInfo&) {}
    void reset() {
        for (auto& v : voices_)
            v = Voice{};
    }
    void values(tessaplate_bridge::engine::ValueWriter) {}
    void meters(tessaplate_bridge::engine::MeterWriter) {}
    void begin_patch_change() { reset(); }

  private:
    static constexpr std::uint32_t MASTER_VOL = 184;
    struct Voice {
        std::uint8_t key = 0;
        bool held = false;
        float velocity = 0.0f;
        float level = 0.0f;
        float phase = 0.0f;
        float step = 0.0f;
    };
    float rate_;
    float gain_ = 0.1f;
    std::array<Voice, 16> voices_{};
    std::size_t next_ = 0;
};

static_assert(tessaplate_bridge::engine::Engine<StandInEngine>);

} // namespace zorta
