#pragma once
// The raw patch as the host and the editor write it: every host value through
// patch_state::set, the matrix slots and the curve selections packed into words.
// Owned by the engine adapter; touched on the audio thread only after activation.

#include <array>
#include <cstdint>

#include "zorta-engine/params.hpp"

namespace zorta_engine {

constexpr std::size_t MATRIX_SLOTS = 16;

// One matrix slot unpacked.
struct MatrixRow {
    float depth = 0.0f;       // -1..1
    uint8_t source = 0;       // 0 none, 1..11
    uint8_t dest = 0;         // 0 none, 1..51
    uint8_t curve = 0;        // 0..11
    uint8_t scale_by = 0;     // a source number, 0 none
    uint8_t scale_curve = 0;  // 0..11
    bool on = false;

    friend bool operator==(const MatrixRow&, const MatrixRow&) = default;
};

struct SharedParams {
    // Slots 1..16: bits 24-31 source, 16-23 dest, 12-15 scale curve, 8-11 curve,
    // 1-7 scale by, 0 on.
    std::array<uint32_t, MATRIX_SLOTS> slot_words{};
    // Depths of slots 9..16 at positions 8..15 (-1..1); positions 0..7 stay 0: the depth
    // of slots 1..8 is the value of ids 161..168.
    std::array<float, MATRIX_SLOTS> depths{};
    // Host ids 0..208 in plain units, within their row's range.
    std::array<float, ENGINE_PARAM_COUNT> values{};
    // Operator o, side s (0 left, 1 right) in bits 4o+2s..4o+2s+1:
    // 0 "-Lin", 1 "+Lin", 2 "-Exp", 3 "+Exp".
    uint32_t ks_curve_word = 0;
    // Bit o: envelope curve of operator o, 0 "Exp", 1 "Lin".
    uint32_t eg_curve_word = 0;

    // The init patch.
    static SharedParams make() noexcept;

    // Packs a row into slot word `slot` and stores its depth. Slots above 15 are ignored.
    void set_matrix_row_raw(uint32_t slot, const MatrixRow& row) noexcept;

    // The slot's current row (depth from the value array for slots 1..8).
    MatrixRow matrix_row(uint32_t slot) const noexcept;

    uint8_t ks_curve(uint32_t op, uint32_t side) const noexcept {
        return static_cast<uint8_t>((ks_curve_word >> (4 * op + 2 * side)) & 3u);
    }
    bool eg_curve_linear(uint32_t op) const noexcept { return ((eg_curve_word >> op) & 1u) != 0; }
};

constexpr uint32_t INIT_KS_CURVE_WORD = 0x888888;

// Where a host id 209..330 lands.
struct PatchTarget {
    enum class Kind : uint8_t { SlotField, SlotDepth, KsCurve, EgCurve };
    Kind kind;
    uint8_t field;   // slot field 0..5, or KS side 0/1
    uint32_t index;  // slot 0..15 or operator 0..5
};

namespace patch_state {

// Stores a host value (ids 0..330); ids 331..334 and above change nothing here.
// Values are clamped into range; a value that is not a number takes the row's default,
// so NaN never reaches the audio path.
void set(SharedParams& shared, uint32_t host_id, float value) noexcept;

void write(SharedParams& shared, const PatchTarget& target, float value) noexcept;

}  // namespace patch_state

}  // namespace zorta_engine
