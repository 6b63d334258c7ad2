#pragma once
// Stereo delay of up to four seconds (free or tempo-synced) with a gliding time,
// cubic reads, ping-pong crossing, and a feedback path that removes DC and tilts the
// spectrum so repeats darken or brighten.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "orvane-dsp/equal_power.hpp"
#include "orvane-dsp/ring.hpp"
#include "orvane-dsp/smoothed.hpp"

namespace orvane_fx {

struct DelaySettings {
    uint32_t division = 10;  // tempo-sync division index 0..17
    float time_ms = 375.0f;  // 1..4000 ms when not synced
    float feedback = 0.45f;  // 0..0.95
    float further = 0.0f;    // 0..1; 0 leaves the feedback path unchanged
    float mix = 1.0f;        // 0..1
    float colour = 0.0f;     // -1..1: positive cuts lows, negative cuts highs
    bool on = false;
    bool sync = false;
    bool pingpong = false;
};

// (low, high) gains of the colour tilt: up to 12 dB off one band.
std::pair<float, float> tilt_gains(float colour) noexcept;

class StereoDelay {
  public:
    // Allocates both rings for the longest delay at `rate`.
    void prepare(float rate);
    // Rings and filters cleared, wet 0, flags clear except ping-pong, time unapplied.
    void reset() noexcept;

    void set_params(const DelaySettings& s) noexcept;
    // Host tempo in beats per minute (ignored unless positive and finite); a synced
    // time follows it with the next set_params.
    void set_tempo(float bpm) noexcept;
    void process(float& a, float& b) noexcept;
    // The same as process(a[i], b[i]) for i in 0..n, in place.
    void process_block(float* a, float* b, std::size_t n) noexcept;

    bool skippable() const noexcept { return !on_ && wet_.current <= 0.0f; }
    // Running, with rings, feedback path and settings that a run of silence (+0 or -0)
    // leaves as they are but for the rings' write position: the run would leave as +0.
    bool resting() const noexcept;
    // What process_block over n pairs of silence does while resting(): the rings move
    // on by n writes of +0. The pairs themselves are the caller's to set to +0.
    void pass_silence(std::size_t n) noexcept;
    bool on() const noexcept { return on_; }
    std::size_t ring_capacity() const noexcept { return ring_a_.capacity(); }
    float max_delay() const noexcept { return max_delay_; }
    float time_target() const noexcept { return time_.target; }
    float wet() const noexcept { return wet_.current; }
    float low_gain() const noexcept { return low_.current; }
    float high_gain() const noexcept { return high_.current; }

  private:
    struct DcBlocker {
        float x1 = 0.0f, y1 = 0.0f;
    };
    // The feedback path's settings as they stand.
    struct PathCoeffs {
        float dc_r, split, low, high;
        bool tilted;  // a colour: the tilt runs
    };
    PathCoeffs path_coeffs() const noexcept {
        return {dc_r_, split_coeff_, low_.current, high_.current,
                low_.current != 1.0f || high_.current != 1.0f};
    }
    // A read through the DC blocker and the colour tilt, on their states.
    static float feedback_path(float r, DcBlocker& dc, float& split, const PathCoeffs& c) noexcept;
    // process_block() over at most RUN pairs whose settings all hold still.
    void run_settled(float* a, float* b, std::size_t n) noexcept;
    // Both rings are cleared, which counts as a whole ring of +0 writes.
    void clear_rings() noexcept;
    static constexpr std::size_t RUN = 64;

    orvane_dsp::Ring ring_a_, ring_b_;
    DcBlocker dc_a_, dc_b_;
    float dc_r_ = 0.0f;
    orvane_dsp::Smoothed time_{0.0f, 0.0f, 0.0f, true};  // samples
    float rate_ = 48000.0f;
    float max_delay_ = 1.0f;
    float feedback_ = 0.45f;
    float tempo_ = 120.0f;
    float split_coeff_ = 0.0f;
    float split_a_ = 0.0f, split_b_ = 0.0f;
    // Colour gains below and above the split.
    orvane_dsp::Smoothed low_{1.0f, 1.0f, 0.0f, false}, high_{1.0f, 1.0f, 0.0f, false};
    orvane_dsp::Smoothed wet_{0.0f, 0.0f, 0.0f, false};  // wet amount 0..1
    orvane_dsp::EqualPowerGains wet_gains_;
    float mix_ = 1.0f;
    // Writes into both rings since the last one that was not +0 in both (a run is
    // counted as one: its count starts after it). Once it reaches what a read reaches
    // back, reads give +0; once it reaches the capacity, the rings hold only +0.
    uint64_t quiet_ = 0;
    bool on_ = false, active_ = false, pingpong_ = false;
};

}  // namespace orvane_fx
