/*
 * Holds a patch as a float per table parameter plus packed words for matrix slots and curve
 * choices, and applies host edits to it. patch_state::set turns a flat host id into a table value
 * or a PatchTarget, and write changes one field of that target. Matrix edits read the whole row,
 * change one member and store it back through set_matrix_row_raw, which is where depths are
 * cleaned up.
 */
#include "zorta-engine/shared_params.hpp"

#include <cmath>

#include "zorta-engine/default_patch.hpp"
#include "zorta-engine/num.hpp"

namespace zorta_engine {

namespace {

// A stored value is finite, in range and never -0 (which would print as "-0.000").
float sanitise(float value, float lo, float hi, float fallback) noexcept {
    if (value != value)
        value = fallback;
    value = num::clamp_f(value, lo, hi);
    // Minus zero compares equal to zero, so this swaps it for the positive literal.
    return value == 0.0f ? 0.0f : value;
}

}  // namespace

SharedParams SharedParams::make() noexcept {
    SharedParams s;
    s.values = default_param_values();
    const auto& rows = default_matrix();
    for (uint32_t i = 0; i < MATRIX_SLOTS; ++i) {
        s.set_matrix_row_raw(i, rows[i]);
        // The init patch keeps slots 1..8 depths in the value array as the table has them.
        if (i < 8)
            s.values[pid::MTX1_DEPTH + i] = default_param_values()[pid::MTX1_DEPTH + i];
    }
    s.ks_curve_word = INIT_KS_CURVE_WORD;
    s.eg_curve_word = 0;
    return s;
}

// Packs a row from the top bit down: source 8 bits, dest 8, scale_curve 4, curve 4, scale_by 7, on
// 1. Source 3, dest 5, scale_curve 1, curve 2, scale_by 4 and on give 0x03051209. Values too wide
// for their field lose their high bits. matrix_row must mirror any change to this layout.
void SharedParams::set_matrix_row_raw(uint32_t slot, const MatrixRow& row) noexcept {
    if (slot >= MATRIX_SLOTS)
        return;
    slot_words[slot] = static_cast<uint32_t>(row.source) << 24 | static_cast<uint32_t>(row.dest) << 16 |
                       static_cast<uint32_t>(row.scale_curve & 15u) << 12 |
                       static_cast<uint32_t>(row.curve & 15u) << 8 |
                       (static_cast<uint32_t>(row.scale_by << 1) & 255u) | (row.on ? 1u : 0u);
    // The first eight depths are table parameters and live in values, so host edits and matrix
    // edits share one copy. Later slots use depths, with a fixed range of -1 to 1.
    if (slot < 8) {
        const ParamDesc& d = ENGINE_PARAMS[pid::MTX1_DEPTH + slot];
        values[pid::MTX1_DEPTH + slot] = sanitise(row.depth, d.min, d.max, d.def);
    } else {
        depths[slot] = sanitise(row.depth, -1.0f, 1.0f, 0.0f);
    }
}

// An out-of-range slot yields a default row, so callers that must tell the difference check the
// slot first.
MatrixRow SharedParams::matrix_row(uint32_t slot) const noexcept {
    if (slot >= MATRIX_SLOTS)
        return {};
    const uint32_t w = slot_words[slot];
    MatrixRow r;
    r.source = static_cast<uint8_t>(w >> 24);
    r.dest = static_cast<uint8_t>(w >> 16);
    r.scale_curve = static_cast<uint8_t>((w >> 12) & 15u);
    r.curve = static_cast<uint8_t>((w >> 8) & 15u);
    r.scale_by = static_cast<uint8_t>((w >> 1) & 127u);
    r.on = (w & 1u) != 0;
    r.depth = slot < 8 ? values[pid::MTX1_DEPTH + slot] : depths[slot];
    return r;
}

namespace patch_state {

// The id ranges are tested in ascending order, so each branch relies on the earlier ones having
// taken the lower ids. Ids past the last range are ignored.
void set(SharedParams& shared, uint32_t id, float value) noexcept {
    if (id < ENGINE_PARAM_COUNT) {
        const ParamDesc& d = ENGINE_PARAMS[id];
        // Whole-number rows arrive as 0-based steps.
        float v = d.kind == ParamKind::Int ? value + d.min : value;
        // For "algo", with min 1, step 4 becomes 5; for "peg-l1", with min -99, step 99 becomes 0.
        shared.values[id] = sanitise(v, d.min, d.max, d.def);
    } else if (id <= host_id::MATRIX_LAST) {
        // Six fields per slot: an offset of 14 is field 2, the destination, of slot 2.
        const uint32_t k = id - host_id::MATRIX_FIRST;
        write(shared, {PatchTarget::Kind::SlotField, static_cast<uint8_t>(k % 6), k / 6}, value);
    } else if (id <= host_id::SLOT_DEPTH_LAST) {
        write(shared, {PatchTarget::Kind::SlotDepth, 0, id - 297}, value);
    } else if (id <= host_id::KS_CURVE_LAST) {
        const uint32_t k = id - host_id::KS_CURVE_FIRST;
        write(shared, {PatchTarget::Kind::KsCurve, static_cast<uint8_t>(k % 2), k / 2}, value);
    } else if (id <= host_id::EG_CURVE_LAST) {
        write(shared, {PatchTarget::Kind::EgCurve, 0, id - host_id::EG_CURVE_FIRST}, value);
    }
}

void write(SharedParams& shared, const PatchTarget& t, float value) noexcept {
    // Rounded and limited to a byte for the whole-number fields; the on switch and the depth use
    // the raw value instead.
    const uint8_t r = static_cast<uint8_t>(num::clamp_i<int32_t>(num::nearest_i32(value), 0, 255));
    switch (t.kind) {
    case PatchTarget::Kind::SlotField: {
        if (t.index >= MATRIX_SLOTS)
            return;
        MatrixRow row = shared.matrix_row(t.index);
        switch (t.field) {
        case 0:
            row.on = value >= 0.5f;
            break;
        case 1:
            row.source = r;
            break;
        case 2:
            row.dest = r;
            break;
        case 3:
            row.curve = r;
            break;
        case 4:
            row.scale_by = r;
            break;
        case 5:
            row.scale_curve = r;
            break;
        default:
            return;
        }
        shared.set_matrix_row_raw(t.index, row);
        break;
    }
    case PatchTarget::Kind::SlotDepth: {
        if (t.index >= MATRIX_SLOTS)
            return;
        MatrixRow row = shared.matrix_row(t.index);
        row.depth = value;
        shared.set_matrix_row_raw(t.index, row);
        break;
    }
    case PatchTarget::Kind::KsCurve: {
        if (t.index > 5 || t.field > 1)
            return;
        // Two bits per field and two fields per index, so index 2, field 1 sits at bit 10. The
        // mask clears the old bits first. A value above 3 wraps, so 5 is stored as 1.
        const uint32_t shift = 4 * t.index + 2 * t.field;
        shared.ks_curve_word =
            (shared.ks_curve_word & ~(3u << shift)) | (static_cast<uint32_t>(r & 3u) << shift);
        break;
    }
    case PatchTarget::Kind::EgCurve: {
        if (t.index > 5)
            return;
        // One bit per index; only the lowest bit of the rounded value counts, so 2 stores 0.
        shared.eg_curve_word =
            (shared.eg_curve_word & ~(1u << t.index)) | (static_cast<uint32_t>(r & 1u) << t.index);
        break;
    }
    }
}

}  // namespace patch_state

}  // namespace zorta_engine
