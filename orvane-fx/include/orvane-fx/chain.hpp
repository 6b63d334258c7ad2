#pragma once
// The stereo effects chain at the host rate: low cut, dynamics, phaser, stereo delay,
// reverb and output gain, with the look-ahead limiter run after it by limit().
// prepare() allocates everything; process() and limit() never allocate, lock or log.

#include <cstddef>
#include <cstdint>

#include "orvane-dsp/decimators.hpp"
#include "orvane-dsp/smoothed.hpp"
#include "orvane-fx/delay.hpp"
#include "orvane-fx/dynamics.hpp"
#include "orvane-fx/limiter.hpp"
#include "orvane-fx/local2x.hpp"
#include "orvane-fx/phaser.hpp"
#include "orvane-fx/reverb.hpp"

namespace orvane_fx {

// The chain's settings, plain parameter values.
struct FxParams {
    DelaySettings delay;
    float hp_cutoff = 20.0f;  // Hz, low cut
    DynamicsSettings dynamics;
    PhaserSettings phaser;
    ReverbSettings reverb;
    float master_volume_db = -20.0f;  // -60..6 dB
    bool limiter_on = false;          // passed to limit() by the block loop
};

using DynamicsStage = Local2x<DynamicsBlock, orvane_dsp::SteepInterpolatorF32, orvane_dsp::SteepDecimatorF32>;
using PhaserStage = Local2x<StereoPhaser, orvane_dsp::SteepInterpolatorF32, orvane_dsp::SteepDecimatorF32>;

class TailFx {
  public:
    void prepare(float rate);
    // Every stage cleared; settings marked unapplied so the next set_params lands at once.
    void reset() noexcept;

    void set_params(const FxParams& p, bool high_quality) noexcept;
    // Re-applies the delay or reverb settings alone (a modulated mix, a tempo change).
    void set_delay_params(const DelaySettings& s) noexcept {
        delay_.set_params(s);
        rest_known_ = false;
    }
    void set_reverb_params(const ReverbSettings& s) noexcept {
        reverb_.set_params(s);
        rest_known_ = false;
    }
    void set_tempo(float bpm) noexcept {
        delay_.set_tempo(bpm);
        rest_known_ = false;
    }
    // The output gain jumps to its target (the engine's reset does this).
    void snap_output_gain() noexcept {
        gain_.current = gain_.target;
        rest_known_ = false;
    }

    // Runs the chain over n frames. The inputs are scratch (non-finite samples are
    // zeroed in them, and the low cut may run in place); the outputs may alias them.
    void process(float* in_l, float* in_r, float* out_l, float* out_r, std::size_t n) noexcept;
    // The limiter over a block in place, crossfaded in and out over 10 ms. On or off,
    // the block leaves delayed by the limiter's look-ahead (limiter().delay()).
    void limit(bool on, float* l, float* r, std::size_t n) noexcept;

    // Whether a block of +0 through process() and limit(limiter_on) would leave as +0
    // and leave every stage as it was but for what pass_silence() moves; the block then
    // need not go through.
    bool rests_in_silence(bool limiter_on) noexcept {
        if (limiter_on)
            return false;
        if (!rest_known_) {
            rests_ = at_rest();
            tails_move_ = !delay_.skippable() || !reverb_.skippable();
            rest_known_ = true;
        }
        return rests_;
    }

    // In place of a block of n frames of +0 through the chain when rests_in_silence()
    // said so: a delay or a reverb that rests on silence moves on as the block would
    // move it.
    void pass_silence(std::size_t n) noexcept {
        if (tails_move_)
            pass_tails(n);
    }

    // Lowest limiter gain since the last call (1 when nothing was limited).
    float take_min_gain() noexcept { return limiter_.take_min_gain(); }

    float output_gain() const noexcept { return gain_.current; }
    float output_gain_target() const noexcept { return gain_.target; }
    float low_cut_g() const noexcept { return lc_g_; }
    const DynamicsStage& dynamics() const noexcept { return dynamics_; }
    const PhaserStage& phaser() const noexcept { return phaser_; }
    const StereoDelay& delay() const noexcept { return delay_; }
    const FdnReverb& reverb() const noexcept { return reverb_; }
    const StereoLimiter& limiter() const noexcept { return limiter_; }

  private:
    // The output gain from a, b into the outputs.
    void apply_gain(const float* a, const float* b, float* out_l, float* out_r, std::size_t n) noexcept;
    bool at_rest() const noexcept;
    // The delay and the reverb pass silence by or rest on it.
    bool tails_rest() const noexcept {
        return (delay_.skippable() || delay_.resting()) && (reverb_.skippable() || reverb_.resting());
    }
    // While tails_rest(): n frames of silence through the delay and the reverb.
    void pass_tails(std::size_t n) noexcept {
        if (!delay_.skippable())
            delay_.pass_silence(n);
        if (!reverb_.skippable())
            reverb_.pass_silence(n);
    }

    StereoLimiter limiter_;
    FdnReverb reverb_;
    StereoDelay delay_;
    DynamicsStage dynamics_;
    PhaserStage phaser_;
    // Output gain; the first volume after prepare() lands at once.
    orvane_dsp::Smoothed gain_{0.1f, 0.1f, 0.0f, false};
    float lc_g_ = 0.0f, lc_l_ = 0.0f, lc_r_ = 0.0f;
    float rate_ = 48000.0f;
    // Limiter crossfade.
    orvane_dsp::Smoothed lim_wet_{0.0f, 0.0f, 0.0f, false};  // 0..1
    bool lim_on_ = false, lim_active_ = false;
    // What at_rest() last found, and whether the delay or the reverb then ran (resting);
    // every operation that may move a stage forgets it.
    bool rest_known_ = false, rests_ = false, tails_move_ = false;
};

}  // namespace orvane_fx
