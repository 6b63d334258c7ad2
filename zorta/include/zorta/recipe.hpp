#pragma once
// The shared operations the flavour recipes are written in, the operator tables of the
// flavours, and the twelve recipes themselves. Every operation makes its draws in one fixed
// order on the record's generator; see `Sound` for the draw forms.

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "tessaplate/random.hpp"
#include "zorta/sound.hpp"

namespace zorta::random {

enum class Flavour : std::uint8_t {
    Bass = 0,
    Keys,
    Bell,
    Mallet,
    Organ,
    Brass,
    Pluck,
    Lead,
    Pad,
    Ensemble,
    Texture,
    FX,
};
inline constexpr std::size_t FLAVOUR_COUNT = 12;

using Range = std::pair<float, float>;                    // (from, to); from may exceed to
using ByteRange = std::pair<std::uint8_t, std::uint8_t>;  // inclusive

// The operator part of a flavour, for `voice`.
struct VoiceRecipe {
    std::span<const Weighted<std::uint8_t>> algorithms;  // algorithm numbers 1..32
    std::span<const Weighted<PackedRatio>> carrier_ratios;
    std::span<const Weighted<PackedRatio>> modulator_ratios;
    std::array<Range, 8> carrier_eg;  // EG R1..R4, L1..L4
    std::array<Range, 8> modulator_eg;
    Range modulator_level;
    Range feedback;
    Range modulator_ks_r;
    float carrier_detune;        // cents
    float carrier_level_offset;  // added to the carrier level target
    ByteRange carrier_vel;
    ByteRange modulator_vel;
    ByteRange ks_rate;
};

// The operator tables of the flavours that use `voice` (Organ and FX build their own).
const VoiceRecipe& voice_recipe(Flavour flavour);

// Algorithm, ratios, levels, envelopes, key scaling and feedback; x_level places the modulator
// levels and feedback in their ranges, x_eg every envelope.
void voice(Sound& s, const VoiceRecipe& recipe, float x_level, float x_eg);
// EG R1..R4 and L1..L4 of operator k, each at jit(x) between its ends.
void eg(Sound& s, std::uint32_t k, const std::array<Range, 8>& ranges, float x);
void solo(Sound& s, float legato_p, float glide_p);
// Unison lanes and their stereo spread; one lane draws nothing.
void stack(Sound& s, std::uint32_t lanes, float detune, float x);
// LFO 2 vibrato on row 0, swinging `depth` semitones; draws nothing.
void vibrato(Sound& s, bool by_wheel, float depth, float rate, float delay, float fade);
void low_pass(Sound& s, float x, float lo, float hi, float env);
// Mod wheel and aftertouch rows.
void playable(Sound& s, float wheel_p, float at_p);
// Slow LFO 1 on a direct feeder's level; nothing without feeders.
void slow_shimmer(Sound& s, float x);
// The modulation envelope on a direct feeder's level; nothing without feeders.
void env_brightens(Sound& s, float x, float attack, float decay);
// Up to two of reverb, delay and phaser; nothing below 0.25, a second one from 0.7.
void space(Sound& s, float amount, float reverb_w, float delay_w, float phaser_w);

// The flavour's own recipe, run on the neutral base a build starts every sound from.
void run_recipe(Sound& s, Flavour flavour);

}  // namespace zorta::random
