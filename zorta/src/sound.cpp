/*
 * Builds a sound as one flat vector of parameter values, next to the shape of the algorithm it
 * uses. Single parameters go through set(), which clamps them, while modulation rows are written
 * straight into the vector. use_algorithm() has to come before the operator lists, because
 * carriers(), modulators() and direct_feeders() read the shape it stores. The random helpers take
 * their draws in sequence, so adding, dropping or reordering a draw changes what a given generator
 * state produces.
 */
#include "zorta/sound.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zorta::random {

Sound::Sound(std::vector<float> v, Rng& r) : values(std::move(v)), rng(r) {}

void Sound::set(std::uint32_t index, float value) {
    values[index] = PARAMS[index].clamp(value);
}

// Algorithms count from 1, but the table and the stored parameter count from 0: alg 5 takes entry
// 4 and stores 4. Both are set here so that shape and value agree; alg must be at least 1.
void Sound::use_algorithm(std::uint32_t alg) {
    shape = zorta_engine::ALGORITHMS[alg - 1];
    set(ix::ALGORITHM, static_cast<float>(alg) - 1.0f);
}

// These writes bypass the clamping in set(), so the codes must already be valid; depth alone is
// limited here. Rows count from 0.
void Sound::slot(std::uint32_t row, std::uint8_t source, std::uint8_t dest, std::uint8_t scale_by,
                 std::uint8_t curve_code, float depth) {
    values[row_field(row, MatrixField::On)] = 1.0f;
    values[row_field(row, MatrixField::Source)] = source;
    values[row_field(row, MatrixField::Dest)] = dest;
    values[row_field(row, MatrixField::Curve)] = curve_code;
    values[row_field(row, MatrixField::ScaleBy)] = scale_by;
    values[row_field(row, MatrixField::ScaleCurve)] = 0.0f;
    values[row_depth(row)] = std::clamp(depth, -1.0f, 1.0f);
}

void Sound::add_row(std::uint8_t source, std::uint8_t dest, std::uint8_t scale_by, std::uint8_t curve_code,
                    float depth) {
    // With the matrix full the route is dropped silently and next_row stays put.
    if (next_row >= MATRIX_SLOTS)
        return;
    slot(next_row, source, dest, scale_by, curve_code, depth);
    ++next_row;
}

// A row that is off, or on with zero depth, does not count. A source counts whether it drives the
// row or scales it.
bool Sound::uses(std::uint8_t source) const {
    for (std::uint32_t r = 0; r < MATRIX_SLOTS; ++r) {
        if (!(values[row_field(r, MatrixField::On)] >= 0.5f))
            continue;
        if (values[row_depth(r)] == 0.0f)
            continue;
        const float s = static_cast<float>(source);
        if (values[row_field(r, MatrixField::Source)] == s || values[row_field(r, MatrixField::ScaleBy)] == s)
            return true;
    }
    return false;
}

// The parameters are stored from zero: 14/1 with fine 0 becomes 13, 0 and 100.
void Sound::ratio(std::uint32_t k, PackedRatio r) {
    set_op(k, OpField::Num, static_cast<float>(r.num) - 1.0f);
    set_op(k, OpField::Denom, static_cast<float>(r.den) - 1.0f);
    set_op(k, OpField::Fine, static_cast<float>(r.fine) + 100.0f);
}

OpList Sound::carriers() const {
    OpList out;
    for (std::uint32_t k = 1; k <= OP_COUNT; ++k)
        if (shape.is_carrier(k))
            out.push_back(k);
    return out;
}

OpList Sound::modulators() const {
    OpList out;
    for (std::uint32_t k = 1; k <= OP_COUNT; ++k)
        if (!shape.is_carrier(k))
            out.push_back(k);
    return out;
}

OpList Sound::direct_feeders() const {
    OpList out;
    for (std::uint32_t k = 1; k <= OP_COUNT; ++k) {
        if (shape.is_carrier(k))
            continue;
        for (std::uint32_t e = 0; e < shape.edge_count && e < zorta_engine::MAX_EDGES; ++e) {
            if (shape.edges[e][0] == k && shape.is_carrier(shape.edges[e][1])) {
                out.push_back(k);
                // One carrier is enough; stopping here keeps an operator that feeds two carriers
                // from being listed twice.
                break;
            }
        }
    }
    return out;
}

// A draw of 0.5 leaves x as it is; draws of 0 and 1 move it by -0.1 and +0.1 before the clamp.
float Sound::jit(float x) {
    const float t = u() * 0.2f + -0.1f + x;
    return std::clamp(t, 0.0f, 1.0f);
}

float Sound::position() {
    // Separate statements fix which draw becomes a and which b; inside one expression the order
    // would be unspecified.
    const float a = u();
    const float b = u();
    return std::clamp(a + b * 0.2f - 0.1f, 0.0f, 1.0f);
}

float Sound::byte_range(std::uint8_t lo, std::uint8_t hi) {
    // The + 1 makes hi reachable: 3 to 5 asks for one of three values. lo must not exceed hi.
    return static_cast<float>(lo + rng.below(static_cast<std::uint64_t>(hi - lo) + 1));
}

float round_half(float x) {
    return std::round(x);
}

// Inverts a cubic law with 24 semitones at full depth: 3 semitones give cbrt(0.125) = 0.5, and -24
// give -1. Beyond 24 the result passes 1, which slot() clamps.
float pitch_depth(float semitones) {
    const float m = std::cbrt(std::fabs(semitones) / 24.0f);
    return semitones < 0.0f ? -m : m;
}

float synced(std::uint32_t index, std::uint32_t subdivision) {
    return PARAMS[index].denormalize(static_cast<float>(subdivision) / 17.0f);
}

}  // namespace zorta::random
