/*
 * Draws the icon of each modulation curve as a string of x,y points in a 100 by 100 box whose y
 * axis points down. The list holds curve c at position c.
 */
#include "zorta-engine/glyphs.hpp"

#include <cstdio>

#include "zorta-engine/matrix_defs.hpp"

namespace zorta_engine {

CurveGlyph curve_glyph(uint8_t curve) {
    using namespace matrix;
    const Polarity pol = curve_polarity(curve);
    const Shape shape = curve_shape(curve);
    // The bipolar curves take a unipolar source, so their icon starts at x = 0.
    const float x_start = pol == Polarity::Bipolar ? 0.0f : -1.0f;

    CurveGlyph g;
    g.curve = curve;
    // 97 points of at most 12 characters, as in " 100.0,100.0", make 1164, so outputs within -1 to
    // 1 cause no reallocation.
    g.points.reserve(1164);
    char buf[32];
    for (int i = 0; i <= 96; ++i) {
        const float x = i == 0 ? x_start : x_start + (static_cast<float>(i) / 96.0f) * (1.0f - x_start);
        const float y = apply_curve(pol, shape, x);
        const float px = (x + 1.0f) * 50.0f;
        const float py = (1.0f - y) * 50.0f;
        std::snprintf(buf, sizeof buf, "%s%.1f,%.1f", i == 0 ? "" : " ", static_cast<double>(px),
                      static_cast<double>(py));
        g.points += buf;
    }
    g.x0 = (x_start + 1.0f) * 50.0f;
    // Bipolar curves get x0 = 50 and width 50, others 0 and 100.
    g.width = 100.0f - g.x0;
    return g;
}

std::vector<CurveGlyph> curve_glyphs() {
    std::vector<CurveGlyph> out;
    out.reserve(matrix::CURVE_COUNT);
    for (uint8_t c = 0; c < matrix::CURVE_COUNT; ++c)
        out.push_back(curve_glyph(c));
    return out;
}

}  // namespace zorta_engine
