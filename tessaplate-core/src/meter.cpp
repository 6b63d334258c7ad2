/*
 * Turns peak amplitudes into decibel levels that fall over time, and paints them as two columns of
 * coloured segments. Ballistics::update keeps a level and a held peak for up to two channels
 * between calls, and its result tells the caller whether the change is large enough to show.
 * Meter::draw reads a MeterLevels, the type the ballistics keep, and asks segment_colour for the
 * colour of each segment.
 */
#include "tessaplate-core/meter.hpp"

#include <algorithm>
#include <cmath>

namespace tessaplate_core {

namespace {

ColourF bytes(int r, int g, int b) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f};
}

bool valid(const ColourF& c) {
    for (float v : {c.r, c.g, c.b, c.a}) {
        if (!std::isfinite(v) || v < 0.0f || v > 1.0f)
            return false;
    }
    return true;
}

ColourF mix(const ColourF& a, const ColourF& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Moved enough to show; two silent values have not moved.
bool moved(float before, float after) {
    // Equal infinities must leave here: their difference is NaN, which the negated test below
    // counts as movement.
    if (before == after)
        return false;
    return !(std::fabs(after - before) < 0.05f);
}

}  // namespace

MeterStyle standard_meter_style() {
    MeterStyle s;
    s.base = bytes(20, 18, 19);
    // Milliseconds, while the fall rates below are in decibels per second.
    s.hold = 1500.0;
    s.floor = -48.0f;
    s.top = 6.0f;
    s.gap = 1.0f;
    s.zones = {MeterZone{-18.0f, bytes(47, 196, 75)}, MeterZone{-6.0f, bytes(242, 165, 26)},
               MeterZone{0.0f, bytes(226, 38, 46)}};
    s.unlit = 0.18f;
    s.fall = 24.0f;
    s.peak_fall = 24.0f;
    s.segments = 27;
    return s;
}

bool Ballistics::update(std::size_t channels, std::array<float, 2> peaks, const MeterStyle& style,
                        double now) {
    // With no earlier call there is no elapsed time, so the first update applies no decay.
    const float dt = last_ ? static_cast<float>((now - *last_) / 1000.0) : 0.0f;
    last_ = now;
    const MeterLevels before = levels_;
    // The count only grows, up to two, so a channel seen once keeps decaying after the caller
    // reports fewer.
    levels_.channels = std::max<std::uint64_t>(levels_.channels, std::min<std::size_t>(channels, 2));
    for (std::size_t c = 0; c < levels_.channels; ++c) {
        const float db = 20.0f * std::log10(peaks[c]);  // a zero peak is silence
        float& level = levels_.level[c];
        float& held = levels_.held[c];
        level = std::isnan(db) ? level - style.fall * dt : std::fmax(level - style.fall * dt, db);
        if (held <= db) {
            held = db;
            held_time_[c] = now;
        } else if (now - held_time_[c] > style.hold) {
            // Only time past the hold counts: with a 1500 ms hold and updates 1490 and 1520 ms
            // after the peak, x is 0.02 s though dt is 0.03 s, so at 24 dB/s the marker drops 0.48
            // dB.
            const float x = static_cast<float>((now - held_time_[c] - style.hold) / 1000.0);
            held = std::fmax(level, held - std::fmin(dt, x) * style.peak_fall);
        }
        if (level < style.floor - 1.0f)
            level = kSilentDb;
        if (held < style.floor - 1.0f)
            held = kSilentDb;
    }
    if (levels_.channels > before.channels)
        return true;
    for (std::size_t c = 0; c < 2; ++c) {
        if (moved(before.level[c], levels_.level[c]) || moved(before.held[c], levels_.held[c]))
            return true;
    }
    return false;
}

ColourF Meter::segment_colour(float mid, bool lit) const {
    const auto& z = style_.zones;
    ColourF zone = z[2].colour;
    if (mid <= z[0].threshold) {
        zone = z[0].colour;
    } else {
        for (std::size_t i = 0; i < 2; ++i) {
            if (mid <= z[i + 1].threshold) {
                // Getting here means mid is above z[i].threshold, so the divisor is positive. In
                // the standard style a mid of -11 lies between -18 and -6, and t is 7/12.
                const float t =
                    std::clamp((mid - z[i].threshold) / (z[i + 1].threshold - z[i].threshold), 0.0f, 1.0f);
                const ColourF c = mix(z[i].colour, z[i + 1].colour, t);
                zone = valid(c) ? c : z[i].colour;
                break;
            }
        }
    }
    if (lit)
        return zone;
    const ColourF c = mix(style_.base, zone, std::clamp(style_.unlit, 0.0f, 1.0f));
    return valid(c) ? c : style_.base;
}

void Meter::draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform, const WidgetState&) {
    const MeterLevels shown = levels_ ? *levels_ : MeterLevels{};
    const Canvas canvas(pixmap, transform);
    cairo_t* cr = canvas.cr();
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    const int n = std::max<int>(style_.segments, 1);
    const float gap = style_.gap;
    const float sh = (rect.h - static_cast<float>(n - 1) * gap) / static_cast<float>(n);
    const float step = (style_.top - style_.floor) / static_cast<float>(n);
    const float cw = (rect.w - gap) * 0.5f;
    // Too small for its gaps: reversed rects would paint over the neighbours.
    if (!(sh > 0.0f) || !(cw > 0.0f))
        return;
    for (int column = 0; column < 2; ++column) {
        // Mono input shows channel 0 in both columns.
        const std::size_t ch = column == 1 && shown.channels >= 2 ? 1 : 0;
        const bool seen = shown.channels > ch;
        const float cx = column == 0 ? rect.x : rect.x + gap + cw;
        for (int i = 0; i < n; ++i) {
            const float lo = style_.floor + static_cast<float>(i) * step, hi = lo + step;
            const float mid = (lo + hi) / 2.0f;
            // The bar lights a segment once the level passes its lower edge; the held peak lights
            // just the one whose range contains it, upper edge included. Held at -10 lights -12 to
            // -10, not -10 to -8.
            const bool lit = (seen && lo < shown.level[ch]) || (lo < shown.held[ch] && shown.held[ch] <= hi);
            const ColourF c = segment_colour(mid, lit);
            cairo_new_path(cr);
            cairo_rectangle(cr, cx,
                            rect.y + rect.h - static_cast<float>(i + 1) * sh - static_cast<float>(i) * gap,
                            cw, sh);
            cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
            cairo_fill(cr);
        }
    }
}

}  // namespace tessaplate_core
