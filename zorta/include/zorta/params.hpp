#pragma once

// The instrument's parameter table: 335 records in index order. A record's position is its
// parameter index, its stable CLAP id and its slot in the patch vector.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "tessaplate-model/param_spec.hpp"

namespace zorta {

inline constexpr std::size_t PARAM_COUNT = 335;

extern const std::array<tessaplate_model::ParamSpec, PARAM_COUNT> PARAMS;

inline std::span<const tessaplate_model::ParamSpec> params() {
    return PARAMS;
}

// Label lists of the modulation matrix, shared by its stepped records and the matrix page.
extern const std::array<std::string_view, 12> MATRIX_SOURCES;       // "—", "LFO 1", ..
extern const std::array<std::string_view, 52> MATRIX_DESTINATIONS;  // "—", "Op 1 Pitch", ..
extern const std::array<std::string_view, 12> MATRIX_CURVES;        // "Lin", "Exp", ..

// Where things sit in the table.
inline constexpr std::uint32_t OP_COUNT = 6;
inline constexpr std::uint32_t OP_BLOCK = 22;  // records per operator, operator 1 first
inline constexpr std::uint32_t MATRIX_SLOTS = 16;
inline constexpr std::uint32_t MATRIX_FIELDS = 6;  // On, Source, Dest, Curve, Scale By, Scale Curve

// Offsets inside an operator block.
enum class OpField : std::uint32_t {
    Num = 0,
    Denom,
    FixedHz,
    Fine,
    Detune,
    Level,
    VelSens,
    EgR1,
    EgR2,
    EgR3,
    EgR4,
    EgL1,
    EgL2,
    EgL3,
    EgL4,
    KsBreak,
    KsLDepth,
    KsRDepth,
    KsRate,
    Pan,
    RatioMode,
    Phase,
};

enum class MatrixField : std::uint32_t { On = 0, Source, Dest, Curve, ScaleBy, ScaleCurve };

// op is 1..6.
constexpr std::uint32_t op_param(std::uint32_t op, OpField field) {
    return OP_BLOCK * (op - 1) + static_cast<std::uint32_t>(field);
}
// slot is 1..16.
constexpr std::uint32_t matrix_param(std::uint32_t slot, MatrixField field) {
    return 209 + MATRIX_FIELDS * (slot - 1) + static_cast<std::uint32_t>(field);
}
constexpr std::uint32_t matrix_depth(std::uint32_t slot) {
    return slot <= 8 ? 161 + (slot - 1) : 305 + (slot - 9);
}
constexpr std::uint32_t op_ks_left_curve(std::uint32_t op) {
    return 313 + 2 * (op - 1);
}
constexpr std::uint32_t op_ks_right_curve(std::uint32_t op) {
    return 314 + 2 * (op - 1);
}
constexpr std::uint32_t op_eg_curve(std::uint32_t op) {
    return 325 + (op - 1);
}

inline constexpr std::uint32_t ALGORITHM = 132;
inline constexpr std::uint32_t QUALITY = 331;
inline constexpr std::uint32_t MOD_ENV_DELAY = 332;
inline constexpr std::uint32_t MOD_ENV_HOLD = 333;
inline constexpr std::uint32_t DELAY_COLOUR = 334;

}  // namespace zorta
