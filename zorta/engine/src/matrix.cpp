/*
 * Turns the patch's matrix rows into checked slots, then into a dense list of scaled routes, and
 * runs the two-stage smoothing that follows the accumulator the routes are summed into. Slot ids
 * count from 1 and become 0-based row indices in from_slots. The smoothing keeps a `live` mask
 * with one bit a row: a clear bit means both stages of that row are +0 on all lanes, and ticking,
 * snapping and clearing must keep that true.
 */
#include "zorta-engine/matrix.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "orvane-dsp/simd.hpp"

namespace zorta_engine::matrix {

CompiledSlot compile_slot(const MatrixRow& row, float depth) noexcept {
    CompiledSlot s;
    s.depth = depth;
    // An id out of range becomes 0, which no real id uses.
    s.dest = row.dest >= 1 && row.dest <= DEST_COUNT ? row.dest : 0;
    s.source = row.source >= 1 && row.source <= SOURCE_COUNT ? row.source : 0;
    s.scale_by = row.scale_by >= 1 && row.scale_by <= SOURCE_COUNT ? row.scale_by : 0;
    const bool curve_ok = row.curve < CURVE_COUNT;
    const bool scale_ok = row.scale_curve < CURVE_COUNT;
    // One number packs both choices as polarity x 3 + shape: 5 gives polarity 1 and shape 2.
    s.curve_polarity = curve_ok ? row.curve / 3 : 0;
    s.curve_shape = curve_ok ? row.curve % 3 : 0;
    s.scale_polarity = scale_ok ? row.scale_curve / 3 : 0;
    s.scale_shape = scale_ok ? row.scale_curve % 3 : 0;
    s.on = row.on ? 1 : 0;
    return s;
}

std::array<CompiledSlot, MATRIX_SLOTS> compile_slots(const EngineParams& p) noexcept {
    std::array<CompiledSlot, MATRIX_SLOTS> out{};
    for (std::size_t i = 0; i < MATRIX_SLOTS; ++i) {
        // The first eight slots take their depth from mtx_depths; the depth in their own row is
        // ignored here.
        out[i] = compile_slot(p.matrix[i], i < 8 ? p.mtx_depths[i] : p.matrix[i].depth);
    }
    return out;
}

namespace {
bool is_pitch_dest(uint8_t d) noexcept {
    // The first test picks 1, 4, 7, 10, 13 and 16, one id in each group of three.
    return (d >= 1 && d <= 18 && d % 3 == 1) || d == dst::GLOBAL_PITCH || (d >= 30 && d <= 35);
}
}  // namespace

// Cubing keeps the sign and makes small pitch depths finer: 0.5 gives 3, -0.5 gives -3 and 1 gives
// 24.
float scaled_depth(uint8_t d, float depth) noexcept {
    if (is_pitch_dest(d))
        return depth * depth * depth * 24.0f;
    if (d == dst::LFO1_RATE || d == dst::LFO2_RATE || d == dst::CUTOFF || d == dst::FILTER_DRIVE ||
        (d >= dst::GLOBAL_EG_RATE && d <= dst::MOD_ENV_RATE)) {
        // The cooking raises 2 to the envelope and LFO 2 rate amounts, so an amount of 4 means 16
        // times the rate.
        return depth * 4.0f;
    }
    if (d == dst::FEEDBACK)
        return depth * 7.0f;
    return depth;
}

RouteList RouteList::from_slots(const CompiledSlot* slots, std::size_t n) noexcept {
    RouteList list;
    for (std::size_t i = 0; i < n; ++i) {
        const CompiledSlot& s = slots[i];
        if (!s.routes())
            continue;
        // Tested before the write, so a caller passing more slots than the list holds stops here
        // instead of overrunning it.
        if (list.count >= MATRIX_SLOTS) {
            std::fprintf(stderr, "%zu slots compiled to more than the list's %zu routes\n", n, MATRIX_SLOTS);
            std::abort();
        }
        Route& r = list.routes[list.count++];
        r.depth = scaled_depth(s.dest, s.depth);
        r.source_index = static_cast<uint8_t>(s.source - 1);
        r.dest_index = static_cast<uint8_t>(s.dest - 1);
        r.curve_polarity = s.curve_polarity;
        r.curve_shape = s.curve_shape;
        r.scale_shape = s.scale_shape;
        r.has_scale = s.scale_by != 0;
        // Index 0 is also a real source, so readers must test has_scale first.
        r.scale_index = r.has_scale ? static_cast<uint8_t>(s.scale_by - 1) : 0;
        r.scale_mode = scale_mode(static_cast<Polarity>(s.scale_polarity), s.scale_by);
    }
    return list;
}

namespace {

using V = orvane_dsp::simd::F32x4;

// Some value of the row's two stages has a bit set (is anything but +0).
inline bool row_live(const float (&a)[LANES], const float (&b)[LANES]) noexcept {
    // Works on the bits, so a -0 counts as live where a float comparison with 0 would miss it.
    V::i bits = V::zeroi();
    for (std::size_t l = 0; l < LANES; l += 4) {
        bits = V::ori(bits, V::ori(V::asi(V::loadu(&a[l])), V::asi(V::loadu(&b[l]))));
    }
    return V::nonzero(bits);
}

// Every target of the row is +0.
inline bool row_clear(const std::array<float, LANES>& t) noexcept {
    return !V::nonzero(V::ori(V::asi(V::loadu(&t[0])), V::asi(V::loadu(&t[4]))));
}

}  // namespace

void CascadeBank::tick_rows(const Accumulator& acc) noexcept {
    const float c = coefficient;
    // A row whose stages and targets are all +0 stays +0 bit for bit under a finite
    // coefficient (+0 - +0 = +0, +0 x c = +0, +0 + +0 = +0): it is passed over.
    const bool finite = std::isfinite(c);
    // Rebuilt from nothing each tick, so a row that has come back to +0 drops out.
    uint8_t now_live = 0;
    for (std::size_t r = 0; r < CASCADE_DESTS; ++r) {
        const auto& target = acc[cascade_dest_row(r)];
        if (finite && !((live >> r) & 1u) && row_clear(target))
            continue;
        for (std::size_t l = 0; l < LANES; ++l) {
            stage1[r][l] += (target[l] - stage1[r][l]) * c;
            // Reads the stage 1 just updated: from 0 toward 1 with c = 0.5, the stages go to 0.5
            // and 0.25, then 0.75 and 0.5.
            stage2[r][l] += (stage1[r][l] - stage2[r][l]) * c;
        }
        if (row_live(stage1[r], stage2[r]))
            now_live = static_cast<uint8_t>(now_live | (1u << r));
    }
    live = now_live;
}

void CascadeBank::snap(const Accumulator& acc) noexcept {
    snap(acc, 0xFF);
}

void CascadeBank::snap(const Accumulator& acc, uint8_t rows) noexcept {
    uint8_t now_live = 0;
    // Live rows are added so that values left by an earlier route are replaced too. `rows` must
    // name every row whose target may be other than +0, as the rest are not looked at.
    for (unsigned todo = static_cast<unsigned>(rows | live); todo != 0; todo &= todo - 1) {
        const std::size_t r = static_cast<std::size_t>(__builtin_ctz(todo));
        const auto& target = acc[cascade_dest_row(r)];
        for (std::size_t l = 0; l < LANES; ++l)
            stage1[r][l] = stage2[r][l] = target[l];
        if (row_live(stage1[r], stage2[r]))
            now_live = static_cast<uint8_t>(now_live | (1u << r));
    }
    live = now_live;
}

namespace {

// Rows of `rows` whose stages differ from their targets by more than 1e-4.
inline bool rows_moving(const CascadeBank& b, const Accumulator& acc, unsigned rows) noexcept {
    const V::f limit = V::set1(1e-4f);
    V::f any = V::zero();
    for (; rows != 0; rows &= rows - 1) {
        const std::size_t r = static_cast<std::size_t>(__builtin_ctz(rows));
        const float* target = acc[cascade_dest_row(r)].data();
        for (std::size_t l = 0; l < LANES; l += 4) {
            const V::f t = V::loadu(target + l);
            // Both stages count: stage 2 may sit at the target while stage 1 is still away and
            // about to pull it off.
            const V::f d1 = V::abs(V::sub(V::loadu(&b.stage1[r][l]), t));
            const V::f d2 = V::abs(V::sub(V::loadu(&b.stage2[r][l]), t));
            any = V::bor(any, V::bor(V::gt(d1, limit), V::gt(d2, limit)));
        }
    }
    return V::any(any);
}

}  // namespace

bool CascadeBank::moving(const Accumulator& acc) const noexcept {
    // Asked every 16 x F samples of every sounding voice, nearly always to find nothing:
    // all 128 comparisons in vectors, without an early way out.
    return rows_moving(*this, acc, (1u << CASCADE_DESTS) - 1u);
}

bool CascadeBank::moving(const Accumulator& acc, uint8_t rows) const noexcept {
    // A row whose route has gone still has to settle back to its target, so live rows are tested
    // along with those asked for.
    return rows_moving(*this, acc, static_cast<unsigned>(rows | live));
}

void CascadeBank::clear() noexcept {
    for (auto& row : stage1)
        for (float& v : row)
            v = 0.0f;
    for (auto& row : stage2)
        for (float& v : row)
            v = 0.0f;
    // Valid only because both stages were zeroed above; tick_rows would skip a stale row whose bit
    // is clear and whose targets are +0.
    live = 0;
}

void VoiceMatrix::clear() noexcept {
    // Saved because the assignment below resets every member, and the smoothing speed must outlast
    // the voice's state.
    const float c = cascade.coefficient;
    *this = VoiceMatrix{};
    cascade.coefficient = c;
}

}  // namespace zorta_engine::matrix
