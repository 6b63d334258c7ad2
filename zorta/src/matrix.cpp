/*
 * Reads and edits the modulation routes held in the flat parameter array. active decides whether a
 * row counts as a route, verdict rates its pairing of source and destination, and describe
 * combines both into one line of text. pick_source and clear_slot write through an Edit, one
 * complete gesture per parameter. Rows count from 0 and slots from 1, so each access to a
 * parameter adds 1 to the row.
 */
#include "zorta/matrix.hpp"

#include <cmath>

#include "zorta-engine/coherence.hpp"
#include "zorta/params.hpp"

namespace zorta::matrix {

namespace {

// Lists the three parameters that active reads, three entries per slot: slot 2 fills out[3] to
// out[5], slot 16 ends at out[47]. A field added to active belongs here too.
constexpr std::array<std::uint32_t, 48> watched() {
    std::array<std::uint32_t, 48> out{};
    for (std::uint32_t slot = 1; slot <= MATRIX_SLOTS; ++slot) {
        out[3 * (slot - 1) + 0] = matrix_param(slot, MatrixField::On);
        out[3 * (slot - 1) + 1] = matrix_param(slot, MatrixField::Source);
        out[3 * (slot - 1) + 2] = matrix_param(slot, MatrixField::Dest);
    }
    return out;
}

float field(std::span<const float> values, std::uint32_t row, MatrixField f) {
    const std::uint32_t index = matrix_param(row + 1, f);
    return index < values.size() ? values[index] : 0.0f;
}

// A label index as the engine's code byte: clamped to 0..255 and truncated; codes past the
// list read as "—".
std::uint8_t code(float v, std::uint8_t last) {
    // Catches NaN as well as zero and negatives, none of which may reach the cast.
    if (!(v > 0.0f))
        return 0;
    // Limited before the cast, because converting a float outside the byte's range is undefined.
    // 300 becomes 255 and then reads as 0, while 11.9 becomes 11.
    const auto c = static_cast<std::uint8_t>(std::fmin(v, 255.0f));
    return c > last ? 0 : c;
}

void gesture(tessaplate_model::Edit& edit, std::uint32_t param, float value) {
    edit.begin(param);
    edit.set(param, value);
    edit.end(param);
}

}  // namespace

const std::array<std::uint32_t, 48> WATCHED = watched();

// Depth plays no part, so a route with a depth of 0 still counts. With the default parameter
// values this gives six active rows.
bool active(std::span<const float> values, std::uint32_t row) {
    return field(values, row, MatrixField::On) >= 0.5f && field(values, row, MatrixField::Source) > 0.0f &&
           field(values, row, MatrixField::Dest) > 0.0f;
}

std::uint32_t active_routes(std::span<const float> values) {
    std::uint32_t n = 0;
    for (std::uint32_t row = 0; row < MATRIX_SLOTS; ++row)
        n += active(values, row) ? 1 : 0;
    return n;
}

// The limits 11 and 51 are the last indices of the source and destination label lists and must
// grow with them. On is not looked at, so a switched-off row gets a verdict too.
std::uint8_t verdict(std::span<const float> values, std::uint32_t row) {
    const std::uint8_t source = code(field(values, row, MatrixField::Source), 11);
    const std::uint8_t dest = code(field(values, row, MatrixField::Dest), 51);
    if (source == 0 || dest == 0)
        return 0;
    return zorta_engine::coherence(source, dest);
}

std::optional<std::string_view> flag_text(std::uint8_t verdict) {
    switch (verdict) {
    case 1:
        return "one lane";
    case 2:
        return "own rate";
    case 3:
        return "no effect";
    default:
        return std::nullopt;
    }
}

std::string describe(std::span<const float> values) {
    std::uint32_t n = 0, incoherent = 0;
    for (std::uint32_t row = 0; row < MATRIX_SLOTS; ++row) {
        if (!active(values, row))
            continue;
        ++n;
        if (verdict(values, row) != 0)
            ++incoherent;
    }
    // Gives for example "Mod Matrix  1 route" or "Mod Matrix  3 routes, 1 incoherent".
    std::string text = "Mod Matrix  " + std::to_string(n) + (n == 1 ? " route" : " routes");
    if (incoherent > 0)
        text += ", " + std::to_string(incoherent) + " incoherent";
    return text;
}

void pick_source(tessaplate_model::Edit& edit, std::uint32_t row, float label) {
    const std::uint32_t slot = row + 1;
    // Read before the gesture below overwrites it. Picking source 7 in an empty, switched-off slot
    // turns the slot on; going from 7 to 2 in a switched-off slot leaves it off.
    const bool had_none = edit.model().value(matrix_param(slot, MatrixField::Source)) == 0.0f;
    gesture(edit, matrix_param(slot, MatrixField::Source), label);
    if (had_none && label != 0.0f && edit.model().value(matrix_param(slot, MatrixField::On)) < 0.5f) {
        gesture(edit, matrix_param(slot, MatrixField::On), 1.0f);
    }
}

void clear_slot(tessaplate_model::Edit& edit, std::uint32_t row) {
    const std::uint32_t slot = row + 1;
    // The group joins the seven gestures into one edit. Values go to 0, not to their defaults, so
    // clearing slot 2 does not bring back its initial route.
    edit.group([&](tessaplate_model::Edit& e) {
        for (std::uint32_t f = 0; f < MATRIX_FIELDS; ++f)
            gesture(e, matrix_param(slot, static_cast<MatrixField>(f)), 0.0f);
        // Depth is not one of the MatrixField entries, so the loop does not reach it.
        gesture(e, matrix_depth(slot), 0.0f);
    });
}

}  // namespace zorta::matrix
