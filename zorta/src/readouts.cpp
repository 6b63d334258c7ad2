/*
 * Turns parameter values and engine measurements into what the display shows: operator tuning
 * texts, a gain reduction meter that rises at once and falls at a fixed rate, and scope rows. The
 * meter keeps state between calls; the rest works from its arguments.
 */
#include "zorta/readouts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "zorta/display_text.hpp"
#include "zorta/params.hpp"

namespace zorta::live {

ReadoutTexts op_readout(std::span<const float> values, std::uint32_t op) {
    auto at = [&](OpField f) {
        const std::uint32_t i = op_param(op, f);
        return i < values.size() ? values[i] : 0.0f;
    };
    if (at(OpField::RatioMode) >= 0.5f)
        return {"FIXED " + display_text(values, op_param(op, OpField::FixedHz)), ""};
    // The engine's integers: numerator and denominator from 1, fine and detune from -100. The
    // engine rounds after adding its minimum, so a step between whole numbers reads as it hears it.
    const long num = std::lround(at(OpField::Num) + 1.0f), denom = std::lround(at(OpField::Denom) + 1.0f);
    // Stored Fine 150 reads as +0.50 and Detune 93 as -7c.
    const long fine = std::lround(at(OpField::Fine) - 100.0f),
               detune = std::lround(at(OpField::Detune) - 100.0f);
    char left[48], right[24];
    std::snprintf(left, sizeof left, "%ld/%ld %+.2f", num, denom, static_cast<double>(fine) / 100.0);
    std::snprintf(right, sizeof right, "%+ldc", detune);
    return {left, right};
}

bool GainReductionFall::update(double now_ms, float engine_db) {
    const float reduction = std::fmax(-engine_db, 0.0f);  // NaN reads as none
    float shown = reduction;
    if (updated_) {
        // A clock that steps backwards counts as no time passed.
        const double fallen = FALL_DB_PER_S * std::max(now_ms - last_ms_, 0.0) / 1000.0;
        shown = std::fmax(static_cast<float>(shown_ - fallen), reduction);
    }
    shown_ = std::fmax(shown, 0.0f);
    updated_ = true;
    last_ms_ = now_ms;
    // Compared with the last drawn value, so small changes add up until they are worth a redraw.
    if (std::fabs(shown_ - drawn_) < REDRAW_DB)
        return false;
    drawn_ = shown_;
    return true;
}

int scope_row(float v) {
    const float c = std::isnan(v) ? 0.0f : std::clamp(v, -1.25f, 1.25f);
    // Row 0 is +1.25 and row 31 is -1.25; silence gives 15.5, rounded to 16.
    return static_cast<int>(std::lround((-c / 1.25f + 1.0f) * 0.5f * 31.0f));
}

std::array<int, SCOPE_COLS> scope_trace(std::span<const float> raw, std::vector<float>& samples) {
    samples.clear();
    // Keeps every fourth raw sample, ending exactly on the last one.
    for (std::size_t i = SCOPE_RAW - 4 * SCOPE_SAMPLES + 3; i < SCOPE_RAW; i += 4) {
        samples.push_back(i < raw.size() ? raw[i] : 0.0f);
    }
    // Starts at the first upward zero crossing to hold the trace steady, or at 96 without one.
    std::size_t start = 96;
    for (std::size_t j = 0; j <= 94; ++j) {
        if (samples[j] <= 0.0f && samples[j + 1] > 0.0f) {
            start = j + 1;
            break;
        }
    }
    const std::size_t n = SCOPE_SAMPLES - start;
    std::array<int, SCOPE_COLS> rows{};
    for (std::size_t c = 0; c < SCOPE_COLS; ++c)
        rows[c] = scope_row(samples[start + c * n / SCOPE_COLS]);
    return rows;
}

}  // namespace zorta::live
